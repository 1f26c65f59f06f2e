#!/usr/bin/env node
// Typing in a long editor item in Chromium, as a person types: keys one by one into an item that
// already holds a long document, opened from the dashboard like any note. Per key, two figures:
//   - handling: from the key's event to the end of the editor's update for it (its own work);
//   - frame: from the key's event to the first animation frame after it, which shows the character.
// The floor, measured in the same run on the same page: the same keys typed into a bare
// contenteditable element added beside the note pane. Its handling figure is the delivery of the key
// (keydown to input) by the browser and the driver; its frame figure is the wait for the next frame
// that any page has (up to one frame interval, 16.7 ms at 60 Hz), so the editor misses no frame while
// its frame figures stay at the floor's.
// Second figure: the payload writes during typing bursts separated by pauses longer than the quiet
// period, counted at the IndexedDB store (one write per quiet period is the goal).
//
// Modes (the first positional argument or --mode): "richtext": a rich-text item holding 19,000
// characters (of its limit of 20,000). Other editors add their own mode here.
//
// usage: node bench/interface/run-typing-bench.mjs richtext --site DIR [--runs N] [--keys N] [--json FILE]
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

// What each mode types into: the content type, the stored document and how to find the editing surface.
const modes = {
  richtext: {
    contentType: 'text',
    characters: 19000,
    document: richTextDocument,
    surface: '.richtext_frame .ProseMirror',
    // A paragraph in the middle of the document, where every key shifts what follows.
    caret: (surface) => surface.locator('p').nth(95),
  },
};

const { values, positionals } = parseArgs({
  allowPositionals: true,
  options: {
    mode: { type: 'string' },
    site: { type: 'string' },
    runs: { type: 'string', default: '9' },
    keys: { type: 'string', default: '60' },
    json: { type: 'string' },
  },
});
const modeName = values.mode ?? positionals[0] ?? 'richtext';
const mode = modes[modeName];
const runs = Number.parseInt(values.runs, 10);
const keys = Number.parseInt(values.keys, 10);
if (!mode || !values.site || !(runs >= 7) || !(keys >= 20)) {
  console.error(`usage: run-typing-bench.mjs <${Object.keys(modes).join('|')}> --site DIR [--runs N >= 7] [--keys N >= 20] [--json FILE]`);
  process.exit(2);
}

// 19,000 characters as people write them: headings, paragraphs of 100 characters with some bold,
// underlined and highlighted words, and a link now and then.
function richTextDocument(characters) {
  const words = 'note taking keeps ideas close and lets them grow into plans over many quiet weeks of work ';
  const blocks = [];
  let count = 0;
  for (let i = 0; count < characters; i++) {
    if (i % 20 === 0) {
      const title = `Section ${i / 20 + 1}`.padEnd(20, '.');
      blocks.push(`<h2>${title}</h2>`);
      count += title.length;
      continue;
    }
    let text = (words.repeat(2) + i).slice(0, Math.min(100, characters - count));
    count += text.length;
    if (text.length > 60 && i % 3 === 0) text = `${text.slice(0, 10)}<strong>${text.slice(10, 30)}</strong>${text.slice(30)}`;
    else if (text.length > 60 && i % 7 === 0) {
      text = `${text.slice(0, 20)}<mark data-color="rgba(241, 196, 1, 0.65)" style="background-color: rgba(241, 196, 1, 0.65); color: inherit">${text.slice(20, 40)}</mark>${text.slice(40)}`;
    } else if (text.length > 60 && i % 11 === 0) {
      text = `${text.slice(0, 40)}<a target="_blank" rel="noopener noreferrer nofollow" href="https://example.com/${i}">${text.slice(40, 55)}</a>${text.slice(55)}`;
    }
    blocks.push(`<p>${text}</p>`);
  }
  return blocks.join('');
}

// Records, for every key typed into `selector`'s element, the two figures above under `name`.
async function armKeyTimes(page, selector, name) {
  await page.evaluate(
    ({ selector, name }) => {
      const element = document.querySelector(selector);
      window.__keyTimes ??= {};
      window.__keyTimes[name] = [];
      element.addEventListener(
        'keydown',
        (event) => {
          // Characters only: the End key that places the caret is not typing.
          if (event.key.length !== 1) return;
          const start = event.timeStamp;
          const sample = { handling: NaN, frame: NaN };
          window.__keyTimes[name].push(sample);
          pending = { start, sample };
          requestAnimationFrame(() => (sample.frame = performance.now() - start));
        },
        { capture: true },
      );
      // The editor reads the typed character in a mutation observer, whose callback was queued before
      // the input event: a microtask queued here runs after it.
      let pending;
      element.addEventListener(
        'input',
        () => {
          const current = pending;
          pending = undefined;
          if (current) queueMicrotask(() => queueMicrotask(() => (current.sample.handling = performance.now() - current.start)));
        },
        { capture: true },
      );
    },
    { selector, name },
  );
}

