#!/usr/bin/env node
// Typing in a code block of 1,000 lines in Chromium, as a person types: keys one by one into the middle
// of the block, opened from the dashboard like any note. Per key, two figures:
//   - handling: from the key's event to the end of the task that handled it (the editor's work);
//   - frame: from the key's event to the first animation frame after it, which shows the character.
// The floor, measured in the same run on the same page: the same keys typed into a bare
// contenteditable element added beside the note pane. Second figure: the payload writes during typing
// bursts separated by pauses longer than the quiet period, counted at the IndexedDB store (the block
// saves 2000 ms after the last key release: one write per burst is the goal), and none while a burst
// is running.
//
// usage: node bench/interface/run-code-typing-bench.mjs --site DIR [--runs N] [--keys N] [--lines N] [--json FILE]
//   DIR: the built interface (npm run build -- --outDir DIR). Exits non-zero only when a figure could
//   not be measured.
import { parseArgs } from 'node:util';
import {
  addFloorEditable,
  keyFigures,
  percentile,
  putPayload,
  recordPayloadWrites,
  runOnDashboard,
  storeOneItem,
  typeCharacters,
} from './support.mjs';

const frameGoalMs = 16;
const keyGapMs = 40;
const quietMs = 2000;

const surfaceSelector = '.cm-editor .cm-content';

// A block of source text as people keep it: short and long lines, indented bodies, blank lines.
function codeDocument(lines) {
  const shapes = [
    (i) => `function step${i}(input, options) {`,
    (i) => `  const value = input.items[${i % 17}] ?? options.fallback; // keep the first match`,
    (i) => `  if (value > ${i}) return compute(value, ${i % 5}, 'label-${i}');`,
    () => '',
    () => '  return null;',
    () => '}',
  ];
  return Array.from({ length: lines }, (_, i) => shapes[i % shapes.length](i)).join('\n');
}

const { values } = parseArgs({
  options: {
    site: { type: 'string' },
    runs: { type: 'string', default: '9' },
    keys: { type: 'string', default: '60' },
    lines: { type: 'string', default: '1000' },
    json: { type: 'string' },
  },
});
const runs = Number.parseInt(values.runs, 10);
const keys = Number.parseInt(values.keys, 10);
const lineCount = Number.parseInt(values.lines, 10);
if (!values.site || !(runs >= 7) || !(keys >= 20) || !(lineCount >= 100 && lineCount <= 1000)) {
  console.error('usage: run-code-typing-bench.mjs --site DIR [--runs N >= 7] [--keys N >= 20] [--lines 100..1000] [--json FILE]');
  process.exit(2);
}

// Records, for every key typed into `selector`'s element, the two figures above.
async function armKeyTimes(page, selector) {
  await page.evaluate((selector) => {
    const element = document.querySelector(selector);
    window.__keyTimes = [];
    element.addEventListener(
      'keydown',
      (event) => {
        const start = event.timeStamp;
        const sample = { handling: NaN, frame: NaN };
        window.__keyTimes.push(sample);
        setTimeout(() => (sample.handling = performance.now() - start), 0);
        requestAnimationFrame(() => (sample.frame = performance.now() - start));
      },
      { capture: true },
    );
  }, selector);
}

async function typeKeys(page, count) {
  await typeCharacters(page, count, keyGapMs);
  return page.evaluate(() => window.__keyTimes.splice(0));
}

async function openItem(page, url) {
  await page.goto(url);
  await page.locator('#notebooks_list .notebook_name', { hasText: 'Typing' }).click({ timeout: 60_000 });
  const surface = page.locator(surfaceSelector).first();
  await surface.waitFor({ timeout: 30_000 });
  // The editor draws only the lines in sight, but its height is that of the whole text once it is in.
  await page.waitForFunction(
    ({ selector, lineCount }) => {
      const content = document.querySelector(selector);
      const line = content?.querySelector('.cm-line');
      return content && line && content.getBoundingClientRect().height >= lineCount * line.getBoundingClientRect().height;
    },
    { selector: surfaceSelector, lineCount },
  );
  return surface;
}

// The caret at the end of a line in the middle of the visible part of the block, where every key
// shifts what follows and the editor redraws the lines around it.
async function placeCaret(page, surface) {
  await surface.locator('.cm-line').nth(12).click();
  await page.keyboard.press('End');
}

