#!/usr/bin/env node
// The recycle bin of a notebook with many notes in it, in Chromium, as a person uses it: the time from
// the click on "Recycle Bin" in the notebook menu to the frame that paints the bin's rows, against the
// raw IndexedDB read of the same notes measured in the same run; and emptying the bin, from the click
// on "Yes" to "This recycle bin is empty." on screen, with the number of IndexedDB requests it made and
// the longest gap between animation frames meanwhile, against the floor of the same records deleted
// through raw IndexedDB (their keys read through the same indexes, deleted in one transaction).
// The bin holds `--notes` notes (default 1,000): every tenth a sub-note of an earlier one, each with one
// text item and its payload. Every run refills the bin and reloads the page. Reports medians.
//
// usage: node bench/interface/run-trash-bench.mjs --site DIR [--runs N] [--notes N] [--json FILE]
//   DIR: the built interface (npm run build -- --outDir DIR). Exits non-zero only when a figure could
//   not be measured.
import { parseArgs } from 'node:util';
import { inDatabase, median, runOnDashboard, timeNotesRead } from './support.mjs';

const openGoalMs = 300;

const { values } = parseArgs({
  options: {
    site: { type: 'string' },
    runs: { type: 'string', default: '7' },
    notes: { type: 'string', default: '1000' },
    json: { type: 'string' },
  },
});
const runs = Number.parseInt(values.runs, 10);
const noteCount = Number.parseInt(values.notes, 10);
if (!values.site || !(runs >= 5) || !(noteCount >= 20)) {
  console.error('usage: run-trash-bench.mjs --site DIR [--runs N >= 5] [--notes N >= 20] [--json FILE]');
  process.exit(2);
}

// Runs in every page (an init script): every IndexedDB request the page makes is counted in __storeOps.
function countStoreRequests() {
  window.__storeOps = { reads: 0, writes: 0 };
  const count = (prototype, names, kind) => {
    for (const name of names) {
      const original = prototype[name];
      if (typeof original !== 'function') continue;
      prototype[name] = function (...args) {
        window.__storeOps[kind]++;
        return original.apply(this, args);
      };
    }
  };
  count(IDBObjectStore.prototype, ['get', 'getAll', 'getAllKeys', 'getKey', 'count', 'openCursor', 'openKeyCursor'], 'reads');
  count(IDBIndex.prototype, ['get', 'getAll', 'getAllKeys', 'getKey', 'count', 'openCursor', 'openKeyCursor'], 'reads');
  count(IDBObjectStore.prototype, ['put', 'add', 'delete', 'clear'], 'writes');
  // While armed, the gaps between animation frames, for the longest frame of an operation.
  window.__frameGaps = { armed: false, longest: 0 };
  let last;
  const tick = (now) => {
    const gaps = window.__frameGaps;
    if (gaps.armed && last !== undefined) gaps.longest = Math.max(gaps.longest, now - last);
    last = now;
    requestAnimationFrame(tick);
  };
  requestAnimationFrame(tick);
}

// The floor of emptying: the bin's notes, their contents and the contents' payloads found through the
// indexes the program reads them by and deleted by key, in one raw IndexedDB transaction.
function timeRawDelete(page, notebookId) {
  return inDatabase(
    page,
    async (db, notebookId) => {
      const start = performance.now();
      const asPromise = (request) => new Promise((resolve, reject) => ((request.onsuccess = () => resolve(request.result)), (request.onerror = () => reject(request.error))));
      const tx = db.transaction(['notes', 'contents', 'contents_data'], 'readwrite');
      const done = new Promise((resolve, reject) => ((tx.oncomplete = resolve), (tx.onerror = () => reject(tx.error))));
      const notes = tx.objectStore('notes');
      const contents = tx.objectStore('contents');
      const payloads = tx.objectStore('contents_data');
      const noteIds = await asPromise(notes.index('[notebook_id+status]').getAllKeys(IDBKeyRange.only([notebookId, 'deleted'])));
      const contentIds = (
        await Promise.all(noteIds.map((id) => asPromise(contents.index('[note_id+status+type]').getAllKeys(IDBKeyRange.bound([id, ''], [id, '', []])))))
      ).flat();
      const payloadIds = (
        await Promise.all(contentIds.map((id) => asPromise(payloads.index('[content_id+type]').getAllKeys(IDBKeyRange.bound([id], [id, []])))))
      ).flat();
      for (const id of noteIds) notes.delete(id);
      for (const id of contentIds) contents.delete(id);
      for (const id of payloadIds) payloads.delete(id);
      await done;
      return { ms: performance.now() - start, records: noteIds.length + contentIds.length + payloadIds.length };
    },
    notebookId,
  );
}

