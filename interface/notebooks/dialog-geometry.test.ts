// Where the notebook dialogs open: the row dialog stays inside the window, the add dialog over the list.
import { describe, expect, it } from 'vitest';
import { placeAddDialog, placeRowDialog, rectFrom } from './dialog-geometry';

describe('placing the notebook dialogs', () => {
  const row = { top: 100, left: 10, width: 380, height: 42 };

  it.each([
    ['fits: at the row', row, 130, 1300, 750, 0, { left: 10, top: 100, width: 380 }],
    ['past the right edge: ends 20 px before it', { ...row, left: 200 }, 130, 500, 750, 0, { left: 100, top: 100, width: 380 }],
    ['exactly at the right edge: stays', { ...row, left: 120 }, 130, 500, 750, 0, { left: 120, top: 100, width: 380 }],
    ['below the bottom: ends 20 px above it', { ...row, top: 700 }, 130, 1300, 750, 0, { left: 10, top: 600, width: 380 }],
    ['below the bottom less the inset', { ...row, top: 600 }, 130, 1300, 750, 34, { left: 10, top: 566, width: 380 }],
  ])('the "more" dialog, %s', (_case, rect, height, width, windowHeight, inset, expected) => {
    expect(placeRowDialog(rect, height, width, windowHeight, inset)).toEqual(expected);
  });

  it('puts the add dialog 5 px inside the list, 10 px narrower, 55 px above the bottom', () => {
    expect(placeAddDialog(0, 400)).toEqual({ left: 5, width: 390, bottom: 55 });
  });

  it('reads members of another type in the dialog data as 0', () => {
    expect(rectFrom({ top: '5', left: 7, width: Number.NaN })).toEqual({ top: 0, left: 7, width: 0, height: 0 });
    expect(rectFrom(undefined)).toEqual({ top: 0, left: 0, width: 0, height: 0 });
  });
});
