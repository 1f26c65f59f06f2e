#!/usr/bin/env node
// Writes the smaller copies of web/backgrounds/background_1.jpg that the style sheet picks by window size
// and pixel density (background_1-<width>.jpg), so that the engine decodes and keeps a picture about half
// the window's width (drawn at twice its size, which this soft picture allows) rather than the full
// 1920 x 1080 one. Scaled and encoded by headless Chromium (high-quality
// smoothing, JPEG quality 0.82 as the original), so no image library is needed. The sRGB colour profile
// the encoder embeds is left out, as in the original: the engine takes an untagged picture as sRGB, and a
// tagged one costs a colour conversion of every pixel when it is decoded at start.
// Usage: node tools/backgrounds/make-background-sizes.mjs [width ...]   (default: 683 960 1366)
import { readFileSync, writeFileSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { chromium } from 'playwright-core';

const folder = join(dirname(fileURLToPath(import.meta.url)), '..', '..', 'web', 'backgrounds');
const source = join(folder, 'background_1.jpg');
const widths = process.argv.slice(2).map(Number);
if (widths.length === 0) widths.push(683, 960, 1366);
if (!widths.every((width) => Number.isInteger(width) && width > 0)) {
  console.error('usage: make-background-sizes.mjs [width ...]');
  process.exit(2);
}

// Runs in the page: the picture scaled to `width` with its proportions kept, as JPEG bytes in base64.
async function scale({ picture, width }) {
  const bitmap = await createImageBitmap(await (await fetch(`data:image/jpeg;base64,${picture}`)).blob());
  const height = Math.round((bitmap.height * width) / bitmap.width);
  const canvas = new OffscreenCanvas(width, height);
  const context = canvas.getContext('2d');
  context.imageSmoothingQuality = 'high';
  context.drawImage(bitmap, 0, 0, width, height);
  const bytes = new Uint8Array(await (await canvas.convertToBlob({ type: 'image/jpeg', quality: 0.82 })).arrayBuffer());
  let binary = '';
  for (let i = 0; i < bytes.length; i += 0x8000) binary += String.fromCharCode(...bytes.subarray(i, i + 0x8000));
  return btoa(binary);
}

// The JPEG `bytes` without their ICC profile segments (APP2 "ICC_PROFILE"); everything else unchanged.
function withoutColourProfile(bytes) {
  const kept = [bytes.subarray(0, 2)];
  let at = 2;
  while (at + 4 <= bytes.length && bytes[at] === 0xff && bytes[at + 1] !== 0xda) {
    const length = bytes.readUInt16BE(at + 2);
    const segment = bytes.subarray(at, at + 2 + length);
    const isProfile = bytes[at + 1] === 0xe2 && segment.subarray(4, 16).toString('latin1') === 'ICC_PROFILE\0';
    if (!isProfile) kept.push(segment);
    at += 2 + length;
  }
  kept.push(bytes.subarray(at));
  return Buffer.concat(kept);
}

const browser = await chromium.launch({
  executablePath: process.env.TARNWICK_CHROMIUM ?? '/usr/bin/chromium',
  args: ['--no-sandbox', '--disable-gpu'],
});
try {
  const page = await browser.newPage();
  const picture = readFileSync(source).toString('base64');
  for (const width of widths) {
    const output = join(folder, `background_1-${width}.jpg`);
    writeFileSync(output, withoutColourProfile(Buffer.from(await page.evaluate(scale, { picture, width }), 'base64')));
    console.log(`wrote ${output}`);
  }
} finally {
  await browser.close();
}
