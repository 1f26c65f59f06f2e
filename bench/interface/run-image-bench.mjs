#!/usr/bin/env node
// Scaling a 12-megapixel photo (4000 by 3000, drawn in the page as a JPEG with gradients, shapes and
// noise) to the stored picture, in Chromium, as a person adds it to a gallery through the file chooser.
// Timed twice: on the background worker, and by the page's own canvas (the fallback, forced by a page
// without OffscreenCanvas). For each: the time of `resizeImage` (its "resizeImage" entry in the page's
// performance timeline), the longest gap between two animation frames of the page while it runs (the
// interface's longest frame meanwhile; goal: none over 50 ms on the worker), and, for information, the
// longest gap from the click on the add button to the thumbnail shown (which also holds the reading of
// the file and the browser driver handing the file to the page). Also the stored size of the photo.
// Every run reloads the note. Reports medians.
//
// usage: node bench/interface/run-image-bench.mjs --site DIR [--runs N] [--json FILE]
import { mkdtemp, rm } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { parseArgs } from 'node:util';
import { inDatabase, launch, median, serve, storeOneItem, writeReport } from './support.mjs';

const frameGoalMs = 50;

const { values } = parseArgs({
  options: {
    site: { type: 'string' },
    runs: { type: 'string', default: '7' },
    json: { type: 'string' },
  },
});
const runs = Number.parseInt(values.runs, 10);
if (!values.site || !(runs >= 3)) {
  console.error('usage: run-image-bench.mjs --site DIR [--runs N >= 3] [--json FILE]');
  process.exit(2);
}

// A photo-like JPEG: a sky gradient, a few hundred soft shapes and per-pixel noise, so that it
// compresses like a photo rather than like a flat drawing.
async function drawPhoto(page) {
  const base64 = await page.evaluate(async () => {
    let seed = 1234;
    const random = () => (seed = (seed * 1103515245 + 12345) % 2147483648) / 2147483648;
    const width = 4000;
    const height = 3000;
    const canvas = new OffscreenCanvas(width, height);
    const context = canvas.getContext('2d');
    const sky = context.createLinearGradient(0, 0, 0, height);
    sky.addColorStop(0, '#4a7bc8');
    sky.addColorStop(0.6, '#d8e4f0');
    sky.addColorStop(1, '#5b6b3a');
    context.fillStyle = sky;
    context.fillRect(0, 0, width, height);
    for (let i = 0; i < 400; i++) {
      const x = random() * width;
      const y = random() * height;
      const radius = 20 + random() * 300;
      const shape = context.createRadialGradient(x, y, 0, x, y, radius);
      shape.addColorStop(0, `hsla(${random() * 360}, 60%, ${30 + random() * 40}%, 0.8)`);
      shape.addColorStop(1, 'hsla(0, 0%, 50%, 0)');
      context.fillStyle = shape;
      context.fillRect(x - radius, y - radius, radius * 2, radius * 2);
    }
    const pixels = context.getImageData(0, 0, width, height);
    for (let i = 0; i < pixels.data.length; i += 4) {
      const noise = (random() - 0.5) * 24;
      pixels.data[i] += noise;
      pixels.data[i + 1] += noise;
      pixels.data[i + 2] += noise;
    }
    context.putImageData(pixels, 0, 0);
    const blob = await canvas.convertToBlob({ type: 'image/jpeg', quality: 0.9 });
    const bytes = new Uint8Array(await blob.arrayBuffer());
    let binary = '';
    for (let i = 0; i < bytes.length; i += 0x8000) binary += String.fromCharCode(...bytes.subarray(i, i + 0x8000));
    return btoa(binary);
  });
  return Buffer.from(base64, 'base64');
}

// Stores a notebook with one selected note holding an opened, empty gallery; gives the content id.
async function seedGallery(page) {
  const { contentId } = await storeOneItem(page, { notebook: 'Photos', note: 'Holiday', type: 'img', data: '' });
  return contentId;
}

// Deletes every stored picture and gives the byte sizes of those deleted.
async function takeStoredPictures(page) {
  return inDatabase(page, async (db) => {
    const tx = db.transaction('images', 'readwrite');
    const store = tx.objectStore('images');
    const sizes = await new Promise((resolve, reject) => {
      const read = store.getAll();
      read.onsuccess = () => resolve(read.result.map((record) => record.img_base64.byteLength));
      read.onerror = () => reject(read.error);
    });
    store.clear();
    await new Promise((resolve, reject) => {
      tx.oncomplete = resolve;
      tx.onerror = () => reject(tx.error);
    });
    return sizes;
  });
}

