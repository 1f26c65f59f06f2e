// A small reader for the Lottie JSON animations the program ships (the loading animation): shape
// layers made of ellipse groups with strokes or fills, layer and group transforms, and trim paths,
// every property fixed or keyframed with Bézier easing. `readLottie` checks a document once and
// `drawFrame` evaluates it at a frame into plain shape descriptions that a component draws as SVG.
// No DOM here. A document that uses anything else is refused with the name of what it uses.

type Track = { keys: Keyframe[] } | { value: number[] };
interface Keyframe {
  frame: number;
  value: number[];
  /** Easing towards the next keyframe: out tangent (x1, y1) and in tangent (x2, y2); null holds. */
  easing: [number, number, number, number] | null;
}

interface Transform {
  position: Track;
  anchor: Track;
  scale: Track;
  rotation: Track;
  opacity: Track;
}

interface Paint {
  color: string;
  opacity: Track;
  width: Track | null;
  lineCap: 'butt' | 'round' | 'square';
  lineJoin: 'miter' | 'round' | 'bevel';
}

interface Trim {
  start: Track;
  end: Track;
  offset: Track;
}

interface Ellipse {
  center: Track;
  size: Track;
  clockwise: boolean;
}

interface Group {
  ellipses: Ellipse[];
  stroke: Paint | null;
  fill: Paint | null;
  transform: Transform | null;
  trim: Trim | null;
}

interface Layer {
  inFrame: number;
  outFrame: number;
  transform: Transform;
  groups: Group[];
}

/** A checked animation: its box, timing and layers (drawing order: the first layer on top). */
export interface LottieScene {
  width: number;
  height: number;
  frameRate: number;
  inFrame: number;
  outFrame: number;
  layers: Layer[];
}

/** One ellipse as drawn at a frame: an SVG path from its top point, with its paint and trim. */
export interface DrawnShape {
  /** SVG path data; the path has pathLength 100 so that `dashArray` and `dashOffset` are percentages. */
  path: string;
  /** SVG transform of the layer and the group, outermost first. */
  transform: string;
  /** The same transform in CSS syntax, for animating the `transform` property. */
  cssTransform: string;
  opacity: number;
  stroke: { color: string; opacity: number; width: number; lineCap: Paint['lineCap']; lineJoin: Paint['lineJoin'] } | null;
  fill: { color: string; opacity: number } | null;
  /** Trimmed part as a dash pattern, or null when the whole path shows. */
  dashArray: string | null;
  dashOffset: number;
}

const lineCaps = ['butt', 'butt', 'round', 'square'] as const;
const lineJoins = ['miter', 'miter', 'round', 'bevel'] as const;

function fail(what: string): never {
  throw new Error(`unsupported animation: ${what}`);
}

function isObject(value: unknown): value is Record<string, unknown> {
  return typeof value === 'object' && value !== null && !Array.isArray(value);
}

function numbers(value: unknown, what: string): number[] {
  const list = typeof value === 'number' ? [value] : value;
  if (!Array.isArray(list) || list.length === 0 || !list.every((n) => typeof n === 'number' && Number.isFinite(n))) {
    fail(`${what} is not a number or a list of numbers`);
  }
  return list as number[];
}

function tangent(value: unknown, what: string): [number, number] {
  if (!isObject(value)) fail(`${what} has no easing tangent`);
  return [numbers(value.x, what)[0]!, numbers(value.y, what)[0]!];
}

function readTrack(value: unknown, what: string): Track {
  if (!isObject(value)) fail(`${what} is missing`);
  if (value.a !== 1) return { value: numbers(value.k, what) };
  if (!Array.isArray(value.k) || value.k.length === 0) fail(`${what} has no keyframes`);
  const keys = value.k.map((key: unknown, index: number, all: unknown[]): Keyframe => {
    if (!isObject(key) || typeof key.t !== 'number') fail(`${what} keyframe ${index}`);
    const last = index === all.length - 1;
    const held = key.h === 1 || last;
    return {
      frame: key.t,
      value: key.s === undefined && last ? [] : numbers(key.s, what),
      easing: held ? null : [...tangent(key.o, what), ...tangent(key.i, what)],
    };
  });
  // Older files end with a keyframe that has no value: it holds the previous one's end.
  const last = keys[keys.length - 1]!;
  if (last.value.length === 0) last.value = keys.length > 1 ? keys[keys.length - 2]!.value : fail(`${what} value`);
  return { keys };
}

