#!/usr/bin/env node
// Opening a large notebook in Chromium, as a person does it: a click on the notebook's row on the
// dashboard until the tree's rows are painted, against the raw IndexedDB read of the same notes
// measured in the same run (an index getAll on an open connection, on the same page just before and
// just after the opening).
// The notebook holds `--notes` notes (default 10,000) in trees up to six levels deep, a tenth of them
// expanded, and a first top-level note with 500 collapsed sub-notes; the second figure is the time
// from a click on that note's expander to the frame that shows its sub-notes. Every run reloads the
// page. Reports medians.
//
// usage: node bench/interface/run-notebook-bench.mjs --site DIR [--runs N] [--notes N] [--json FILE]
//   DIR: the built interface (npm run build -- --outDir DIR). Exits non-zero only when a figure could
//   not be measured.
import { parseArgs } from 'node:util';
import { inDatabase, median, runOnDashboard, timeNotesRead } from './support.mjs';

const openGoal = 1.5;
const expandGoalMs = 50;
const wideChildren = 500;

const { values } = parseArgs({
  options: {
    site: { type: 'string' },
    runs: { type: 'string', default: '9' },
    notes: { type: 'string', default: '10000' },
    json: { type: 'string' },
  },
});
const runs = Number.parseInt(values.runs, 10);
const noteCount = Number.parseInt(values.notes, 10);
if (!values.site || !(runs >= 7) || !(noteCount > wideChildren + 1)) {
  console.error(`usage: run-notebook-bench.mjs --site DIR [--runs N >= 7] [--notes N > ${wideChildren + 1}] [--json FILE]`);
  process.exit(2);
}

// Stores two notebooks through raw IndexedDB: "Big" with the generated tree and "Small" with one note.
// Ids are random, so the store's order (by id) has nothing to do with the chains.
async function fillDatabase(page, count) {
  return inDatabase(
    page,
    async (db, { count, wideChildren }) => {
      let seed = 12345;
      const random = () => ((seed = (seed * 1103515245 + 12345) % 2147483648) / 2147483648);
      const now = Date.now();
      const settings = { bold: false, strike: false, color: 'none', font_color: 'none' };
      const big = { id: crypto.randomUUID(), name: 'Big', timestamp: now, version: 1, selected_note: null, selected_register: 1, sibling_of: '', status: '' };
      const small = { ...big, id: crypto.randomUUID(), name: 'Small', timestamp: now + 1, sibling_of: big.id };
      const notes = [];
      const lastChild = new Map();
      const depthOf = new Map();
      const add = (parent, fields = {}) => {
        const note = {
          id: crypto.randomUUID(), name: `Note ${notes.length}`, timestamp: now + notes.length, notebook_id: big.id,
          child_of: parent, sibling_of: lastChild.get(parent) ?? '', status: '', selected: true, show_children: false,
          settings, ...fields,
        };
        lastChild.set(parent, note.id);
        depthOf.set(note.id, parent === '' ? 0 : depthOf.get(parent) + 1);
        notes.push(note);
        return note;
      };
      const wide = add('', { name: 'Wide' });
      for (let i = 0; i < wideChildren; i++) add(wide.id);
      const parents = [];
      while (notes.length < count) {
        const parent = parents.length === 0 || random() < 0.1 ? '' : parents[Math.floor(random() * parents.length)];
        const note = add(parent, random() < 0.1 ? { showChildren: true } : {});
        if (depthOf.get(note.id) < 5) parents.push(note.id);
      }
      await new Promise((resolve, reject) => {
        const tx = db.transaction(['notebooks', 'notes', 'contents'], 'readwrite');
        tx.objectStore('notebooks').put(big);
        tx.objectStore('notebooks').put(small);
        tx.objectStore('notes').put({ ...notes[1], id: crypto.randomUUID(), notebook_id: small.id, child_of: '', sibling_of: '' });
        for (const note of notes) tx.objectStore('notes').put(note);
        tx.oncomplete = resolve;
        tx.onerror = () => reject(tx.error);
      });
      const expanded = notes.filter((note) => note.showChildren === true).length;
      const maxDepth = Math.max(...depthOf.values());
      return { notebookId: big.id, wideId: wide.id, notes: notes.length, expanded, maxDepth, topLevel: notes.filter((n) => n.child_of === '').length };
    },
    { count, wideChildren },
  );
}

async function loadDashboard(page, url) {
  await page.goto(url);
  await page.locator('#notebooks_list .notebook_name', { hasText: 'Big' }).waitFor({ timeout: 60_000 });
}

