#!/usr/bin/env node
// The dashboard's notebook list with 1,000 notebooks in Chromium: the time from the last write of the
// store to the ordered list on screen. The writes come from a second page of the same origin through
// Dexie, as records from another device or another window reach the dashboard's live query. Three
// cases per run: 1,000 notebooks arrive at once (their chain order differs from their creation order),
// one notebook is appended, and one notebook is moved to the top with the three writes of a move in
// one transaction, as a synchronisation batch delivers them. (Three separate writes that span more than
// the quiet period get ordered, and repaired, halfway: that is the list's rule for changes from
// elsewhere, and the order then shown is consistent but not the moved one.)
// "On screen" is the first animation frame after the rows show the expected order. Times are read
// from the wall clock in both pages (to the millisecond): each page's own high-resolution clock
// starts at its creation and drifts away from the others' on this machine.
//
// The floor, measured in the same run on the same writes: a bare page of the same origin that follows
// the same query with Dexie's live query and draws one row per result item, unordered, at once.
// The list waits for its quiet period (100 ms) after the first result before it orders; the figures
// are given with it, and the work beyond it is the figure less 100 ms.
//
// usage: node bench/interface/run-dashboard-bench.mjs --site DIR [--runs N] [--notebooks N] [--json FILE]
//   DIR: the built interface (npm run build -- --outDir DIR).
import { mkdtemp, readFile, rm } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { parseArgs } from 'node:util';
import { launch, median, serve, writeReport } from './support.mjs';

const root = join(dirname(fileURLToPath(import.meta.url)), '..', '..');

const { values } = parseArgs({
  options: {
    site: { type: 'string' },
    runs: { type: 'string', default: '9' },
    notebooks: { type: 'string', default: '1000' },
    json: { type: 'string' },
  },
});
const runs = Number.parseInt(values.runs, 10);
const notebookCount = Number.parseInt(values.notebooks, 10);
if (!values.site || !(runs >= 1) || !(notebookCount >= 2)) {
  console.error('usage: run-dashboard-bench.mjs --site DIR [--runs N] [--notebooks N] [--json FILE]');
  process.exit(2);
}

// The writer: the same database through Dexie, whose writes reach the other pages' live queries.
const writerPage = `<!doctype html><meta charset="utf-8"><title>writer</title><script type="module">
  import Dexie from '/__dexie.mjs';
  const db = new Dexie('TarnwicksDBcloud');
  await db.open();
  const notebooks = db.table('notebooks');
  const now = () => Date.now();
  window.bench = {
    async clear() { await notebooks.clear(); return now(); },
    async load(records) { await notebooks.bulkAdd(records); return now(); },
    async add(record) { await notebooks.add(record); return now(); },
    async modify(writes) {
      await db.transaction('rw', notebooks, async () => {
        for (const [id, field, value] of writes) await notebooks.update(id, { [field]: value });
      });
      return now();
    },
  };
</script>`;

// The floor: the same query followed by a live query and drawn at once, in the store's order.
const floorPage = `<!doctype html><meta charset="utf-8"><title>floor</title><ul id="notebooks_list"></ul>
<script type="module">
  import Dexie, { liveQuery } from '/__dexie.mjs';
  const db = new Dexie('TarnwicksDBcloud');
  await db.open();
  const list = document.getElementById('notebooks_list');
  liveQuery(() => db.table('notebooks').where('status').equals('').sortBy('timestamp')).subscribe((result) => {
    const rows = document.createDocumentFragment();
    for (const notebook of result) {
      const row = document.createElement('li');
      row.dataset.id = notebook.id;
      row.dataset.siblingOf = notebook.sibling_of;
      row.textContent = notebook.name;
      rows.append(row);
    }
    list.replaceChildren(rows);
  });
  window.floorReady = true;
</script>`;

/**
 * Starts watching `page` for rows in the order `ids` (all of them, or with `ordered` false only their
 * number and the presence of the last id); `seen()` resolves with the epoch time of the first
 * animation frame after they showed.
 */
async function watchRows(page, ids, ordered) {
  await page.evaluate(
    ({ ids, ordered }) => {
      window.__seen = new Promise((resolve) => {
        const matches = () => {
          const rows = document.querySelectorAll('#notebooks_list > li');
          if (rows.length !== ids.length) return false;
          if (!ordered) return ids.length === 0 || document.querySelector(`#notebooks_list > li[data-id="${ids.at(-1)}"]`) !== null;
          for (let i = 0; i < rows.length; i++) if (rows[i].dataset.id !== ids[i]) return false;
          return true;
        };
        const done = () => requestAnimationFrame(() => resolve(Date.now()));
        if (matches()) return done();
        const observer = new MutationObserver(() => {
          if (!matches()) return;
          observer.disconnect();
          done();
        });
        observer.observe(document.body, { childList: true, subtree: true });
      });
    },
    { ids, ordered },
  );
  return async () => {
    const seen = await page.evaluate(
      (ids) =>
        Promise.race([
          window.__seen,
          new Promise((resolve) => setTimeout(resolve, 30_000)).then(() => {
            const rows = [...document.querySelectorAll('#notebooks_list > li')].map((row) => row.dataset.id);
            const differs = rows.findIndex((id, i) => id !== ids[i]);
            return { timedOut: true, shown: rows.length, expected: ids.length, firstDifference: differs };
          }),
        ]),
      ids,
    );
    if (typeof seen !== 'number') throw new Error(`the rows never showed as expected: ${JSON.stringify(seen)}`);
    return seen;
  };
}

