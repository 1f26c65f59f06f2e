#!/usr/bin/env node
// The recycle bin of a notebook with many notes in it, in Chromium, as a person uses it: the time from
// the click on "Recycle Bin" in the notebook menu to the frame that paints the bin's rows, against the
// raw IndexedDB read of the same notes measured in the same run; and emptying the bin, from the click
// on "Yes" to "This recycle bin is empty." on screen, with the number of IndexedDB requests it made.
// The bin holds `--notes` notes (default 1,000): every tenth a sub-note of an earlier one, each with one
// text item and its payload. Every run refills the bin and reloads the page. Reports medians.
//
// usage: node bench/interface/run-trash-bench.mjs --site DIR [--runs N] [--notes N] [--json FILE]
//   DIR: the built interface (npm run build -- --outDir DIR). Exits non-zero only when a figure could
//   not be measured.
import { mkdtemp, readFile, readdir, rm, writeFile } from 'node:fs/promises';
import { createServer } from 'node:http';
import { tmpdir } from 'node:os';
import { extname, join, relative, sep } from 'node:path';
import { parseArgs } from 'node:util';
import { chromium } from 'playwright-core';

const openGoalMs = 300;

const chromiumPath = process.env.TARNWICK_CHROMIUM ?? '/usr/bin/chromium';
const chromiumFlags = [
  '--no-sandbox',
  '--disable-gpu',
  '--disable-background-networking',
  '--disable-component-update',
  '--disable-sync',
  '--no-first-run',
  '--disable-quic',
];
const contentTypes = {
  '.html': 'text/html',
  '.js': 'text/javascript',
  '.css': 'text/css',
  '.json': 'application/json',
  '.svg': 'image/svg+xml',
  '.png': 'image/png',
  '.jpg': 'image/jpeg',
  '.ttf': 'font/ttf',
};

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

async function serve(dir) {
  const files = new Map();
  for (const entry of await readdir(dir, { recursive: true, withFileTypes: true })) {
    if (!entry.isFile()) continue;
    const path = join(entry.parentPath, entry.name);
    files.set('/' + relative(dir, path).split(sep).join('/'), await readFile(path));
  }
  if (!files.has('/index.html')) throw new Error(`${dir} holds no index.html: is it a built interface?`);
  const server = createServer((request, response) => {
    const path = new URL(request.url ?? '/', 'http://site').pathname;
    const key = files.has(path) ? path : '/index.html';
    response.writeHead(200, { 'Content-Type': contentTypes[extname(key)] ?? 'application/octet-stream' });
    response.end(files.get(key));
  });
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  return { url: `http://127.0.0.1:${server.address().port}`, close: () => new Promise((r) => server.close(r)) };
}

// The stand-in for the native host's commands, as the end-to-end suites install it; the first-start
// dialogs count as answered. Every IndexedDB request the page makes is counted in __storeOps.
async function launch(profile) {
  const context = await chromium.launchPersistentContext(profile, {
    executablePath: chromiumPath,
    headless: true,
    args: chromiumFlags,
    viewport: { width: 1300, height: 750 },
  });
  const answers = { app_version: '1.0.2', get_wp_version: '1.0.2' };
  await context.exposeBinding('__tarnwickTestHost', (_source, message) =>
    message.command in answers ? { ok: true, value: answers[message.command] } : { ok: false, error: 'unknown command' },
  );
  await context.addInitScript(() => {
    window.webkit = {
      messageHandlers: {
        tarnwick: {
          async postMessage(message) {
            const reply = await window.__tarnwickTestHost(message);
            if (!reply.ok) throw new Error(reply.error);
            return reply.value;
          },
        },
      },
    };
    localStorage.setItem('languageSelected', 'true');
    localStorage.setItem('accepttedTerms', 'true');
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
  });
  return context;
}

