import { describe, expect, it } from 'vitest';
import { findStrokeAtPoint, placeToolDialog } from './geometry';
import { strokeFromPixels, strokeToPixels } from './stroke-drawing';
import { makeStroke, type Stroke } from './stroke-format';

// A pad shown 400 by 260 pixels; strokes are given in pixels and stored relative to it.
const area = { width: 400, height: 260 };
const stroke = (...points: [number, number][]): Stroke =>
  makeStroke(points.map(([x, y]) => ({ x: x / area.width, y: y / area.height })), 3 / area.width, '#000');

describe('findStrokeAtPoint', () => {
  const far = stroke([20, 130], [380, 130]);
  const older = stroke([100, 100], [120, 100]);
  const newer = stroke([104, 100], [200, 200]);

  it.each([
    ['a click 10 px right of a point hits', 30, 130, [far], 0],
    ['a click 10 px off diagonally (6, 8) hits', 26, 138, [far], 0],
    ['a click 11 px from every point misses', 9, 130, [far], -1],
    ['a click on the line between two far points misses', 200, 130, [far], -1],
    ['the stroke width does not widen the reach', 31, 130, [makeStroke(far.points, 40 / area.width, '#000')], -1],
    ['where two strokes overlap the newer goes', 102, 100, [older, newer], 1],
    ['the older is found where only it reaches', 125, 100, [older, newer], 0],
    ['no strokes, no hit', 10, 10, [], -1],
  ] as const)('%s', (_name, x, y, strokes, expected) => {
    expect(findStrokeAtPoint(x, y, strokes, area)).toBe(expected);
  });

  it('measures on the area as shown now, not as drawn', () => {
    // Drawn on 400 px, shown on 800 px: the point (20, 130) is now at (40, 260).
    expect(findStrokeAtPoint(40, 260, [far], { width: 800, height: 520 })).toBe(0);
    expect(findStrokeAtPoint(20, 130, [far], { width: 800, height: 520 })).toBe(-1);
  });
});

describe('strokes between pixels and the stored form', () => {
  it('stores points as fractions of width and height and the pen width as a fraction of the width', () => {
    const stored = strokeFromPixels([{ x: 0, y: 0 }, { x: 200, y: 130 }, { x: 400, y: 260 }], 3, '#E03E2D', area);
    expect(stored).toEqual({
      points: [{ x: 0, y: 0 }, { x: 0.5, y: 0.5 }, { x: 1, y: 1 }],
      size: 3 / 400,
      color: '#E03E2D',
      cap: 'round',
      join: 'round',
      miterLimit: 10,
    });
    // Through the stored text and back, on a pad twice as wide: the same shape and relative width.
    const again = strokeToPixels(JSON.parse(JSON.stringify(stored)) as Stroke, { width: 800, height: 520 });
    expect(again).toEqual({ points: [{ x: 0, y: 0 }, { x: 400, y: 260 }, { x: 800, y: 520 }], lineWidth: 6, color: '#E03E2D' });
  });

  it('stores nothing infinite for a pad that has no width yet', () => {
    const stored = strokeFromPixels([{ x: 5, y: 5 }], 3, '#000', { width: 0, height: 0 });
    expect(stored.size).toBe(0);
    expect(stored.points).toEqual([{ x: 0, y: 0 }]);
  });
});

describe('placeToolDialog', () => {
  it.each([
    ['the palette at the button, 40 px below its top', { left: 500, top: 100 }, 200, 0, 1300, { left: 500, top: 140 }],
    ['the clear dialog 180 px left of the button', { left: 500, top: 100 }, 260, 180, 1300, { left: 320, top: 140 }],
    ['kept inside the window on the left', { left: 100, top: 10 }, 260, 180, 1300, { left: 0, top: 50 }],
    ['kept inside the window on the right', { left: 1250, top: 10 }, 200, 0, 1300, { left: 1100, top: 50 }],
  ] as const)('%s', (_name, button, width, shift, windowWidth, expected) => {
    expect(placeToolDialog(button, width, shift, windowWidth)).toEqual(expected);
  });
});