function readTransform(item: Record<string, unknown>, what: string): Transform {
  for (const skew of ['sk', 'sa']) {
    const track = item[skew] === undefined ? null : readTrack(item[skew], `${what} skew`);
    if (track && ('keys' in track || track.value[0] !== 0)) fail(`${what} skew`);
  }
  return {
    position: readTrack(item.p, `${what} position`),
    anchor: readTrack(item.a ?? { k: [0, 0] }, `${what} anchor`),
    scale: readTrack(item.s ?? { k: [100, 100] }, `${what} scale`),
    rotation: readTrack(item.r ?? { k: 0 }, `${what} rotation`),
    opacity: readTrack(item.o ?? { k: 100 }, `${what} opacity`),
  };
}

function rgb(value: unknown, what: string): string {
  const [r = 0, g = 0, b = 0] = numbers(value, what).map((channel) => Math.round(Math.min(1, Math.max(0, channel)) * 255));
  return `rgb(${r}, ${g}, ${b})`;
}

function readPaint(item: Record<string, unknown>, what: string, stroked: boolean): Paint {
  if (!isObject(item.c) || item.c.a === 1) fail(`${what} colour that changes`);
  return {
    color: rgb(item.c.k, `${what} colour`),
    opacity: readTrack(item.o ?? { k: 100 }, `${what} opacity`),
    width: stroked ? readTrack(item.w, `${what} width`) : null,
    lineCap: lineCaps[typeof item.lc === 'number' ? item.lc : 0] ?? 'butt',
    lineJoin: lineJoins[typeof item.lj === 'number' ? item.lj : 0] ?? 'miter',
  };
}

function readTrim(item: Record<string, unknown>, what: string): Trim {
  return {
    start: readTrack(item.s, `${what} start`),
    end: readTrack(item.e, `${what} end`),
    offset: readTrack(item.o ?? { k: 0 }, `${what} offset`),
  };
}

function readGroup(group: Record<string, unknown>, what: string, layerTrim: Trim | null): Group {
  if (!Array.isArray(group.it)) fail(`${what} without items`);
  const result: Group = { ellipses: [], stroke: null, fill: null, transform: null, trim: layerTrim };
  for (const item of group.it as unknown[]) {
    if (!isObject(item)) fail(`${what} item`);
    const kind = item.ty;
    if (kind === 'el') {
      result.ellipses.push({ center: readTrack(item.p, `${what} ellipse`), size: readTrack(item.s, `${what} ellipse`), clockwise: item.d !== 3 });
    } else if (kind === 'st') {
      result.stroke = readPaint(item, `${what} stroke`, true);
    } else if (kind === 'fl') {
      result.fill = readPaint(item, `${what} fill`, false);
    } else if (kind === 'tr') {
      result.transform = readTransform(item, `${what} transform`);
    } else if (kind === 'tm') {
      result.trim = readTrim(item, `${what} trim`);
    } else {
      fail(`shape item "${String(kind)}" in ${what}`);
    }
  }
  return result;
}

/**
 * Checks a parsed Lottie JSON document and returns its scene. Throws an Error naming the first thing
 * the reader does not draw (3D layers, layers other than shape layers, parenting, masks, effects,
 * shapes other than ellipses, colours that change, skew) or the first malformed value.
 */
export function readLottie(document: unknown): LottieScene {
  if (!isObject(document)) fail('the document is not an object');
  const head = (key: string) => numbers(document[key], `"${key}"`)[0]!;
  const scene: LottieScene = {
    width: head('w'),
    height: head('h'),
    frameRate: head('fr'),
    inFrame: head('ip'),
    outFrame: head('op'),
    layers: [],
  };
  if (document.ddd === 1) fail('3D');
  if (!(scene.frameRate > 0) || !(scene.outFrame > scene.inFrame)) fail('its frame rate or length');
  if (!Array.isArray(document.layers)) fail('no layers');
  for (const [index, layer] of (document.layers as unknown[]).entries()) {
    const what = `layer ${index + 1}`;
    if (!isObject(layer)) fail(what);
    if (layer.ty !== 4) fail(`${what} of type ${String(layer.ty)}`);
    if (layer.ddd === 1 || layer.parent !== undefined || layer.hasMask || layer.ef !== undefined) {
      fail(`${what}: 3D, parenting, masks or effects`);
    }
    if (!isObject(layer.ks) || !Array.isArray(layer.shapes)) fail(`${what} without transform or shapes`);
    const shapes = layer.shapes as unknown[];
    const trimItem = shapes.find((shape) => isObject(shape) && shape.ty === 'tm') as Record<string, unknown> | undefined;
    const layerTrim = trimItem ? readTrim(trimItem, `${what} trim`) : null;
    const groups = shapes
      .filter((shape) => shape !== trimItem)
      .map((shape, at) => {
        if (!isObject(shape) || shape.ty !== 'gr') fail(`shape "${isObject(shape) ? String(shape.ty) : '?'}" of ${what}`);
        return readGroup(shape, `${what} group ${at + 1}`, layerTrim);
      });
    scene.layers.push({
      inFrame: typeof layer.ip === 'number' ? layer.ip : scene.inFrame,
      outFrame: typeof layer.op === 'number' ? layer.op : scene.outFrame,
      transform: readTransform(layer.ks, `${what} transform`),
      groups,
    });
  }
  return scene;
}

