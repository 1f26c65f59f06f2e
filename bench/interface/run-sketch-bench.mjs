#!/usr/bin/env node
// Redrawing a full sketch pad in Chromium. The pad holds 99 strokes of 200 points and is made 1300 px
// wide; the mouse then draws the 100th stroke of 200 points, as a person draws. Two figures, medians:
//   - point added: from a mouse move's event to the end of its handling, with the canvas's drawing
//     forced out (a one-pixel read), so the figure holds the redraw itself (goal: under 8 ms). The
//     floor is the same stroke drawn on an empty pad of the same size;
//   - whole redraw: the drawing area's width changed (1300 and 1280 px in turn) to the end of the
//     surface's resize, which redraws all 100 strokes at the new size (layout included).
// Each run reloads the page and opens the note from the notebook list.
//
// usage: node bench/interface/run-sketch-bench.mjs --site DIR [--runs N] [--json FILE]
//   DIR: the built interface (npm run build -- --outDir DIR). Exits non-zero only when a figure could
//   not be measured.
import { parseArgs } from 'node:util';
import { inDatabase, median, percentile, runOnDashboard } from './support.mjs';

const pointGoalMs = 8;
const padWidth = 1300;
const strokeCount = 100;
const pointsPerStroke = 200;
const resizesPerRun = 6;

const { values } = parseArgs({
  options: {
    site: { type: 'string' },
    runs: { type: 'string', default: '7' },
    json: { type: 'string' },
  },
});
const runs = Number.parseInt(values.runs, 10);
if (!values.site || !(runs >= 3)) {
  console.error('usage: run-sketch-bench.mjs --site DIR [--runs N >= 3] [--json FILE]');
  process.exit(2);
}

// Two notes in one notebook, each with one opened sketch pad: "Full" with 99 wandering strokes of 200
// points in the palette's colours and widths, "Empty" with none.
async function fillDatabase(page) {
  return inDatabase(
    page,
    async (db, { strokeCount, pointsPerStroke }) => {
      let seed = 1234;
      const random = () => (seed = (seed * 1103515245 + 12345) % 2147483648) / 2147483648;
      const colours = ['#2DC26B', '#F1C40F', '#E03E2D', '#B96AD9', '#3598DB', '#169179', '#000000'];
      const strokes = [];
      for (let s = 0; s < strokeCount - 1; s++) {
        let x = random();
        let y = random();
        const points = [];
        for (let p = 0; p < pointsPerStroke; p++) {
          x = Math.min(1, Math.max(0, x + (random() - 0.5) * 0.02));
          y = Math.min(1, Math.max(0, y + (random() - 0.5) * 0.02));
          points.push({ x, y });
        }
        const size = [1, 3, 5, 10, 20][s % 5] / 1300;
        strokes.push({ points, size, color: colours[s % colours.length], cap: 'round', join: 'round', miterLimit: 10 });
      }
      const now = Date.now();
      const notebook = { id: crypto.randomUUID(), name: 'Sketches', timestamp: now, version: 1, selected_note: null, selected_register: 1, sibling_of: '', status: '' };
      const settings = { bold: false, strike: false, color: 'none', font_color: 'none' };
      const records = { notes: [], contents: [], contents_data: [] };
      let above = '';
      for (const [name, drawn] of [['Full', strokes], ['Empty', []]]) {
        const note = { id: crypto.randomUUID(), name, timestamp: now, notebook_id: notebook.id, child_of: '', sibling_of: above, status: '', selected: false, show_children: false, settings };
        above = note.id;
        const content = { id: crypto.randomUUID(), timestamp: now, note_id: note.id, sibling_of: '', status: '', type: 'sketch', data: 'some sketch', selected: false, show_content: true, files: [] };
        const data = { padJSON: { aspectRatio: 1 / 0.65, strokes: drawn }, lineColor: '#3598DB', lineWidth: '5', penActive: true, eraserActive: false };
        records.notes.push(note);
        records.contents.push(content);
        records.contents_data.push({ id: crypto.randomUUID(), content_id: content.id, type: '', timestamp: now, data, my_id: 'bench' });
      }
      notebook.selected_note = records.notes[0].id;
      await new Promise((resolve, reject) => {
        const tx = db.transaction(['notebooks', 'notes', 'contents', 'contents_data'], 'readwrite');
        tx.objectStore('notebooks').put(notebook);
        for (const [table, list] of Object.entries(records)) for (const record of list) tx.objectStore(table).put(record);
        tx.oncomplete = resolve;
        tx.onerror = () => reject(tx.error);
      });
    },
    { strokeCount, pointsPerStroke },
  );
}

// Opens the notebook on the note `name` and makes its pad `padWidth` px wide.
async function openPad(page, url, name) {
  await page.goto(url);
  await page.locator('#notebooks_list .notebook_name', { hasText: 'Sketches' }).click({ timeout: 60_000 });
  await page.locator('#treePane .note_name', { hasText: name }).click();
  await page.locator('#notePane', { hasText: name }).waitFor();
  const canvas = page.locator('#noteContentList canvas.sketch_canvas');
  await canvas.waitFor({ timeout: 30_000 });
  await page.evaluate((width) => {
    document.querySelector('#noteContentList .sketch_area').style.width = `${width}px`;
  }, padWidth);
  await page.waitForFunction((width) => document.querySelector('#noteContentList canvas.sketch_canvas')?.getBoundingClientRect().width === width, padWidth);
  return canvas;
}