// Arms the page to note the time of the next click and the first frame after `selector` matches at
// least `atLeast` elements; resolves with the milliseconds between them.
async function armClickToFrame(page, selector, atLeast) {
  await page.evaluate(
    ({ selector, atLeast }) => {
      window.__benchResult = new Promise((resolve) => {
        let clicked;
        document.addEventListener('click', () => (clicked ??= performance.now()), { capture: true, once: true });
        const check = () => {
          if (clicked === undefined || document.querySelectorAll(selector).length < atLeast) return false;
          observer.disconnect();
          // The rows are in the document: the next frame paints them.
          requestAnimationFrame(() => setTimeout(() => resolve(performance.now() - clicked), 0));
          return true;
        };
        const observer = new MutationObserver(check);
        observer.observe(document.body, { childList: true, subtree: true });
      });
    },
    { selector, atLeast },
  );
}

async function measureOpen(page) {
  await armClickToFrame(page, '#treePane .note_row', 10);
  await page.locator('#notebooks_list .notebook_name', { hasText: 'Big' }).click();
  return page.evaluate(() => window.__benchResult);
}

async function measureExpand(page, wideId) {
  const wideRow = page.locator(`#treePane .note_row[data-note-id="${wideId}"]`);
  await wideRow.waitFor();
  await armClickToFrame(page, `#treePane .note_row[data-child-of="${wideId}"]`, 1);
  await wideRow.locator('.expander').click();
  const ms = await page.evaluate(() => window.__benchResult);
  // Collapse again and wait for the write, so that the next run opens the same tree.
  await wideRow.locator('.expander').click();
  const collapsed = (db, id) =>
    new Promise((resolve) => {
      const read = db.transaction('notes').objectStore('notes').get(id);
      read.onsuccess = () => resolve(read.result.showChildren === false);
    });
  while (!(await inDatabase(page, collapsed, wideId))) await new Promise((resolve) => setTimeout(resolve, 100));
  return ms;
}

await runOnDashboard(
  { name: 'notebook-bench', dir: values.site, json: values.json },
  async ({ page, context, site }) => {
    const data = await fillDatabase(page, noteCount);
    const open = [];
    const floor = [];
    const expand = [];
    const ratios = [];
    for (let run = 0; run < runs; run++) {
      // The raw read just before and just after the opening, on the same page: load that comes and
      // goes on the machine hits the floor and the opening alike.
      await loadDashboard(page, site.url);
      const before = await timeNotesRead(page, data.notebookId, '');
      const opened = await measureOpen(page);
      const after = await timeNotesRead(page, data.notebookId, '');
      for (const raw of [before, after]) {
        if (raw.found !== data.notes) throw new Error(`the raw read found ${raw.found} notes, not ${data.notes}`);
      }
      const rawMs = (before.ms + after.ms) / 2;
      floor.push(rawMs);
      open.push(opened);
      ratios.push(opened / rawMs);
      expand.push(await measureExpand(page, data.wideId));
    }
    return {
      runs,
      chromium: context.browser()?.version() ?? 'unknown',
      notebook: data,
      openMs: median(open),
      floorMs: median(floor),
      ratio: median(open) / median(floor),
      medianRunRatio: median(ratios),
      expandMs: median(expand),
      openRuns: open.map((v) => Math.round(v)),
      floorRuns: floor.map((v) => Math.round(v)),
      expandRuns: expand.map((v) => Math.round(v * 10) / 10),
    };
  },
  (report) => {
    const data = report.notebook;
    console.log(
      `Notebook of ${data.notes} notes (${data.topLevel} top-level, ${data.expanded} expanded, depth up to ${data.maxDepth + 1} levels), ` +
        `Chromium ${report.chromium}, medians of ${runs} runs`,
    );
    console.log(`  click on the notebook to its tree painted  ${report.openMs.toFixed(1)} ms`);
    console.log(`  raw IndexedDB read of the same notes       ${report.floorMs.toFixed(1)} ms`);
    console.log(
      `  ratio ${report.ratio.toFixed(2)}x (goal: at most ${openGoal}x) ${report.ratio <= openGoal ? 'met' : 'MISSED'}; ` +
        `median of the per-run ratios ${report.medianRunRatio.toFixed(2)}x`,
    );
    console.log(
      `  expanding a note with ${wideChildren} sub-notes, click to frame  ${report.expandMs.toFixed(1)} ms ` +
        `(goal: under ${expandGoalMs} ms) ${report.expandMs < expandGoalMs ? 'met' : 'MISSED'}`,
    );
    console.log(`  runs: open ${report.openRuns.join(' ')}; floor ${report.floorRuns.join(' ')}; expand ${report.expandRuns.join(' ')}`);
  },
);
