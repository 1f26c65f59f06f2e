#!/usr/bin/env node
// Start-up of the interface in Chromium, from the navigation to `stateAppIsSetUp`, on a profile whose
// first-start dialogs are answered, with an empty database and with 10,000 notes stored (1,000 of them
// in recycle bins). Every run launches a new browser on the prepared profile, and "lastCleanupDate" is
// set to yesterday before each start, so the recycle bin's daily clean-up does its read every time.
// The floor, measured in the same runs and on the same profile, is a bare page that opens the same
// database with raw IndexedDB and does the clean-up's index read. Reports medians and their ratio,
// and when the root was mounted (the language catalogue loaded), which the start-up sequence follows.
//
// usage: node bench/interface/run-startup-bench.mjs --site DIR [--runs N] [--notes N] [--json FILE]
//   DIR: the built interface (npm run build -- --outDir DIR). Exits non-zero only when a figure could
//   not be measured.
import { mkdtemp, rm } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { parseArgs } from 'node:util';
import { inDatabase, launch, median, serve, writeReport } from './support.mjs';

const { values } = parseArgs({
  options: {
    site: { type: 'string' },
    runs: { type: 'string', default: '7' },
    notes: { type: 'string', default: '10000' },
    json: { type: 'string' },
  },
});
const runs = Number.parseInt(values.runs, 10);
const noteCount = Number.parseInt(values.notes, 10);
if (!values.site || !(runs >= 1) || !(noteCount >= 1)) {
  console.error('usage: run-startup-bench.mjs --site DIR [--runs N] [--notes N] [--json FILE]');
  process.exit(2);
}

// The floor: the same origin, the same database opened without a version, the clean-up's index read.
const floorPage = `<!doctype html><meta charset="utf-8"><title>floor</title><script>
  const bound = new Date(new Date().toDateString()).getTime() - 30 * 86400000;
  const request = indexedDB.open('TarnwicksDBcloud');
  request.onsuccess = () => {
    const db = request.result;
    const read = db.transaction('notes').objectStore('notes').index('timestamp_deleted').getAll(IDBKeyRange.upperBound(bound, true));
    read.onsuccess = () => { window.__benchDone = { setUp: performance.now(), found: read.result.length }; };
  };
  request.onerror = () => { window.__benchDone = { error: String(request.error) }; };
</script>`;

// Runs in every page (an init script): the recycle bin's clean-up is due, and once the root is mounted,
// the time the start-up reports itself set up is noted. The host's stand-in, which `launch` installs,
// also makes the page expose `stateAppIsSetUp` to the measuring script. The first-start dialogs are
// answered once in the prepared profile, not by every page.
function watchStartUp() {
  localStorage.setItem('lastCleanupDate', new Date(Date.now() - 86400000).toDateString());
  const watcher = new MutationObserver(() => {
    if (document.documentElement?.dataset.started !== 'true' || !window.__tarnwickTestHooks) return;
    watcher.disconnect();
    const mounted = performance.now();
    window.__tarnwickTestHooks.stateAppIsSetUp.subscribe((setUp) => {
      if (setUp) window.__benchDone = { mounted, setUp: performance.now() };
    });
  });
  watcher.observe(document, { attributes: true, childList: true, subtree: true });
}
const launchOptions = { answerFirstStart: false, init: watchStartUp };

async function measure(profile, url) {
  const context = await launch(profile, launchOptions);
  try {
    const page = context.pages()[0] ?? (await context.newPage());
    await page.goto(url);
    await page.waitForFunction(() => window.__benchDone, undefined, { timeout: 60_000 });
    const done = await page.evaluate(() => window.__benchDone);
    if (done.error) throw new Error(done.error);
    return done;
  } finally {
    await context.close();
  }
}