// Times every mouse move on the canvas: the first listener of the move notes the start, a listener
// added after the pad's own notes the end once the canvas's drawing is forced out.
async function armMoveTimes(page) {
  await page.evaluate(() => {
    const canvas = document.querySelector('#noteContentList canvas.sketch_canvas');
    const context = canvas.getContext('2d');
    window.__moveTimes = [];
    let start = 0;
    window.addEventListener('pointermove', () => (start = performance.now()), { capture: true });
    canvas.addEventListener('pointermove', () => {
      context.getImageData(0, 0, 1, 1);
      window.__moveTimes.push(performance.now() - start);
    });
  });
}

// Draws one stroke of `pointsPerStroke` points in the pad's visible top left part, then takes it back.
async function drawStroke(page, canvas) {
  const box = await canvas.boundingBox();
  const at = (i) => ({
    x: box.x + 40 + (i / pointsPerStroke) * 600,
    y: box.y + 60 + 120 * Math.sin(i / 15) + 120,
  });
  await page.mouse.move(at(0).x, at(0).y);
  await page.mouse.down();
  for (let i = 1; i < pointsPerStroke - 1; i++) await page.mouse.move(at(i).x, at(i).y);
  await page.mouse.up();
  const times = await page.evaluate(() => window.__moveTimes.splice(0));
  await page.locator('#noteContentList .sketch_tool[data-tool="undo"]').click();
  return times;
}

// Changes the drawing area's width in an animation frame and times it to the end of the frame's resize
// observers, the pad's first (it was made first), then the one added here, which forces the drawing out.
async function timeResizes(page) {
  return page.evaluate(async ({ count, padWidth }) => {
    const area = document.querySelector('#noteContentList .sketch_area');
    const canvas = area.querySelector('canvas.sketch_canvas');
    const times = [];
    for (let i = 0; i < count; i++) {
      const width = i % 2 === 0 ? padWidth - 20 : padWidth;
      const time = await new Promise((resolve) => {
        let start = 0;
        const observer = new ResizeObserver(() => {
          if (canvas.getBoundingClientRect().width !== width) return;
          canvas.getContext('2d').getImageData(0, 0, 1, 1);
          observer.disconnect();
          resolve(performance.now() - start);
        });
        requestAnimationFrame(() => {
          start = performance.now();
          area.style.width = `${width}px`;
          observer.observe(area);
        });
      });
      times.push(time);
      await new Promise((resolve) => setTimeout(resolve, 50));
    }
    return times;
  }, { count: resizesPerRun, padWidth });
}

await runOnDashboard(
  { name: 'sketch-bench', dir: values.site, json: values.json },
  async ({ page, context, site }) => {
    await fillDatabase(page);
    const full = [];
    const empty = [];
    const resizes = [];
    for (let run = 0; run < runs; run++) {
      let canvas = await openPad(page, site.url, 'Full');
      await armMoveTimes(page);
      const fullTimes = await drawStroke(page, canvas);
      resizes.push(...(await timeResizes(page)));
      canvas = await openPad(page, site.url, 'Empty');
      await armMoveTimes(page);
      const emptyTimes = await drawStroke(page, canvas);
      for (const times of [fullTimes, emptyTimes]) {
        if (times.length < pointsPerStroke - 10) throw new Error(`${times.length} of ${pointsPerStroke - 2} mouse moves were seen`);
      }
      full.push(...fullTimes);
      empty.push(...emptyTimes);
    }
    const p95 = (list) => percentile(list, 95);
    return {
      runs,
      padWidth,
      strokes: strokeCount,
      pointsPerStroke,
      chromium: context.browser()?.version() ?? 'unknown',
      pointAdded: { median: median(full), p95: p95(full), samples: full.length },
      pointAddedEmptyPad: { median: median(empty), p95: p95(empty), samples: empty.length },
      wholeRedraw: { median: median(resizes), p95: p95(resizes), samples: resizes.length },
    };
  },
  (report) => {
    const f = (value) => `${value.toFixed(2)} ms`;
    console.log(`Sketch pad of ${strokeCount} strokes of ${pointsPerStroke} points at ${padWidth} px, Chromium ${report.chromium}, ${runs} runs`);
    console.log(
      `  point added (move to drawn)   median ${f(report.pointAdded.median)}, p95 ${f(report.pointAdded.p95)}; ` +
        `empty pad median ${f(report.pointAddedEmptyPad.median)}, p95 ${f(report.pointAddedEmptyPad.p95)}`,
    );
    console.log(`  goal: median under ${pointGoalMs} ms: ${report.pointAdded.median < pointGoalMs ? 'met' : 'MISSED'}`);
    console.log(`  whole redraw on a new width   median ${f(report.wholeRedraw.median)}, p95 ${f(report.wholeRedraw.p95)}`);
  },
);