// One add of the photo: the page's frame watch starts before the click and ends with the stored
// thumbnail shown. Gives the resize time, the longest frame gap and the stored size.
async function addOnce(page, site, contentId, photo) {
  await page.goto(site.url);
  await page.locator('#notebooks_list .notebook_name', { hasText: 'Photos' }).click();
  const gallery = page.locator(`#noteContentList [data-content-id="${contentId}"] .editor_images`);
  await gallery.locator('.add_picture').waitFor({ timeout: 60_000 });
  await page.evaluate(() => {
    const watch = { gaps: [], running: true };
    let last = performance.now();
    const step = (now) => {
      watch.gaps.push([last, now]);
      last = now;
      if (watch.running) requestAnimationFrame(step);
    };
    requestAnimationFrame(step);
    window.__benchFrames = watch;
  });
  const chooser = page.waitForEvent('filechooser');
  await gallery.locator('.add_picture').click();
  await (await chooser).setFiles({ name: 'photo.jpg', mimeType: 'image/jpeg', buffer: photo });
  await gallery.locator('.thumbnail img').waitFor({ timeout: 60_000 });
  await page.locator('.is_progressing_layer').waitFor({ state: 'detached', timeout: 60_000 });
  const measured = await page.evaluate(() => {
    window.__benchFrames.running = false;
    const entry = performance.getEntriesByName('resizeImage').at(-1);
    if (entry === undefined) return {};
    const end = entry.startTime + entry.duration;
    // Every frame gap that overlaps the scaling counts whole, so the figure errs on the long side.
    const during = window.__benchFrames.gaps.filter(([from, to]) => to > entry.startTime && from < end);
    return {
      resizeMs: entry.duration,
      longestFrameMs: Math.max(0, ...during.map(([from, to]) => to - from)),
      longestFrameWholeAddMs: Math.max(0, ...window.__benchFrames.gaps.map(([from, to]) => to - from)),
    };
  });
  if (measured.resizeMs === undefined) throw new Error('no resizeImage entry in the performance timeline');
  const sizes = await takeStoredPictures(page);
  if (sizes.length !== 1) throw new Error(`expected one stored picture, found ${sizes.length}`);
  return { ...measured, storedBytes: sizes[0] };
}

async function measureWay(site, way, photo) {
  const profile = await mkdtemp(join(tmpdir(), `tarnwick-image-bench-${way}-`));
  const context = await launch(profile);
  try {
    if (way === 'canvas') {
      await context.addInitScript(() => {
        delete window.OffscreenCanvas;
      });
    }
    const page = context.pages()[0] ?? (await context.newPage());
    await page.goto(site.url);
    await page.locator('#notebooks_list').waitFor({ timeout: 60_000 });
    const contentId = await seedGallery(page);
    const results = [];
    for (let run = 0; run < runs; run++) results.push(await addOnce(page, site, contentId, photo));
    return {
      chromium: context.browser()?.version() ?? 'unknown',
      resizeMs: median(results.map((r) => r.resizeMs)),
      longestFrameMs: median(results.map((r) => r.longestFrameMs)),
      longestFrameWholeAddMs: median(results.map((r) => r.longestFrameWholeAddMs)),
      storedBytes: median(results.map((r) => r.storedBytes)),
      resizeRuns: results.map((r) => Math.round(r.resizeMs)),
      frameRuns: results.map((r) => Math.round(r.longestFrameMs)),
    };
  } finally {
    await context.close();
    await rm(profile, { recursive: true, force: true });
  }
}

const site = await serve(values.site);
let failed = false;
let report;
try {
  const profile = await mkdtemp(join(tmpdir(), 'tarnwick-image-bench-photo-'));
  let photo;
  const context = await launch(profile);
  try {
    const page = context.pages()[0] ?? (await context.newPage());
    await page.goto(site.url);
    photo = await drawPhoto(page);
  } finally {
    await context.close();
    await rm(profile, { recursive: true, force: true });
  }
  const worker = await measureWay(site, 'worker', photo);
  const canvas = await measureWay(site, 'canvas', photo);
  report = { runs, chromium: worker.chromium, photoBytes: photo.length, worker, canvas };
  console.log(`Scaling a 4000 x 3000 photo (${(photo.length / 1024).toFixed(0)} KiB JPEG) to the stored picture, Chromium ${report.chromium}, medians of ${runs} runs`);
  for (const [name, result] of [['worker (OffscreenCanvas)', worker], ['page canvas (fallback)', canvas]]) {
    console.log(
      `  ${name.padEnd(26)} resizeImage ${result.resizeMs.toFixed(1)} ms, longest frame meanwhile ${result.longestFrameMs.toFixed(1)} ms` +
        ` (goal: under ${frameGoalMs} ms) ${result.longestFrameMs < frameGoalMs ? 'met' : 'MISSED'}, stored ${(result.storedBytes / 1024).toFixed(0)} KiB`,
    );
    console.log(`    longest frame from the click to the thumbnail shown: ${result.longestFrameWholeAddMs.toFixed(1)} ms (includes the browser driver handing over the file)`);
    console.log(`    runs: resize ${result.resizeRuns.join(' ')}; frame ${result.frameRuns.join(' ')}`);
  }
} catch (error) {
  console.error(`run-image-bench: ${error instanceof Error ? error.stack : error}`);
  failed = true;
} finally {
  await site.close();
}
await writeReport(values.json, report);
process.exit(failed ? 1 : 0);