/** y of the CSS-style cubic Bézier easing (x1, y1, x2, y2) at x in [0, 1]; solved by bisection. */
export function easeAt([x1, y1, x2, y2]: [number, number, number, number], x: number): number {
  const at = (t: number, p1: number, p2: number) => 3 * (1 - t) * (1 - t) * t * p1 + 3 * (1 - t) * t * t * p2 + t * t * t;
  let low = 0;
  let high = 1;
  for (let step = 0; step < 40; step += 1) {
    const middle = (low + high) / 2;
    if (at(middle, x1, x2) < x) low = middle;
    else high = middle;
  }
  return at((low + high) / 2, y1, y2);
}

function valueAt(track: Track, frame: number): number[] {
  if ('value' in track) return track.value;
  const keys = track.keys;
  if (frame <= keys[0]!.frame) return keys[0]!.value;
  for (let index = 0; index < keys.length - 1; index += 1) {
    const from = keys[index]!;
    const to = keys[index + 1]!;
    if (frame >= to.frame) continue;
    if (from.easing === null) return from.value;
    const progress = easeAt(from.easing, (frame - from.frame) / (to.frame - from.frame));
    return from.value.map((value, at) => value + ((to.value[at] ?? value) - value) * progress);
  }
  return keys[keys.length - 1]!.value;
}

const scalar = (track: Track, frame: number) => valueAt(track, frame)[0]!;
const round = (value: number) => Math.round(value * 1000) / 1000;

// The transform in SVG attribute syntax and in CSS syntax.
function transformsOf(transform: Transform, frame: number): [string, string] {
  const [px = 0, py = 0] = valueAt(transform.position, frame).map(round);
  const [ax = 0, ay = 0] = valueAt(transform.anchor, frame).map((value) => round(-value));
  const [sx = 100, sy = sx] = valueAt(transform.scale, frame).map((value) => round(value / 100));
  const rotation = round(scalar(transform.rotation, frame));
  return [
    `translate(${px} ${py}) rotate(${rotation}) scale(${sx} ${sy}) translate(${ax} ${ay})`,
    `translate(${px}px, ${py}px) rotate(${rotation}deg) scale(${sx}, ${sy}) translate(${ax}px, ${ay}px)`,
  ];
}

// The ellipse from its top point, as Lottie starts it, clockwise unless told otherwise.
function ellipsePath(ellipse: Ellipse, frame: number): string {
  const [cx = 0, cy = 0] = valueAt(ellipse.center, frame);
  const [width = 0, height = width] = valueAt(ellipse.size, frame);
  const rx = round(width / 2);
  const ry = round(height / 2);
  const sweep = ellipse.clockwise ? 1 : 0;
  return `M ${round(cx)} ${round(cy - ry)} A ${rx} ${ry} 0 1 ${sweep} ${round(cx)} ${round(cy + ry)} A ${rx} ${ry} 0 1 ${sweep} ${round(cx)} ${round(cy - ry)}`;
}

// The visible part of a trimmed path as a dash of a pattern that repeats every 100 units, so a part
// that runs past the path's end continues at its start. Null: nothing shows; "": everything shows.
function trimDash(trim: Trim, frame: number): { dashArray: string | null; dashOffset: number } | null {
  const offset = scalar(trim.offset, frame) / 360;
  let start = scalar(trim.start, frame) / 100;
  let end = scalar(trim.end, frame) / 100;
  if (start > end) [start, end] = [end, start];
  const length = Math.min(1, end - start);
  if (length <= 0) return null;
  if (length >= 1) return { dashArray: null, dashOffset: 0 };
  const from = (((start + offset) % 1) + 1) % 1;
  return { dashArray: `${round(length * 100)} ${round(100 - length * 100)}`, dashOffset: round(-from * 100) };
}