// 1,000 notebooks created one after the other, chained in a shuffled order (as after many moves).
function makeNotebooks(count, seed) {
  let state = seed;
  const random = () => ((state = (state * 1103515245 + 12345) % 2147483648) / 2147483648);
  const created = Date.now();
  const records = Array.from({ length: count }, (_, i) => ({
    id: crypto.randomUUID(),
    name: `Notebook ${i}`,
    timestamp: created + i,
    version: 1,
    selected_note: null,
    selected_register: 1,
    sibling_of: '',
    status: '',
  }));
  const chain = [...records];
  for (let i = chain.length - 1; i > 0; i--) {
    const j = Math.floor(random() * (i + 1));
    [chain[i], chain[j]] = [chain[j], chain[i]];
  }
  chain.forEach((record, i) => (record.sibling_of = i === 0 ? '' : chain[i - 1].id));
  return { records, chain: chain.map((record) => record.id) };
}

/** One run of the three cases on `page` (the app or the floor); figures in ms from the last write. */
async function runCases(page, writer, run, ordered) {
  const figures = {};
  let seen = await watchRows(page, [], ordered);
  await writer.evaluate(() => window.bench.clear());
  await seen();

  const { records, chain } = makeNotebooks(notebookCount, run + 1);
  seen = await watchRows(page, ordered ? chain : records.map((record) => record.id), ordered);
  let wrote = await writer.evaluate((records) => window.bench.load(records), records);
  figures.load = (await seen()) - wrote;

  // Let the first ordering's write-back, if any, settle before the next case.
  await page.waitForTimeout(300);
  const extra = {
    id: crypto.randomUUID(),
    name: 'Appended',
    timestamp: Date.now() + notebookCount,
    version: 1,
    selected_note: null,
    selected_register: 1,
    sibling_of: chain.at(-1),
    status: '',
  };
  const appended = [...chain, extra.id];
  seen = await watchRows(page, ordered ? appended : [...records.map((record) => record.id), extra.id], ordered);
  wrote = await writer.evaluate((record) => window.bench.add(record), extra);
  figures.append = (await seen()) - wrote;

  if (ordered) {
    // Move the notebook in the middle to the top: the first one names it, the one below it takes its
    // link, it becomes first.
    await page.waitForTimeout(300);
    const middle = Math.floor(appended.length / 2);
    const moved = appended[middle];
    const writes = [
      [appended[0], 'sibling_of', moved],
      [appended[middle + 1], 'sibling_of', appended[middle - 1]],
      [moved, 'sibling_of', ''],
    ];
    seen = await watchRows(page, [moved, ...appended.filter((id) => id !== moved)], ordered);
    wrote = await writer.evaluate((writes) => window.bench.modify(writes), writes);
    figures.move = (await seen()) - wrote;
  }
  return figures;
}

const site = await serve(values.site, {
  '/__dexie.mjs': await readFile(join(root, 'node_modules/dexie/dist/dexie.mjs')),
  '/__writer.html': writerPage,
  '/__floor.html': floorPage,
});
const profile = await mkdtemp(join(tmpdir(), 'tarnwick-dashboard-bench-'));
let failed = false;
const results = { app: { load: [], append: [], move: [] }, floor: { load: [], append: [] } };
try {
  const context = await launch(profile);
  try {
    // The interface makes the database; then the writer opens it as it is.
    const app = context.pages()[0] ?? (await context.newPage());
    await app.goto(site.url);
    await app.locator('#notebooks_list').waitFor({ timeout: 60_000 });
    const writer = await context.newPage();
    await writer.goto(`${site.url}/__writer.html`);
    await writer.waitForFunction(() => window.bench);
    // The measured page is the one in front, as the dashboard is: pages behind get late frames.
    await app.bringToFront();

    for (let run = 0; run < runs; run++) {
      console.error(`dashboard run ${run + 1} of ${runs}`);
      const figures = await runCases(app, writer, run, true);
      for (const [name, value] of Object.entries(figures)) results.app[name].push(value);
    }
    // The floor on its own, so that the dashboard does not share the processor with it.
    await app.close();
    const floor = await context.newPage();
    await floor.goto(`${site.url}/__floor.html`);
    await floor.waitForFunction(() => window.floorReady);
    await floor.bringToFront();
    for (let run = 0; run < runs; run++) {
      console.error(`floor run ${run + 1} of ${runs}`);
      const figures = await runCases(floor, writer, run, false);
      for (const [name, value] of Object.entries(figures)) results.floor[name].push(value);
    }
  } finally {
    await context.close();
  }
  const line = (label, list, floor) => {
    const ratio = floor === undefined ? '' : `; floor ${median(floor).toFixed(0)} ms, ratio ${(median(list) / median(floor)).toFixed(2)}`;
    console.log(
      `${label.padEnd(34)} median ${median(list).toFixed(0).padStart(4)} ms (beyond the 100 ms quiet period ` +
        `${(median(list) - 100).toFixed(0)} ms)${ratio}; runs ${list.map((v) => Math.round(v)).join(' ')}`,
    );
  };
  console.log(`dashboard, ${notebookCount} notebooks, ${runs} runs; from the last write to the ordered list on screen:`);
  line(`${notebookCount} notebooks arrive`, results.app.load, results.floor.load);
  line('one notebook appended', results.app.append, results.floor.append);
  line('one notebook moved to the top', results.app.move);
} catch (error) {
  console.error(`run-dashboard-bench: ${error instanceof Error ? error.stack : error}`);
  failed = true;
} finally {
  await site.close();
  await rm(profile, { recursive: true, force: true });
}
if (values.json) {
  const summary = Object.fromEntries(
    Object.entries(results).map(([page, cases]) => [
      page,
      Object.fromEntries(Object.entries(cases).map(([name, list]) => [name, { medianMs: median(list), runs: list }])),
    ]),
  );
  await writeReport(values.json, { notebooks: notebookCount, runs, results: summary });
}
process.exit(failed ? 1 : 0);
