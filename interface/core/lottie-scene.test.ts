// The Lottie reader on the shipped loading animation (frames checked by hand against the file's
// keyframes) and on documents it must refuse with a clear reason.
import { describe, expect, it } from 'vitest';
import loaderFile from '../../web/loader.json';
import { drawFrame, easeAt, loopFrame, loopKeyframes, readLottie } from './lottie-scene';

const loader = loaderFile as Record<string, unknown>;

describe('easing', () => {
  it.each([
    [[0, 0, 1, 1], 0.25, 0.25],
    [[0.333, 0, 0.667, 1], 0, 0],
    [[0.333, 0, 0.667, 1], 0.5, 0.5],
    [[0.333, 0, 0.667, 1], 1, 1],
  ] as const)('cubic-bezier(%j) at %f is %f', (curve, x, y) => {
    expect(easeAt([...curve], x)).toBeCloseTo(y, 4);
  });

  it('eases in and out: slow at both ends', () => {
    const ease = [0.333, 0, 0.667, 1] as [number, number, number, number];
    expect(easeAt(ease, 0.1)).toBeLessThan(0.1);
    expect(easeAt(ease, 0.9)).toBeGreaterThan(0.9);
  });
});

describe('the loading animation', () => {
  const scene = readLottie(loader);

  it('draws the faint ring below the brand-coloured arc', () => {
    const [ring, arc] = drawFrame(scene, 0);
    expect(ring?.stroke).toEqual({ color: 'rgb(190, 236, 239)', opacity: 0.3, width: 15, lineCap: 'round', lineJoin: 'round' });
    expect(ring?.dashArray).toBeNull();
    expect(arc?.stroke?.color).toBe('rgb(2, 167, 158)');
    expect(arc?.path).toBe('M 0 -45 A 45 45 0 1 1 0 45 A 45 45 0 1 1 0 -45');
  });

  it.each([
    // frame, turn of the arc's layer, visible dash where it is known without easing
    [0, 0, '1 99'],
    [30, 180, null],
    [55, 330, null],
    [60, 0, '1 99'],
  ] as [number, number, string | null][])('at frame %i the arc has turned %i degrees', (frame, turn, dash) => {
    const arc = drawFrame(scene, loopFrame(scene, (frame / 30) * 1000)).at(-1)!;
    expect(arc.transform).toContain(`rotate(${turn})`);
    if (dash !== null) expect(arc.dashArray).toBe(dash);
  });

  it('trims the arc between the eased start and end', () => {
    const arc = drawFrame(scene, 30).at(-1)!;
    // end: 1 -> 100 over frames 0..50, start: 0 -> 99 over frames 10..60, both eased
    const end = 1 + 99 * easeAt([0.333, 0, 0.667, 1], 30 / 50);
    const start = 99 * easeAt([0.333, 0, 0.667, 1], 20 / 50);
    const [visible] = arc.dashArray!.split(' ').map(Number);
    expect(visible).toBeCloseTo(end - start, 2);
    expect(arc.dashOffset).toBeCloseTo(-start, 2);
  });

  it('hands the whole loop to the engine as one keyframe per frame', () => {
    const loop = loopKeyframes(scene)!;
    expect(loop.shapes).toHaveLength(2);
    const [ring, arc] = loop.keyframes;
    expect(arc).toHaveLength(61);
    expect(arc!.map((keyframe) => keyframe.offset)).toEqual([...arc!.keys()].map((step) => Math.min(1, step / 60)));
    expect(arc![0]).toMatchObject({ transform: expect.stringContaining('rotate(0deg)'), strokeDasharray: '1 99' });
    expect(arc![30]!.transform).toContain('rotate(180deg)');
    expect(ring!.every((keyframe) => keyframe.strokeDasharray === undefined)).toBe(true);
  });

  it('draws frame by frame what keyframes cannot carry: a layer that ends early', () => {
    const layers = (loader.layers as Record<string, unknown>[]).map((layer, index) => (index === 1 ? { ...layer, op: 30 } : layer));
    expect(loopKeyframes(readLottie({ ...loader, layers }))).toBeNull();
  });

  it('loops: the frame after the last is the first', () => {
    expect(loopFrame(scene, 2000)).toBeCloseTo(0);
    expect(loopFrame(scene, 2500)).toBeCloseTo(15);
  });
});

describe('refused documents', () => {
  const layer = (loader.layers as Record<string, unknown>[])[0]!;
  it.each([
    ['not an object', [], /not an object/],
    ['an image layer', { ...loader, layers: [{ ...layer, ty: 2 }] }, /layer 1 of type 2/],
    ['a parented layer', { ...loader, layers: [{ ...layer, parent: 2 }] }, /parenting/],
    ['a rectangle', { ...loader, layers: [{ ...layer, shapes: [{ ty: 'gr', it: [{ ty: 'rc' }] }] }] }, /shape item "rc"/],
    ['a zero-length play', { ...loader, op: 0 }, /frame rate or length/],
    ['a broken keyframe', { ...loader, layers: [{ ...layer, ks: { ...(layer.ks as object), r: { a: 1, k: [{ s: [0] }] } } }] }, /keyframe 0/],
  ])('%s', (_name, document, reason) => {
    expect(() => readLottie(document)).toThrow(reason);
  });
});