// Stores the notebook "Bin" (once) and fills its bin through raw IndexedDB; ids are random, so the
// store's order (by id) has nothing to do with the chains.
async function fillBin(page, count) {
  return inDatabase(page, async (db, count) => {
    const now = Date.now();
    const notebook = { id: 'bench-bin', name: 'Bin', timestamp: now, version: 1, selected_note: null, selected_register: 1, sibling_of: '', status: '' };
    const settings = { bold: false, strike: false, color: 'none', font_color: 'none' };
    const notes = [];
    const lastChild = new Map();
    for (let i = 0; i < count; i++) {
      const parent = i % 10 === 9 ? notes[Math.floor(i / 2)].id : '';
      const note = {
        id: crypto.randomUUID(), name: `Binned ${i}`, timestamp: now + i, notebook_id: notebook.id, child_of: parent,
        sibling_of: lastChild.get(parent) ?? '', status: 'deleted', timestamp_deleted: now, selected: true, show_children: false, settings,
      };
      lastChild.set(parent, note.id);
      notes.push(note);
    }
    await new Promise((resolve, reject) => {
      const tx = db.transaction(['notebooks', 'notes', 'contents', 'contents_data'], 'readwrite');
      tx.objectStore('notebooks').put(notebook);
      for (const note of notes) {
        const content = { id: crypto.randomUUID(), timestamp: now, note_id: note.id, sibling_of: '', status: '', type: 'text', data: '', selected: false, show_content: true, files: [] };
        tx.objectStore('notes').put(note);
        tx.objectStore('contents').put(content);
        tx.objectStore('contents_data').put({ id: crypto.randomUUID(), content_id: content.id, type: '', timestamp: now, data: `<p>${note.name}</p>`, my_id: 'bench' });
      }
      tx.oncomplete = resolve;
      tx.onerror = () => reject(tx.error);
    });
    return { notebookId: notebook.id, notes: notes.length, subNotes: notes.filter((note) => note.child_of !== '').length };
  }, count);
}

// Arms the page to note the time of the next click and the first frame after `ready()` holds; resolves
// with the milliseconds between them and the IndexedDB requests made in between.
async function armClickToFrame(page, selector, atLeast, text) {
  await page.evaluate(
    ({ selector, atLeast, text }) => {
      window.__benchResult = new Promise((resolve) => {
        let clicked;
        let opsAtClick;
        document.addEventListener(
          'click',
          () => {
            clicked ??= performance.now();
            opsAtClick ??= { ...window.__storeOps };
          },
          { capture: true, once: true },
        );
        const ready = () => {
          const found = document.querySelectorAll(selector);
          return found.length >= atLeast && (text === undefined || found[0].textContent.trim() === text);
        };
        const check = () => {
          if (clicked === undefined || !ready()) return;
          observer.disconnect();
          requestAnimationFrame(() =>
            setTimeout(() => {
              const ops = window.__storeOps;
              resolve({ ms: performance.now() - clicked, reads: ops.reads - opsAtClick.reads, writes: ops.writes - opsAtClick.writes });
            }, 0),
          );
        };
        const observer = new MutationObserver(check);
        observer.observe(document.body, { childList: true, subtree: true, characterData: true });
      });
    },
    { selector, atLeast, text },
  );
}

async function openNotebook(page, url) {
  await page.goto(url);
  await page.locator('#notebooks_list .notebook_name', { hasText: 'Bin' }).click({ timeout: 60_000 });
  await page.locator('#treePane').waitFor();
}

async function measureOpen(page) {
  await page.locator('#notebookMenuButton').click();
  await armClickToFrame(page, '#trashTreePane .note_row', 10);
  await page.locator('#recycleBinRow').click();
  return page.evaluate(() => window.__benchResult);
}