// A profile with the first-start dialogs answered and the database made by the interface itself,
// then filled with `notes` notes over 20 notebooks through raw IndexedDB.
async function prepareProfile(site, notes) {
  const profile = await mkdtemp(join(tmpdir(), 'tarnwick-startup-bench-'));
  const context = await launch(profile, launchOptions);
  try {
    const page = context.pages()[0] ?? (await context.newPage());
    await page.goto(site.url);
    await page.evaluate(() => {
      localStorage.setItem('languageSelected', 'true');
      localStorage.setItem('accepttedTerms', 'true');
    });
    await page.reload();
    await page.waitForFunction(() => window.__benchDone, undefined, { timeout: 60_000 });
    const stored = await inDatabase(page, async (db, count) => {
      const now = Date.now();
      const settings = { bold: false, strike: false, color: 'none', font_color: 'none' };
      await new Promise((resolve, reject) => {
        const tx = db.transaction(['notebooks', 'notes'], 'readwrite');
        const notebooks = Array.from({ length: 20 }, (_, i) => ({
          id: crypto.randomUUID(), name: `Notebook ${i}`, timestamp: now + i, version: 1, selected_note: null,
          selected_register: 1, sibling_of: '', status: '',
        }));
        notebooks.forEach((notebook, i) => {
          notebook.sibling_of = i === 0 ? '' : notebooks[i - 1].id;
          tx.objectStore('notebooks').put(notebook);
        });
        let previous = '';
        for (let i = 0; i < count; i++) {
          const inBin = i % 10 === 9;
          const note = {
            id: crypto.randomUUID(), name: `Note ${i}`, timestamp: now + i, notebook_id: notebooks[i % 20].id,
            child_of: '', sibling_of: previous, status: inBin ? 'deleted' : '', selected: false, show_children: false, settings,
          };
          if (inBin) note.timestamp_deleted = now - 86400000;
          previous = note.id;
          tx.objectStore('notes').put(note);
        }
        tx.oncomplete = resolve;
        tx.onerror = () => reject(tx.error);
      });
      const total = await new Promise((resolve) => {
        const request = db.transaction('notes').objectStore('notes').count();
        request.onsuccess = () => resolve(request.result);
      });
      return total;
    }, notes);
    return { profile, stored };
  } finally {
    await context.close();
  }
}

const site = await serve(values.site, { '/__floor.html': floorPage });
const results = {};
let failed = false;
try {
  for (const [name, notes] of [
    ['empty database', 0],
    [`${noteCount} notes`, noteCount],
  ]) {
    const { profile, stored } = await prepareProfile(site, notes);
    try {
      const app = [];
      const floor = [];
      // Alternating, so that load from elsewhere on the machine hits both.
      const mounted = [];
      for (let run = 0; run < runs; run++) {
        const start = await measure(profile, site.url);
        app.push(start.setUp);
        mounted.push(start.mounted);
        floor.push((await measure(profile, `${site.url}/__floor.html`)).setUp);
      }
      results[name] = {
        notesStored: stored,
        appMs: median(app),
        rootMountedMs: median(mounted),
        floorMs: median(floor),
        ratio: median(app) / median(floor),
        appRuns: app.map((v) => Math.round(v)),
        floorRuns: floor.map((v) => Math.round(v)),
      };
      console.log(
        `${name.padEnd(16)} notes stored ${String(stored).padStart(6)}: start-up to stateAppIsSetUp median ` +
          `${median(app).toFixed(0)} ms (root mounted at ${median(mounted).toFixed(0)} ms); floor (bare page, raw IndexedDB open and bin read) ${median(floor).toFixed(0)} ms; ` +
          `ratio ${(median(app) / median(floor)).toFixed(2)} (${runs} runs each)`,
      );
    } finally {
      await rm(profile, { recursive: true, force: true });
    }
  }
} catch (error) {
  console.error(`run-startup-bench: ${error instanceof Error ? error.stack : error}`);
  failed = true;
} finally {
  await site.close();
}
await writeReport(values.json, { runs, results });
process.exit(failed ? 1 : 0);
