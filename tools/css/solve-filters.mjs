// Finds the CSS filter chains of interface/core/global.css that tint the black icon pictures to a colour:
// brightness(0) invert() sepia() saturate() hue-rotate() brightness() contrast(), evaluated with the colour
// matrices CSS defines for these functions, searched by seeded Nelder-Mead restarts and scored by the worst
// channel error both with and without 8-bit rounding between stages. Plain node, no dependencies.
// Usage: node tools/css/solve-filters.mjs [#rrggbb ...]   (no colours: the style sheet's variables)

import { fileURLToPath } from 'node:url';

// The colours of the style sheet's filter variables.
export const TARGETS = {
  '--icon_link_filter': '#646cff',
  '--icon_link_hover_filter': '#5344da',
  '--icon_tarnwick_color_filter': '#02a79e',
  '--icon_standard_color_filter': '#2e2e2e',
  '--icon_font_color_filter': '#1b1c1d',
  '--icon_tarn_wick_color_filter': '#02a79e',
  '--color_warning_filter': '#ff4444',
  '--color_flashcard_filter': '#a770db',
};

const clamp01 = (value) => Math.min(1, Math.max(0, value));

// How far the stages of the chain last evaluated went outside 0..1 before clamping. Engines differ in
// whether they clamp between filter stages, so a usable chain must never need it.
let overflow = 0;
// Engines also differ in precision: WebKitGTK rounds to 8 bits between stages, Chromium does not. The
// solver scores a chain under both, so that chains which magnify rounding errors lose.
let eightBitStages = false;

function clampStage(value) {
  overflow += Math.max(0, value - 1, -value);
  return eightBitStages ? Math.round(clamp01(value) * 255) / 255 : clamp01(value);
}

function multiply(matrix, [r, g, b]) {
  return [0, 1, 2].map((row) => clampStage(matrix[row * 3] * r + matrix[row * 3 + 1] * g + matrix[row * 3 + 2] * b));
}

function sepia(amount, rgb) {
  const k = 1 - amount;
  return multiply([
    0.393 + 0.607 * k, 0.769 - 0.769 * k, 0.189 - 0.189 * k,
    0.349 - 0.349 * k, 0.686 + 0.314 * k, 0.168 - 0.168 * k,
    0.272 - 0.272 * k, 0.534 - 0.534 * k, 0.131 + 0.869 * k,
  ], rgb);
}

function saturate(amount, rgb) {
  const s = amount;
  return multiply([
    0.213 + 0.787 * s, 0.715 - 0.715 * s, 0.072 - 0.072 * s,
    0.213 - 0.213 * s, 0.715 + 0.285 * s, 0.072 - 0.072 * s,
    0.213 - 0.213 * s, 0.715 - 0.715 * s, 0.072 + 0.928 * s,
  ], rgb);
}

function hueRotate(degrees, rgb) {
  const angle = (degrees * Math.PI) / 180;
  const cos = Math.cos(angle);
  const sin = Math.sin(angle);
  return multiply([
    0.213 + cos * 0.787 - sin * 0.213, 0.715 - cos * 0.715 - sin * 0.715, 0.072 - cos * 0.072 + sin * 0.928,
    0.213 - cos * 0.213 + sin * 0.143, 0.715 + cos * 0.285 + sin * 0.14, 0.072 - cos * 0.072 - sin * 0.283,
    0.213 - cos * 0.213 - sin * 0.787, 0.715 - cos * 0.715 + sin * 0.715, 0.072 + cos * 0.928 + sin * 0.072,
  ], rgb);
}

/**
 * The colour (sRGB channels 0..1) that the chain with parameters p turns any opaque pixel into, and how far
 * its stages went outside 0..1 on the way (0 for a chain whose result does not depend on clamping).
 */
export function applyChain([invert, sepiaAmount, saturation, hue, brightness, contrast], roundStages = false) {
  overflow = 0;
  eightBitStages = roundStages;
  // brightness(0) makes every pixel black; invert then gives grey `invert`.
  let rgb = [invert, invert, invert].map(clampStage);
  rgb = sepia(clamp01(sepiaAmount), rgb);
  rgb = saturate(Math.max(0, saturation), rgb);
  rgb = hueRotate(hue, rgb);
  rgb = rgb.map((c) => clampStage(c * Math.max(0, brightness)));
  rgb = rgb.map((c) => clampStage((c - 0.5) * Math.max(0, contrast) + 0.5));
  return { rgb, overflow };
}

function toLab([r, g, b]) {
  const linear = (c) => (c <= 0.04045 ? c / 12.92 : ((c + 0.055) / 1.055) ** 2.4);
  const [lr, lg, lb] = [r, g, b].map(linear);
  const x = (0.4124 * lr + 0.3576 * lg + 0.1805 * lb) / 0.95047;
  const y = 0.2126 * lr + 0.7152 * lg + 0.0722 * lb;
  const z = (0.0193 * lr + 0.1192 * lg + 0.9505 * lb) / 1.08883;
  const f = (t) => (t > 216 / 24389 ? Math.cbrt(t) : (24389 / 27 * t + 16) / 116);
  return [116 * f(y) - 16, 500 * (f(x) - f(y)), 200 * (f(y) - f(z))];
}

/** CIE76 difference between two sRGB colours (channels 0..1); below 1 is not visible. */
export function deltaE(first, second) {
  const [a, b] = [toLab(first), toLab(second)];
  return Math.hypot(a[0] - b[0], a[1] - b[1], a[2] - b[2]);
}

