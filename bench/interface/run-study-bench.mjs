#!/usr/bin/env node
// The study list of a large notebook in Chromium: from a click on "review cards" in the notebook's
// menu to the frame that shows the counts (the summary holds "N / M cards selected"), and from a click
// on a top-level note's check box (ticking it with everything below it) to the frame that shows the
// new summary. The notebook holds `--notes` notes (default 2,000: 200 top-level, each with a collapsed
// sub-tree) and `--cards` flash cards (default 5,000) in tabs 1 to 3. Every run reloads the page.
// The floor, measured in the same run: the raw IndexedDB read of the same records (the notebook's notes
// through their index, the contents table in one read). Reports medians.
//
// usage: node bench/interface/run-study-bench.mjs --site DIR [--runs N] [--notes N] [--cards N] [--json FILE]
import { parseArgs } from 'node:util';
import { inDatabase, median, runOnDashboard } from './support.mjs';

// The floor: the notebook's notes and all contents read through raw IndexedDB, in milliseconds.
function timeRawRead(page, notebookId) {
  return inDatabase(
    page,
    async (db, notebookId) => {
      const start = performance.now();
      const read = (request) => new Promise((resolve, reject) => ((request.onsuccess = () => resolve(request.result)), (request.onerror = () => reject(request.error))));
      const tx = db.transaction(['notes', 'contents']);
      const [notes, contents] = await Promise.all([
        read(tx.objectStore('notes').index('[notebook_id+status]').getAll(IDBKeyRange.only([notebookId, '']))),
        read(tx.objectStore('contents').getAll()),
      ]);
      return { ms: performance.now() - start, records: notes.length + contents.length };
    },
    notebookId,
  );
}

const openGoalMs = 300;
const tickGoalMs = 50;

const { values } = parseArgs({
  options: {
    site: { type: 'string' },
    runs: { type: 'string', default: '9' },
    notes: { type: 'string', default: '2000' },
    cards: { type: 'string', default: '5000' },
    json: { type: 'string' },
  },
});
const runs = Number.parseInt(values.runs, 10);
const noteCount = Number.parseInt(values.notes, 10);
const cardCount = Number.parseInt(values.cards, 10);
if (!values.site || !(runs >= 3) || !(noteCount >= 20) || !(cardCount >= 1)) {
  console.error('usage: run-study-bench.mjs --site DIR [--runs N >= 3] [--notes N >= 20] [--cards N] [--json FILE]');
  process.exit(2);
}

async function fillDatabase(page, notes, cards) {
  return inDatabase(
    page,
    async (db, { notes, cards }) => {
      let seed = 4242;
      const random = () => (seed = (seed * 1103515245 + 12345) % 2147483648) / 2147483648;
      const now = Date.now();
      const settings = { bold: false, strike: false, color: 'none', font_color: 'none' };
      const notebook = { id: crypto.randomUUID(), name: 'Big', timestamp: now, version: 1, selected_note: null, selected_register: 1, sibling_of: '', status: '' };
      const list = [];
      const last = new Map();
      const add = (parent) => {
        const note = {
          id: crypto.randomUUID(), name: `Note ${list.length}`, timestamp: now + list.length, notebook_id: notebook.id,
          child_of: parent, sibling_of: last.get(parent) ?? '', status: '', selected: false, show_children: false,
          showChildren: false, settings,
        };
        last.set(parent, note.id);
        list.push(note);
        return note;
      };
      const top = [];
      const perTree = Math.floor(notes / 200);
      for (let t = 0; t < 200; t++) {
        const root = add('');
        top.push(root.id);
        const inTree = [root.id];
        for (let i = 1; i < perTree; i++) inTree.push(add(inTree[Math.floor(random() * inTree.length)]).id);
      }
      while (list.length < notes) add('');
      const contents = [];
      for (let i = 0; i < cards; i++) {
        const owner = list[Math.floor(random() * list.length)];
        contents.push({
          id: crypto.randomUUID(), timestamp: now, note_id: owner.id, sibling_of: '', status: '', type: 'flashcard',
          data: { q_text: true, q_code: false, q_img: false, q_sketch: false, a_text: true, a_code: false, a_img: false, a_sketch: false,
            register: 1 + Math.floor(random() * 3), answered_wright: 0, answered_wrong: 0 },
          selected: false, show_content: true, files: [],
        });
      }
      await new Promise((resolve, reject) => {
        const tx = db.transaction(['notebooks', 'notes', 'contents'], 'readwrite');
        tx.objectStore('notebooks').put(notebook);
        for (const note of list) tx.objectStore('notes').put(note);
        for (const content of contents) tx.objectStore('contents').put(content);
        tx.oncomplete = resolve;
        tx.onerror = () => reject(tx.error);
      });
      return { notebookId: notebook.id, firstTop: top[0], notes: list.length, cards: contents.length };
    },
    { notes, cards },
  );
}