/**
 * The shapes of `scene` at `frame` (a frame number, fractions allowed), in SVG drawing order (the
 * bottom shape first). Layers outside their in and out frames and fully trimmed paths are left out.
 */
export function drawFrame(scene: LottieScene, frame: number): DrawnShape[] {
  const shapes: DrawnShape[] = [];
  for (const layer of [...scene.layers].reverse()) {
    if (frame < layer.inFrame || frame >= layer.outFrame) continue;
    const layerTransform = transformsOf(layer.transform, frame);
    const layerOpacity = scalar(layer.transform.opacity, frame) / 100;
    for (const group of [...layer.groups].reverse()) {
      const dash = group.trim ? trimDash(group.trim, frame) : { dashArray: null, dashOffset: 0 };
      if (dash === null) continue;
      const groupOpacity = group.transform ? scalar(group.transform.opacity, frame) / 100 : 1;
      const groupTransform = group.transform ? transformsOf(group.transform, frame) : null;
      const [transform, cssTransform] = groupTransform
        ? [`${layerTransform[0]} ${groupTransform[0]}`, `${layerTransform[1]} ${groupTransform[1]}`]
        : layerTransform;
      for (const ellipse of group.ellipses) {
        shapes.push({
          path: ellipsePath(ellipse, frame),
          transform,
          cssTransform,
          opacity: round(layerOpacity * groupOpacity),
          stroke: group.stroke && {
            color: group.stroke.color,
            opacity: round(scalar(group.stroke.opacity, frame) / 100),
            width: round(group.stroke.width ? scalar(group.stroke.width, frame) : 0),
            lineCap: group.stroke.lineCap,
            lineJoin: group.stroke.lineJoin,
          },
          fill: group.fill && { color: group.fill.color, opacity: round(scalar(group.fill.opacity, frame) / 100) },
          ...dash,
        });
      }
    }
  }
  return shapes;
}

/** The frame to show `elapsedMs` after the start of a looping play at speed 1. */
export function loopFrame(scene: LottieScene, elapsedMs: number): number {
  const length = scene.outFrame - scene.inFrame;
  return scene.inFrame + ((((elapsedMs / 1000) * scene.frameRate) % length) + length) % length;
}

/** Keyframes of one drawn shape for the Web Animations API, one per frame of the file. */
export type ShapeKeyframes = Record<string, string | number>[];

/**
 * The whole loop as the shapes of its first frame plus, for each, keyframes of what changes (transform,
 * opacity, trim) sampled at every frame of the file, for the engine to play without a script per
 * frame. Null when the loop changes anything these keyframes cannot carry (the number of shapes, a
 * path, a colour, a stroke width, a trim that appears or disappears); the caller then draws frame by frame.
 */
export function loopKeyframes(scene: LottieScene): { shapes: DrawnShape[]; keyframes: ShapeKeyframes[] } | null {
  const first = drawFrame(scene, scene.inFrame);
  const keyframes: ShapeKeyframes[] = first.map(() => []);
  const length = scene.outFrame - scene.inFrame;
  for (let step = 0; step <= length; step += 1) {
    // The last sample is taken just before the out frame, where the loop starts over.
    const frame = step === length ? scene.outFrame - 1e-6 : scene.inFrame + step;
    const shapes = drawFrame(scene, frame);
    if (shapes.length !== first.length) return null;
    for (const [index, shape] of shapes.entries()) {
      const base = first[index]!;
      const sameLook =
        shape.path === base.path &&
        shape.fill?.color === base.fill?.color &&
        shape.fill?.opacity === base.fill?.opacity &&
        shape.stroke?.color === base.stroke?.color &&
        shape.stroke?.opacity === base.stroke?.opacity &&
        shape.stroke?.width === base.stroke?.width &&
        (shape.dashArray === null) === (base.dashArray === null);
      if (!sameLook) return null;
      const keyframe: Record<string, string | number> = {
        offset: Math.min(1, step / length),
        transform: shape.cssTransform,
        opacity: shape.opacity,
      };
      if (shape.dashArray !== null) {
        // A trim that wraps past the path's start would be swept backwards between two samples.
        const previous = keyframes[index]!.at(-1)?.strokeDashoffset;
        if (typeof previous === 'number' && Math.abs(previous - shape.dashOffset) > 50) return null;
        keyframe.strokeDasharray = shape.dashArray;
        keyframe.strokeDashoffset = shape.dashOffset;
      }
      keyframes[index]!.push(keyframe);
    }
  }
  return { shapes: first, keyframes };
}
