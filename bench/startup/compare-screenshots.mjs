#!/usr/bin/env node
// Compares two sets of screenshots (PNG files of the same names in two folders) pixel by pixel, to
// check that a change kept the look: per picture, the share of pixels that differ by more than a
// tolerance in any channel, the largest channel difference, and the bounding box of the differing
// pixels; a diff picture (differing pixels red over a faded copy) is written per pair when --out is
// given. Decoding and counting run in headless Chromium, so no image library is needed.
// usage: node bench/startup/compare-screenshots.mjs BEFORE_DIR AFTER_DIR [--out DIR] [--tolerance N]
//        [--max-share PERCENT]   exits 1 when a picture differs in more than PERCENT of its pixels
import { mkdirSync, readFileSync, readdirSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { parseArgs } from 'node:util';
import { chromium } from 'playwright-core';

const { values, positionals } = parseArgs({
  allowPositionals: true,
  options: {
    out: { type: 'string' },
    tolerance: { type: 'string', default: '8' },
    'max-share': { type: 'string', default: '0.5' },
  },
});
if (positionals.length !== 2) {
  console.error('usage: compare-screenshots.mjs BEFORE_DIR AFTER_DIR [--out DIR] [--tolerance N] [--max-share PERCENT]');
  process.exit(2);
}
const [beforeDir, afterDir] = positionals;
const tolerance = Number(values.tolerance);
const maxShare = Number(values['max-share']);

// Runs in the page: decodes both pictures, counts differing pixels, draws the diff picture.
async function comparePictures({ before, after, tolerance }) {
  const load = async (base64) => createImageBitmap(await (await fetch(`data:image/png;base64,${base64}`)).blob());
  const [a, b] = await Promise.all([load(before), load(after)]);
  if (a.width !== b.width || a.height !== b.height) {
    return { error: `sizes differ: ${a.width}x${a.height} and ${b.width}x${b.height}` };
  }
  const pixels = (bitmap) => {
    const canvas = new OffscreenCanvas(bitmap.width, bitmap.height);
    const context = canvas.getContext('2d');
    context.drawImage(bitmap, 0, 0);
    return context.getImageData(0, 0, bitmap.width, bitmap.height);
  };
  const pa = pixels(a).data;
  const imageB = pixels(b);
  const pb = imageB.data;
  const diff = new ImageData(a.width, a.height);
  let differing = 0;
  let largest = 0;
  const box = { left: a.width, top: a.height, right: -1, bottom: -1 };
  for (let index = 0; index < pa.length; index += 4) {
    let channel = 0;
    for (let c = 0; c < 4; c += 1) channel = Math.max(channel, Math.abs(pa[index + c] - pb[index + c]));
    largest = Math.max(largest, channel);
    const over = channel > tolerance;
    const grey = (pa[index] + pa[index + 1] + pa[index + 2]) / 3;
    diff.data.set(over ? [255, 0, 0, 255] : [grey, grey, grey, 60], index);
    if (over) {
      differing += 1;
      const x = (index / 4) % a.width;
      const y = Math.floor(index / 4 / a.width);
      box.left = Math.min(box.left, x);
      box.top = Math.min(box.top, y);
      box.right = Math.max(box.right, x);
      box.bottom = Math.max(box.bottom, y);
    }
  }
  const canvas = new OffscreenCanvas(a.width, a.height);
  canvas.getContext('2d').putImageData(diff, 0, 0);
  const bytes = new Uint8Array(await (await canvas.convertToBlob({ type: 'image/png' })).arrayBuffer());
  let binary = '';
  for (let i = 0; i < bytes.length; i += 0x8000) binary += String.fromCharCode(...bytes.subarray(i, i + 0x8000));
  return { share: (differing / (a.width * a.height)) * 100, largest, box: differing ? box : null, diff: btoa(binary) };
}

const names = readdirSync(beforeDir).filter((name) => name.endsWith('.png')).sort();
const browser = await chromium.launch({
  executablePath: process.env.TARNWICK_CHROMIUM ?? '/usr/bin/chromium',
  args: ['--no-sandbox', '--disable-gpu'],
});
let worst = 0;
try {
  const page = await browser.newPage();
  if (values.out) mkdirSync(values.out, { recursive: true });
  for (const name of names) {
    let after;
    try {
      after = readFileSync(join(afterDir, name));
    } catch {
      console.log(`${name}: missing in ${afterDir}`);
      worst = Infinity;
      continue;
    }
    const before = readFileSync(join(beforeDir, name));
    const result = await page.evaluate(comparePictures, {
      before: before.toString('base64'),
      after: after.toString('base64'),
      tolerance,
    });
    if (result.error) {
      console.log(`${name}: ${result.error}`);
      worst = Infinity;
      continue;
    }
    worst = Math.max(worst, result.share);
    const where = result.box ? ` in ${result.box.left},${result.box.top}..${result.box.right},${result.box.bottom}` : '';
    console.log(`${name}: ${result.share.toFixed(3)} % of pixels differ by more than ${tolerance}, largest difference ${result.largest}${where}`);
    if (values.out) writeFileSync(join(values.out, name.replace(/\.png$/, '.diff.png')), Buffer.from(result.diff, 'base64'));
  }
} finally {
  await browser.close();
}
process.exit(worst > maxShare ? 1 : 0);