// Notes the time of the next click and of the first frame after the summary's text passes `test`.
async function armClickToSummary(page, pattern) {
  await page.evaluate((source) => {
    const wanted = new RegExp(source);
    window.__benchResult = new Promise((resolve) => {
      let clicked;
      document.addEventListener('click', () => (clicked ??= performance.now()), { capture: true, once: true });
      const check = () => {
        const text = document.querySelector('#studySummary')?.textContent?.replace(/\s+/g, ' ').trim() ?? '';
        if (clicked === undefined || !wanted.test(text)) return;
        observer.disconnect();
        requestAnimationFrame(() => setTimeout(() => resolve({ ms: performance.now() - clicked, text }), 0));
      };
      const observer = new MutationObserver(check);
      observer.observe(document.body, { childList: true, subtree: true, characterData: true });
    });
  }, pattern);
}

async function untickAll(page) {
  await inDatabase(
    page,
    (db) =>
      new Promise((resolve, reject) => {
        const tx = db.transaction('notes', 'readwrite');
        const store = tx.objectStore('notes');
        store.openCursor().onsuccess = (event) => {
          const cursor = event.target.result;
          if (!cursor) return;
          if (cursor.value.selected) cursor.update({ ...cursor.value, selected: false });
          cursor.continue();
        };
        tx.oncomplete = resolve;
        tx.onerror = () => reject(tx.error);
      }),
  );
}

await runOnDashboard(
  { name: 'study-bench', dir: values.site, json: values.json },
  async ({ page, context, site }) => {
    const data = await fillDatabase(page, noteCount, cardCount);
    const open = [];
    const tick = [];
    const floor = [];
    for (let run = 0; run < runs; run++) {
      await untickAll(page);
      await page.goto(site.url);
      await page.locator('#notebooks_list .notebook_name', { hasText: 'Big' }).click();
      await page.locator('#notebookMenuButton').click();
      await armClickToSummary(page, '^0 / \\d+ cards selected$');
      await page.locator('#reviewCardsRow').click();
      open.push((await page.evaluate(() => window.__benchResult)).ms);
      floor.push((await timeRawRead(page, data.notebookId)).ms);
      const firstRow = page.locator(`#studyTree .note_row[data-note-id="${data.firstTop}"]`);
      await firstRow.waitFor();
      await armClickToSummary(page, '^[1-9]\\d* / \\d+ cards selected$');
      await firstRow.locator('.check').click();
      tick.push((await page.evaluate(() => window.__benchResult)).ms);
    }
    return {
      runs,
      chromium: context.browser()?.version() ?? 'unknown',
      notebook: data,
      openMs: median(open),
      floorMs: median(floor),
      openRatio: median(open) / median(floor),
      tickMs: median(tick),
      openRuns: open.map((v) => Math.round(v)),
      tickRuns: tick.map((v) => Math.round(v)),
      floorRuns: floor.map((v) => Math.round(v)),
    };
  },
  (report) => {
    const data = report.notebook;
    console.log(`Study list of ${data.notes} notes and ${data.cards} cards, Chromium ${report.chromium}, medians of ${runs} runs`);
    console.log(
      `  "review cards" to the counts shown  ${report.openMs.toFixed(1)} ms (goal: under ${openGoalMs} ms) ${report.openMs < openGoalMs ? 'met' : 'MISSED'}`,
    );
    console.log(
      `  tick of a note to the new summary   ${report.tickMs.toFixed(1)} ms (goal: under ${tickGoalMs} ms) ${report.tickMs < tickGoalMs ? 'met' : 'MISSED'}`,
    );
    console.log(`  raw IndexedDB read of the same records  ${report.floorMs.toFixed(1)} ms (ratio ${report.openRatio.toFixed(1)}x)`);
    console.log(`  runs: open ${report.openRuns.join(' ')}; tick ${report.tickRuns.join(' ')}; floor ${report.floorRuns.join(' ')}`);
  },
);