// Keys go to the editor and the floor in alternating blocks, so that load that comes and goes on the
// machine hits both alike.
async function typeAlternating(page, surface, count) {
  const block = 10;
  for (let typed = 0; typed < count; typed += block) {
    await mode.caret(surface).click();
    await page.keyboard.press('End');
    await typeCharacters(page, Math.min(block, count - typed), keyGapMs);
    await page.locator('#benchFloor').click();
    await page.keyboard.press('End');
    await typeCharacters(page, Math.min(block, count - typed), keyGapMs);
  }
  return page.evaluate(() => ({ editor: window.__keyTimes.editor.splice(0), floor: window.__keyTimes.floor.splice(0) }));
}

async function openItem(page, url) {
  await page.goto(url);
  await page.locator('#notebooks_list .notebook_name', { hasText: 'Typing' }).click({ timeout: 60_000 });
  const surface = page.locator(mode.surface).first();
  await surface.waitFor({ timeout: 30_000 });
  const expected = mode.characters;
  await page.waitForFunction(
    ({ selector, expected }) => (document.querySelector(selector)?.textContent?.length ?? 0) >= expected,
    { selector: mode.surface, expected },
  );
  return surface;
}

// Bursts of keys separated by pauses longer than the quiet period; the writes are counted at the store.
async function countWrites(page, surface) {
  await mode.caret(surface).click();
  await page.keyboard.press('End');
  await page.waitForTimeout(quietMs + 800);
  const bursts = 3;
  const before = await page.evaluate(() => window.__payloadWrites.length);
  const started = await page.evaluate(() => performance.now());
  for (let burst = 0; burst < bursts; burst++) {
    for (let i = 0; i < 25; i++) {
      await page.keyboard.type('xyz'[i % 3]);
      await page.waitForTimeout(keyGapMs);
    }
    await page.waitForTimeout(quietMs + 800);
  }
  const writes = await page.evaluate((started) => window.__payloadWrites.filter((time) => time >= started).length, started);
  const total = await page.evaluate(() => window.__payloadWrites.length);
  return { bursts, keysPerBurst: 25, writes, writesCounted: total - before };
}

// The nearest-rank median, as the p95 beside it.
const median = (list) => percentile(list, 50);

await runOnDashboard(
  { name: 'typing-bench', dir: values.site, json: values.json, launchOptions: { init: recordPayloadWrites } },
  async ({ page, context, site }) => {
    const documentHtml = mode.document(mode.characters);
    // One notebook whose selected note holds one item of the mode's type with the long document.
    const { payloadId } = await storeOneItem(page, { notebook: 'Typing', note: 'Long item', type: mode.contentType, data: documentHtml });
    const editor = { handling: [], frame: [] };
    const floor = { handling: [], frame: [] };
    const perRun = [];
    for (let run = 0; run < runs; run++) {
      await putPayload(page, payloadId, documentHtml);
      const surface = await openItem(page, site.url);
      const characters = await surface.evaluate((element) => element.textContent.length);
      if (characters < mode.characters) throw new Error(`the item shows ${characters} characters, not ${mode.characters}`);
      await addFloorEditable(page);

      await armKeyTimes(page, mode.surface, 'editor');
      await armKeyTimes(page, '#benchFloor', 'floor');
      const { editor: editorKeys, floor: floorKeys } = await typeAlternating(page, surface, keys);

      for (const [target, samples] of [[editor, editorKeys], [floor, floorKeys]]) {
        if (samples.length !== keys) throw new Error(`${samples.length} of ${keys} keys were seen`);
        target.handling.push(...samples.map((sample) => sample.handling));
        target.frame.push(...samples.map((sample) => sample.frame));
      }
      perRun.push({ frameP95: percentile(editorKeys.map((s) => s.frame), 95), floorFrameP95: percentile(floorKeys.map((s) => s.frame), 95) });
    }
    await putPayload(page, payloadId, documentHtml);
    const surface = await openItem(page, site.url);
    const writes = await countWrites(page, surface);

    return {
      mode: modeName,
      runs,
      keysPerRun: keys,
      characters: mode.characters,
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
    console.log(`Typing into a ${modeName} item of ${mode.characters} characters, Chromium ${report.chromium}, ${runs} runs of ${keys} keys`);
    console.log(`  handling (key event to editor updated)   editor p50 ${f(report.editor.handlingP50)}, p95 ${f(report.editor.handlingP95)}; floor p50 ${f(report.floor.handlingP50)}, p95 ${f(report.floor.handlingP95)}`);
    console.log(`  key event to next frame                 editor p50 ${f(report.editor.frameP50)}, p95 ${f(report.editor.frameP95)}; floor p50 ${f(report.floor.frameP50)}, p95 ${f(report.floor.frameP95)}`);
    console.log(
      `  goal: p95 key to next frame under ${frameGoalMs} ms: ${report.editor.frameP95 < frameGoalMs ? 'met' : 'MISSED'}; ` +
        `${report.editor.frameP95 <= report.floor.frameP95 + 1 ? 'at' : 'ABOVE'} the floor's p95 ` +
        `(median of the per-run p95: editor ${f(report.medianRunFrameP95)}, floor ${f(report.medianRunFloorFrameP95)})`,
    );
    console.log(
      `  payload writes: ${writes.writes} for ${writes.bursts} bursts of ${writes.keysPerBurst} keys with pauses over ${quietMs} ms ` +
        `(goal: one per quiet period) ${writes.writes === writes.bursts ? 'met' : 'MISSED'}`,
    );
  },
);
