import { describe, expect, it } from 'vitest';
import { makeSketchPayload, makeStroke, modeOf, penWidthOf, readSketchPayload, updateActionFor } from './stroke-format';

const good = makeStroke([{ x: 0.1, y: 0.2 }, { x: 0.3, y: 0.4 }], 0.0075, '#000');

describe('reading a stored sketch', () => {
  it.each([
    ['the text of a new sketch item', 'some sketch'],
    ['the empty text of a flash-card side', ''],
    ['null', null],
    ['a list', [good]],
    ['a number', 7],
  ])('reads %s as an empty pad with the defaults', (_name, data) => {
    expect(readSketchPayload(data)).toEqual({ skippedStrokes: 0 });
  });

  it('reads back what it stores', () => {
    const stored = JSON.parse(JSON.stringify(makeSketchPayload({ aspectRatio: 1 / 0.65, strokes: [good] }, '#3598DB', '10', 'eraser')));
    expect(stored).toEqual({
      padJSON: { aspectRatio: 1 / 0.65, strokes: [good] },
      lineColor: '#3598DB',
      lineWidth: '10',
      penActive: true,
      eraserActive: true,
    });
    expect(readSketchPayload(stored)).toEqual({
      strokes: [good],
      skippedStrokes: 0,
      lineColor: '#3598DB',
      lineWidth: '10',
      penActive: true,
      eraserActive: true,
    });
  });

  it('keeps the strokes it can draw and skips the others, from another device', () => {
    const reading = readSketchPayload({
      padJSON: {
        strokes: [
          good,
          null,
          'stroke',
          { points: 'abc', size: 0.01, color: '#000' },
          { points: [{ x: 0.5, y: 0.5 }], size: '3', color: '#000' },
          { points: [{ x: 0.5, y: 0.5 }], size: Number.NaN, color: '#000' },
          { points: [{ x: 0.5 }, { x: 'a', y: 1 }], size: 0.01, color: '#000' },
          // Bad points are left out, the rest of the stroke stays; a colour that is no text draws black.
          { points: [{ x: 0.5, y: 0.5 }, null, { x: 0.6, y: Infinity }, { x: 0.7, y: 0.7 }], size: 0.01, color: 42, cap: 'butt' },
        ],
      },
    });
    expect(reading.skippedStrokes).toBe(6);
    expect(reading.strokes).toEqual([good, makeStroke([{ x: 0.5, y: 0.5 }, { x: 0.7, y: 0.7 }], 0.01, '#000')]);
  });

  it('reads padJSON without a stroke list as an empty drawing, and ignores fields of the wrong type', () => {
    expect(readSketchPayload({ padJSON: {}, lineColor: '', lineWidth: 'wide', penActive: 'yes', eraserActive: 1 })).toEqual({
      strokes: [],
      skippedStrokes: 0,
    });
  });

  it.each([
    [3, 3],
    ['10', 10],
    ['20', 20],
    ['', undefined],
    ['0', undefined],
    [-1, undefined],
    [null, undefined],
    [Number.POSITIVE_INFINITY, undefined],
  ])('pen width of the stored value %j is %j', (stored, width) => {
    expect(penWidthOf(stored)).toBe(width);
  });
});

describe('modes and the update step', () => {
  it.each([
    [true, false, 'pen'],
    [true, true, 'eraser'],
    [false, false, 'inactive'],
    [false, true, 'inactive'],
  ] as const)('penActive %s and eraserActive %s is the %s mode', (penActive, eraserActive, mode) => {
    expect(modeOf(penActive, eraserActive)).toBe(mode);
  });

  it.each([
    ['pen', 1, 'save'],
    ['pen', 100, 'save'],
    ['pen', 101, 'refuse'],
    ['eraser', 0, 'save'],
    ['eraser', 101, 'refuse'],
    ['inactive', 5, 'ignore'],
    ['inactive', 101, 'ignore'],
  ] as const)('in %s mode with %i strokes: %s', (mode, count, action) => {
    expect(updateActionFor(mode, count)).toBe(action);
  });
});
