// The stored picture's size arithmetic, the file-type rule, and turning data URLs and stored fields
// into bytes.
import { describe, expect, it } from 'vitest';
import {
  canvasTargetSize,
  dataUrlToBlob,
  isAcceptedPictureType,
  isInvalidPicture,
  storedPictureBlob,
  workerDrawingSteps,
  workerTargetSize,
} from './picture-format';

describe('target sizes', () => {
  it.each([
    // source         worker (truncated)   fallback (rounded)
    [700, 350, 700, 700],
    [4000, 3000, 1050, 1050],
    [1400, 1400, 1400, 1400],
    [3, 2, 933, 933], // 933.33
    [3, 1, 466, 467], // 466.67: the two ways differ
    [7, 5, 1000, 1000],
    [100, 201, 2814, 2814],
    [1, 2000, 2_800_000, 2_800_000],
    [20_000, 1, 1, 1], // 0.07 would be no height at all
  ])('%i x %i is stored 1400 wide, %i high on the worker and %i on the fallback', (width, height, onWorker, onCanvas) => {
    expect(workerTargetSize(width, height)).toEqual({ width: 1400, height: onWorker });
    expect(canvasTargetSize(width, height)).toEqual({ width: 1400, height: onCanvas });
  });

  it.each([
    [0, 100],
    [100, 0],
    [Number.NaN, 10],
    [-5, 10],
    [Number.POSITIVE_INFINITY, 10],
  ])('refuses a source of %s x %s as undecodable', (width, height) => {
    for (const size of [workerTargetSize, canvasTargetSize]) {
      let thrown: unknown;
      try {
        size(width, height);
      } catch (error) {
        thrown = error;
      }
      expect(isInvalidPicture(thrown)).toBe(true);
    }
  });

  it('draws at four times the target, then twice, then the target', () => {
    expect(workerDrawingSteps({ width: 1400, height: 700 })).toEqual([
      { width: 5600, height: 2800 },
      { width: 2800, height: 1400 },
      { width: 1400, height: 700 },
    ]);
  });
});

describe('file types', () => {
  it.each([
    ['image/png', true],
    ['image/jpeg', true],
    ['image/webp', true],
    ['image/gif', false],
    ['image/svg+xml', false],
    ['image/bmp', false],
    ['IMAGE/PNG', false],
    ['image/jpg', false],
    ['', false],
  ])('%j accepted: %s', (type, accepted) => {
    expect(isAcceptedPictureType(type)).toBe(accepted);
  });
});

describe('bytes of a picture', () => {
  it('decodes a base64 data URL with its type, parameters allowed', async () => {
    const blob = dataUrlToBlob('data:image/png;name=a.png;base64,AAEC/w==');
    expect(blob.type).toBe('image/png');
    expect([...new Uint8Array(await blob.arrayBuffer())]).toEqual([0, 1, 2, 255]);
  });

  it.each(['', 'hello', 'data:image/png,plain', 'data:image/png;base64,@@@', 'https://example.org/a.png'])(
    'refuses %j as undecodable',
    (text) => {
      expect(() => dataUrlToBlob(text)).toThrow(/^invalid image data/);
    },
  );

  it('takes stored bytes as an ArrayBuffer, a typed array view or a Blob, and nothing else', async () => {
    const bytes = new Uint8Array([0xff, 0xd8, 0xff, 0xe0]);
    const window = new Uint8Array([9, 0xff, 0xd8, 9]).subarray(1, 3);
    expect([...new Uint8Array(await storedPictureBlob(bytes.buffer)!.arrayBuffer())]).toEqual([0xff, 0xd8, 0xff, 0xe0]);
    expect(storedPictureBlob(bytes.buffer)!.type).toBe('image/jpeg');
    expect([...new Uint8Array(await storedPictureBlob(window)!.arrayBuffer())]).toEqual([0xff, 0xd8]);
    expect(storedPictureBlob(new Blob([bytes]))!.size).toBe(4);
    for (const nothing of [undefined, null, '', 'data:image/jpeg;base64,/9j/', 42, {}, new ArrayBuffer(0), new Uint8Array(0), new Blob([])]) {
      expect(storedPictureBlob(nothing)).toBeUndefined();
    }
  });
});
