// Writes web/loader.json, the loading animation (Lottie JSON) shown by the loading and progress overlays:
// a faint full ring with a brand-coloured arc on top that grows, chases its own tail and turns once per loop.
// 300 x 300 units, 30 frames per second, 60 frames (two seconds). Plain node, no dependencies.
// Usage: node tools/loader/make-loader.mjs [output file]
import { writeFileSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';

const SIZE = 300;
const FRAME_RATE = 30;
const FRAMES = 60;
const CIRCLE_DIAMETER = 90;
const STROKE_WIDTH = 15;
const BRAND = '#02a79e';
const RING = '#beecef';
const RING_OPACITY = 30;

const LINE_CAP_ROUND = 2;
const LINE_JOIN_ROUND = 2;

/** "#rrggbb" -> Lottie colour [r, g, b, 1] with channels in 0..1. */
function lottieColor(hex) {
  const channel = (offset) => Math.round((parseInt(hex.slice(offset, offset + 2), 16) / 255) * 1000) / 1000;
  return [channel(1), channel(3), channel(5), 1];
}

const fixed = (value) => ({ a: 0, k: value });

// Two keyframes of one scalar property. Ease in and out for the trim, linear for the turn so the loop is seamless.
function animated(fromFrame, fromValue, toFrame, toValue, easing) {
  const ease = easing === 'linear'
    ? { o: { x: [0], y: [0] }, i: { x: [1], y: [1] } }
    : { o: { x: [0.333], y: [0] }, i: { x: [0.667], y: [1] } };
  return { a: 1, k: [{ t: fromFrame, s: [fromValue], ...ease }, { t: toFrame, s: [toValue] }] };
}

function circleGroup(name, color, opacity) {
  return {
    ty: 'gr',
    nm: name,
    it: [
      { ty: 'el', nm: 'circle', d: 1, p: fixed([0, 0]), s: fixed([CIRCLE_DIAMETER, CIRCLE_DIAMETER]) },
      {
        ty: 'st', nm: 'stroke', c: fixed(lottieColor(color)), o: fixed(opacity), w: fixed(STROKE_WIDTH),
        lc: LINE_CAP_ROUND, lj: LINE_JOIN_ROUND, ml: 4, bm: 0,
      },
      {
        ty: 'tr', nm: 'transform', p: fixed([0, 0]), a: fixed([0, 0]), s: fixed([100, 100]), r: fixed(0),
        o: fixed(100), sk: fixed(0), sa: fixed(0),
      },
    ],
  };
}

function shapeLayer(index, name, shapes, rotation) {
  return {
    ddd: 0, ind: index, ty: 4, nm: name, sr: 1, ao: 0, bm: 0,
    ks: {
      o: fixed(100), r: rotation, p: fixed([SIZE / 2, SIZE / 2, 0]), a: fixed([0, 0, 0]), s: fixed([100, 100, 100]),
    },
    shapes,
    ip: 0, op: FRAMES, st: 0,
  };
}

/** Returns the animation as a plain object in the Lottie JSON format. */
export function makeLoader() {
  // The trim modifier follows the group it cuts, as Lottie applies modifiers to the shapes above them.
  const arcTrim = {
    ty: 'tm', nm: 'trim', m: 1, o: fixed(0),
    s: animated(10, 0, 60, 99, 'ease'),
    e: animated(0, 1, 50, 100, 'ease'),
  };
  return {
    v: '5.7.4', nm: 'loader', fr: FRAME_RATE, ip: 0, op: FRAMES, w: SIZE, h: SIZE, ddd: 0, assets: [], markers: [],
    // Lottie draws the first layer on top.
    layers: [
      shapeLayer(1, 'arc', [circleGroup('arc', BRAND, 100), arcTrim], animated(0, 0, FRAMES, 360, 'linear')),
      shapeLayer(2, 'ring', [circleGroup('ring', RING, RING_OPACITY)], fixed(0)),
    ],
  };
}

function main() {
  const here = dirname(fileURLToPath(import.meta.url));
  const output = process.argv[2] ?? join(here, '..', '..', 'web', 'loader.json');
  writeFileSync(output, `${JSON.stringify(makeLoader())}\n`);
  console.log(`wrote ${output}`);
}

if (process.argv[1] === fileURLToPath(import.meta.url)) main();