export function hexToRgb(hex) {
  return [1, 3, 5].map((offset) => parseInt(hex.slice(offset, offset + 2), 16) / 255);
}

// Parameters as written in CSS: whole percent and whole degrees.
function roundParams([invert, sepiaAmount, saturation, hue, brightness, contrast]) {
  const percent = (value) => Math.round(Math.max(0, value) * 100) / 100;
  return [percent(clamp01(invert)), percent(clamp01(sepiaAmount)), percent(saturation),
    ((Math.round(hue) % 360) + 360) % 360, percent(brightness), percent(contrast)];
}

export function formatChain(params) {
  const [invert, sepiaAmount, saturation, hue, brightness, contrast] = roundParams(params);
  const pct = (value) => `${Math.round(value * 100)}%`;
  return `brightness(0) invert(${pct(invert)}) sepia(${pct(sepiaAmount)}) saturate(${pct(saturation)}) `
    + `hue-rotate(${hue}deg) brightness(${pct(brightness)}) contrast(${pct(contrast)})`;
}

function mulberry32(seed) {
  let state = seed >>> 0;
  return () => {
    state = (state + 0x6d2b79f5) >>> 0;
    let t = state;
    t = Math.imul(t ^ (t >>> 15), t | 1);
    t ^= t + Math.imul(t ^ (t >>> 7), t | 61);
    return ((t ^ (t >>> 14)) >>> 0) / 4294967296;
  };
}

function nelderMead(loss, start, steps, iterations) {
  let simplex = [start, ...steps.map((step, i) => start.map((v, j) => (i === j ? v + step : v)))]
    .map((point) => ({ point, value: loss(point) }));
  const combine = (a, b, t) => a.map((v, i) => v + t * (b[i] - v));
  for (let n = 0; n < iterations; n++) {
    simplex.sort((a, b) => a.value - b.value);
    const worst = simplex[simplex.length - 1];
    const centroid = start.map((_, i) => simplex.slice(0, -1).reduce((sum, s) => sum + s.point[i], 0) / (simplex.length - 1));
    const reflected = combine(centroid, worst.point, -1);
    const reflectedValue = loss(reflected);
    if (reflectedValue < simplex[0].value) {
      const expanded = combine(centroid, worst.point, -2);
      const expandedValue = loss(expanded);
      simplex[simplex.length - 1] = expandedValue < reflectedValue
        ? { point: expanded, value: expandedValue } : { point: reflected, value: reflectedValue };
    } else if (reflectedValue < simplex[simplex.length - 2].value) {
      simplex[simplex.length - 1] = { point: reflected, value: reflectedValue };
    } else {
      const contracted = combine(centroid, worst.point, 0.5);
      const contractedValue = loss(contracted);
      if (contractedValue < worst.value) {
        simplex[simplex.length - 1] = { point: contracted, value: contractedValue };
      } else {
        const best = simplex[0].point;
        simplex = simplex.map((s, i) => (i === 0 ? s : { point: combine(best, s.point, 0.5), value: 0 }))
          .map((s) => ({ point: s.point, value: loss(s.point) }));
      }
    }
  }
  simplex.sort((a, b) => a.value - b.value);
  return simplex[0];
}

/** Largest difference of one channel between two sRGB colours (channels 0..1), in 8-bit levels. */
export function channelError(first, second) {
  return Math.max(...first.map((value, i) => Math.abs(value - second[i]))) * 255;
}

/**
 * Returns {chain, params, error, deltaE, overflow} for the best chain found for the colour `hex`: `error` is the
 * worst channel difference in 8-bit levels over both precision models, `deltaE` the matching colour difference.
 * Deterministic per colour.
 */
export function solve(hex, restarts = 80) {
  const target = hexToRgb(hex);
  const random = mulberry32(parseInt(hex.slice(1), 16));
  const measure = (params) => {
    const exact = applyChain(params);
    const rounded = applyChain(params, true).rgb;
    return {
      error: Math.max(channelError(exact.rgb, target), channelError(rounded, target)),
      deltaE: Math.max(deltaE(exact.rgb, target), deltaE(rounded, target)),
      overflow: exact.overflow,
    };
  };
  const loss = (params) => {
    const { error, deltaE: difference, overflow: clamped } = measure(params);
    return error + difference + 1000 * clamped;
  };
  let best = null;
  for (let attempt = 0; attempt < restarts; attempt++) {
    const start = [random(), random(), random() * 30, random() * 360, random() * 2, random() * 2];
    const found = nelderMead(loss, start, [0.2, 0.2, 5, 60, 0.3, 0.3], 1500);
    const params = roundParams(found.point);
    const score = loss(params);
    if (!best || score < best.score) best = { params, score };
  }
  return { chain: formatChain(best.params), params: best.params, ...measure(best.params) };
}

function main() {
  const requested = process.argv.slice(2);
  const entries = requested.length ? requested.map((hex) => [hex, hex]) : Object.entries(TARGETS);
  for (const [name, hex] of entries) {
    if (!/^#[0-9a-fA-F]{6}$/.test(hex)) {
      console.error(`not a #rrggbb colour: ${hex}`);
      process.exit(2);
    }
    const { chain, error, deltaE: difference, overflow: clamped } = solve(hex.toLowerCase());
    const warning = clamped > 0.002 ? ', needs clamping between stages' : '';
    console.log(`  ${name}: ${chain}; /* ${hex}, off by ${error.toFixed(1)} levels, deltaE ${difference.toFixed(2)}${warning} */`);
  }
}

if (process.argv[1] === fileURLToPath(import.meta.url)) main();