// Bursts of keys separated by pauses longer than the quiet period; the writes are counted at the store.
async function countWrites(page, surface) {
  await placeCaret(page, surface);
  await page.waitForTimeout(quietMs + 800);
  const bursts = 3;
  const started = await page.evaluate(() => performance.now());
  let duringBursts = 0;
  for (let burst = 0; burst < bursts; burst++) {
    const burstStart = await page.evaluate(() => performance.now());
    for (let i = 0; i < 25; i++) {
      await page.keyboard.type('xyz'[i % 3]);
      await page.waitForTimeout(keyGapMs);
    }
    duringBursts += await page.evaluate((since) => window.__payloadWrites.filter((time) => time >= since).length, burstStart);
    await page.waitForTimeout(quietMs + 800);
  }
  const writes = await page.evaluate((started) => window.__payloadWrites.filter((time) => time >= started).length, started);
  return { bursts, keysPerBurst: 25, writes, duringBursts };
}

// The nearest-rank median, as the p95 beside it.
const median = (list) => percentile(list, 50);

await runOnDashboard(
  { name: 'code-typing-bench', dir: values.site, json: values.json, launchOptions: { init: recordPayloadWrites } },
  async ({ page, context, site }) => {
    const documentText = codeDocument(lineCount);
    // One notebook whose selected note holds one code block with the long text.
    const { payloadId } = await storeOneItem(page, { notebook: 'Typing', note: 'Long item', type: 'code', data: documentText });
    const editor = { handling: [], frame: [] };
    const floor = { handling: [], frame: [] };
    const perRun = [];
    for (let run = 0; run < runs; run++) {
      await putPayload(page, payloadId, documentText);
      const surface = await openItem(page, site.url);
      await addFloorEditable(page);

      await placeCaret(page, surface);
      await armKeyTimes(page, surfaceSelector);
      const editorKeys = await typeKeys(page, keys);

      await page.locator('#benchFloor').click();
      await page.keyboard.press('End');
      await armKeyTimes(page, '#benchFloor');
      const floorKeys = await typeKeys(page, keys);

      for (const [target, samples] of [[editor, editorKeys], [floor, floorKeys]]) {
        if (samples.length !== keys) throw new Error(`${samples.length} of ${keys} keys were seen`);
        target.handling.push(...samples.map((sample) => sample.handling));
        target.frame.push(...samples.map((sample) => sample.frame));
      }
      perRun.push({ frameP95: percentile(editorKeys.map((s) => s.frame), 95), floorFrameP95: percentile(floorKeys.map((s) => s.frame), 95) });
    }
    await putPayload(page, payloadId, documentText);
    const surface = await openItem(page, site.url);
    const writes = await countWrites(page, surface);

    return {
      runs,
      keysPerRun: keys,
      lines: lineCount,
      chromium: context.browser()?.version() ?? 'unknown',
      editor: keyFigures(editor),
      floor: keyFigures(floor),
      medianRunFrameP95: median(perRun.map((run) => run.frameP95)),
      medianRunFloorFrameP95: median(perRun.map((run) => run.floorFrameP95)),
      writes,
    };
  },
  (report) => {
    const writes = report.writes;
    const f = (value) => `${value.toFixed(1)} ms`;
    console.log(`Typing into a code block of ${lineCount} lines, Chromium ${report.chromium}, ${runs} runs of ${keys} keys`);
    console.log(`  handling (key event to end of its task)  editor p50 ${f(report.editor.handlingP50)}, p95 ${f(report.editor.handlingP95)}; floor p50 ${f(report.floor.handlingP50)}, p95 ${f(report.floor.handlingP95)}`);
    console.log(`  key event to next frame                 editor p50 ${f(report.editor.frameP50)}, p95 ${f(report.editor.frameP95)}; floor p50 ${f(report.floor.frameP50)}, p95 ${f(report.floor.frameP95)}`);
    console.log(
      `  goal: p95 key to next frame under ${frameGoalMs} ms: ${report.editor.frameP95 < frameGoalMs ? 'met' : 'MISSED'} ` +
        `(median of the per-run p95: editor ${f(report.medianRunFrameP95)}, floor ${f(report.medianRunFloorFrameP95)})`,
    );
    console.log(
      `  payload writes: ${writes.writes} for ${writes.bursts} bursts of ${writes.keysPerBurst} keys with pauses over ${quietMs} ms ` +
        `(goal: one per quiet period) ${writes.writes === writes.bursts ? 'met' : 'MISSED'}; ${writes.duringBursts} while typing`,
    );
  },
);