async function measureEmpty(page) {
  await page.locator('#trashMenuButton').click();
  await page.locator('#emptyBinRow').click();
  await armClickToFrame(page, '#binIsEmpty', 1, 'This recycle bin is empty.');
  await page.evaluate(() => Object.assign(window.__frameGaps, { armed: true, longest: 0 }));
  await page.locator('#dialogEmptyTrash .trash_yes').click();
  const result = await page.evaluate(() => window.__benchResult);
  const longestFrame = await page.evaluate(() => Object.assign(window.__frameGaps, { armed: false }).longest);
  return { ...result, longestFrame };
}

await runOnDashboard(
  { name: 'trash-bench', dir: values.site, json: values.json, launchOptions: { init: countStoreRequests } },
  async ({ page, context, site }) => {
    const open = [];
    const floor = [];
    const empty = [];
    const emptyFloor = [];
    const longestFrames = [];
    let data;
    let emptyOps;
    for (let run = 0; run < runs; run++) {
      data = await fillBin(page, noteCount);
      const rawDelete = await timeRawDelete(page, data.notebookId);
      if (rawDelete.records !== noteCount * 3) throw new Error(`the raw delete found ${rawDelete.records} records, not ${noteCount * 3}`);
      emptyFloor.push(rawDelete.ms);
      data = await fillBin(page, noteCount);
      await openNotebook(page, site.url);
      const before = await timeNotesRead(page, data.notebookId, 'deleted');
      const opened = await measureOpen(page);
      const after = await timeNotesRead(page, data.notebookId, 'deleted');
      for (const raw of [before, after]) {
        if (raw.found !== data.notes) throw new Error(`the raw read found ${raw.found} notes, not ${data.notes}`);
      }
      floor.push((before.ms + after.ms) / 2);
      open.push(opened.ms);
      const emptied = await measureEmpty(page);
      empty.push(emptied.ms);
      longestFrames.push(emptied.longestFrame);
      emptyOps = { reads: emptied.reads, writes: emptied.writes };
      const left = await timeNotesRead(page, data.notebookId, 'deleted');
      if (left.found !== 0) throw new Error(`${left.found} notes were left in the bin`);
    }
    return {
      runs,
      chromium: context.browser()?.version() ?? 'unknown',
      bin: data,
      openMs: median(open),
      floorMs: median(floor),
      ratio: median(open) / median(floor),
      emptyMs: median(empty),
      emptyFloorMs: median(emptyFloor),
      emptyRatio: median(empty) / median(emptyFloor),
      longestFrameMs: median(longestFrames),
      emptyStoreRequests: emptyOps,
      openRuns: open.map((v) => Math.round(v)),
      floorRuns: floor.map((v) => Math.round(v * 10) / 10),
      emptyRuns: empty.map((v) => Math.round(v)),
      emptyFloorRuns: emptyFloor.map((v) => Math.round(v)),
      longestFrameRuns: longestFrames.map((v) => Math.round(v)),
    };
  },
  (report) => {
    const data = report.bin;
    const emptyOps = report.emptyStoreRequests;
    console.log(`Recycle bin of ${data.notes} notes (${data.subNotes} sub-notes), Chromium ${report.chromium}, medians of ${runs} runs`);
    console.log(
      `  click on "Recycle Bin" to the bin's rows painted  ${report.openMs.toFixed(1)} ms ` +
        `(goal: under ${openGoalMs} ms) ${report.openMs < openGoalMs ? 'met' : 'MISSED'}`,
    );
    console.log(`  raw IndexedDB read of the same notes              ${report.floorMs.toFixed(1)} ms (ratio ${report.ratio.toFixed(1)}x)`);
    console.log(
      `  emptying the bin, "Yes" to the empty bin shown    ${report.emptyMs.toFixed(1)} ms, ` +
        `${emptyOps.reads} read and ${emptyOps.writes} write requests to IndexedDB`,
    );
    console.log(`  raw IndexedDB delete of the same records          ${report.emptyFloorMs.toFixed(1)} ms (ratio ${report.emptyRatio.toFixed(1)}x)`);
    console.log(`  longest frame while emptying                      ${report.longestFrameMs.toFixed(1)} ms (goal: at most 100 ms)`);
    console.log(
      `  runs: open ${report.openRuns.join(' ')}; floor ${report.floorRuns.join(' ')}; empty ${report.emptyRuns.join(' ')}; ` +
        `raw delete ${report.emptyFloorRuns.join(' ')}; longest frame ${report.longestFrameRuns.join(' ')}`,
    );
  },
);