// Stores the notebook "Bin" (once) and fills its bin through raw IndexedDB; ids are random, so the
// store's order (by id) has nothing to do with the chains.
async function fillBin(page, count) {
  return page.evaluate(async (count) => {
    const db = await new Promise((resolve, reject) => {
      const request = indexedDB.open('TarnwicksDBcloud');
      request.onsuccess = () => resolve(request.result);
      request.onerror = () => reject(request.error);
    });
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
    db.close();
    return { notebookId: notebook.id, notes: notes.length, subNotes: notes.filter((note) => note.child_of !== '').length };
  }, count);
}

// The raw read: the same notes through the same index, on a connection opened beforehand.
async function measureFloor(page, notebookId) {
  return page.evaluate(async (id) => {
    const db = await new Promise((resolve, reject) => {
      const request = indexedDB.open('TarnwicksDBcloud');
      request.onsuccess = () => resolve(request.result);
      request.onerror = () => reject(request.error);
    });
    const start = performance.now();
    const found = await new Promise((resolve, reject) => {
      const read = db.transaction('notes').objectStore('notes').index('[notebook_id+status]').getAll(IDBKeyRange.only([id, 'deleted']));
      read.onsuccess = () => resolve(read.result.length);
      read.onerror = () => reject(read.error);
    });
    const ms = performance.now() - start;
    db.close();
    return { ms, found };
  }, notebookId);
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
  await page.locator('#dialogEmptyTrash .trash_yes').click();
  return page.evaluate(() => window.__benchResult);
}

const median = (list) => {
  const sorted = [...list].sort((a, b) => a - b);
  const middle = Math.floor(sorted.length / 2);
  return sorted.length % 2 ? sorted[middle] : (sorted[middle - 1] + sorted[middle]) / 2;
};

const site = await serve(values.site);
const profile = await mkdtemp(join(tmpdir(), 'tarnwick-trash-bench-'));
let failed = false;
let report;
try {
  const context = await launch(profile);
  try {
    const page = context.pages()[0] ?? (await context.newPage());
    await page.goto(site.url);
    await page.locator('#notebooks_list').waitFor({ timeout: 60_000 });
    const open = [];
    const floor = [];
    const empty = [];
    let data;
    let emptyOps;
    for (let run = 0; run < runs; run++) {
      data = await fillBin(page, noteCount);
      await openNotebook(page, site.url);
      const before = await measureFloor(page, data.notebookId);
      const opened = await measureOpen(page);
      const after = await measureFloor(page, data.notebookId);
      for (const raw of [before, after]) {
        if (raw.found !== data.notes) throw new Error(`the raw read found ${raw.found} notes, not ${data.notes}`);
      }
      floor.push((before.ms + after.ms) / 2);
      open.push(opened.ms);
      const emptied = await measureEmpty(page);
      empty.push(emptied.ms);
      emptyOps = { reads: emptied.reads, writes: emptied.writes };
      const left = await measureFloor(page, data.notebookId);
      if (left.found !== 0) throw new Error(`${left.found} notes were left in the bin`);
    }
    report = {
      runs,
      chromium: context.browser()?.version() ?? 'unknown',
      bin: data,
      openMs: median(open),
      floorMs: median(floor),
      ratio: median(open) / median(floor),
      emptyMs: median(empty),
      emptyStoreRequests: emptyOps,
      openRuns: open.map((v) => Math.round(v)),
      floorRuns: floor.map((v) => Math.round(v * 10) / 10),
      emptyRuns: empty.map((v) => Math.round(v)),
    };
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
    console.log(`  runs: open ${report.openRuns.join(' ')}; floor ${report.floorRuns.join(' ')}; empty ${report.emptyRuns.join(' ')}`);
  } finally {
    await context.close();
  }
} catch (error) {
  console.error(`run-trash-bench: ${error instanceof Error ? error.stack : error}`);
  failed = true;
} finally {
  await site.close();
  await rm(profile, { recursive: true, force: true });
}
if (values.json && report) await writeFile(values.json, JSON.stringify(report, null, 2));
process.exit(failed ? 1 : 0);
