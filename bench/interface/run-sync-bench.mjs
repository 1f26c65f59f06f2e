#!/usr/bin/env node
// Synchronisation in Chromium against the real sync server (tarnwick-sync, SQLite) on loopback.
//  1. First sync of an empty device with an account holding 10,000 notes, each with a rich-text item
//     (notebook, notes, contents, contents_data: 20,001 records of about 40 bytes to 1 KiB): the time
//     of one synchronisation to done, against a raw IndexedDB bulk write of the same records into a
//     database with the same tables and indexes, in the same page and run. Goal: at most 1.5 times.
//  2. A change on one device shown on the other: a notebook renamed on device A, A synchronises, B
//     synchronises, until B's dashboard shows the new name. Goal: under 300 ms on loopback.
// Medians of the runs. The account is seeded by a plain HTTP client signed in with the demo grant.
//
// usage: node bench/interface/run-sync-bench.mjs --site DIR --server BIN [--notes N] [--runs N]
//        [--change-runs N] [--json FILE]
//   DIR: the built interface; BIN: the tarnwick-sync executable. Exits non-zero only when a figure
//   could not be measured. SYNC_BENCH_DETAIL=1 prints the time of each device's synchronisation per run.
import { mkdtemp, rm } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { parseArgs } from 'node:util';
import { launch, median, serve, startSyncServer, writeReport } from './support.mjs';

const { values: options } = parseArgs({
  options: {
    site: { type: 'string' },
    server: { type: 'string', default: process.env.TARNWICK_SYNC_SERVER },
    notes: { type: 'string', default: '10000' },
    runs: { type: 'string', default: '3' },
    'change-runs': { type: 'string', default: '11' },
    json: { type: 'string' },
  },
});
if (!options.site || !options.server) {
  console.error('usage: run-sync-bench.mjs --site DIR --server BIN [--notes N] [--runs N] [--change-runs N] [--json FILE]');
  process.exit(2);
}
const noteCount = Number(options.notes);
const demoEmail = 'demo@tarnwick.app';
const firstSyncGoal = 1.5;
const changeGoalMs = 300;

// The program's table declarations, for the raw floor.
const declarations = {
  notebooks: 'id, timestamp, version, name, selected_note, selected_register, status, sibling_of, settings',
  notes: 'id, timestamp, timestamp_deleted, [notebook_id+status], name, sibling_of, show_children, selected, child_of, settings',
  contents: 'id, timestamp, [note_id+status+type], data, sibling_of, selected, selected_item, show_content, files, settings',
  contents_data: 'id, [content_id+type], timestamp, data, my_id',
  images: 'id, timestamp, img_base64, content_id, selected, sibling_of, type, settings',
  audios: 'id, timestamp, data,content_id, selected, sibling_of, type, settings',
};

function startServer(folder, origin) {
  return startSyncServer(options.server, { folder, origin, demoEmail, settings: ['--token_requests_per_client_per_hour=100000'] });
}

async function post(url, body, token) {
  const response = await fetch(url, {
    method: 'POST',
    headers: { 'Content-Type': 'application/json', ...(token ? { Authorization: `Bearer ${token}` } : {}) },
    body: JSON.stringify(body),
  });
  if (!response.ok) throw new Error(`${url}: HTTP ${response.status} ${await response.text()}`);
  return response.json();
}

/** Fills the demo account with one notebook of `noteCount` notes, each with one rich-text item. */
async function seedAccount(serverUrl) {
  const { access_token: token } = await post(`${serverUrl}/auth/token`, { grant_type: 'demo', email: demoEmail });
  const now = Date.now();
  const notebookId = crypto.randomUUID();
  const changes = [
    { op: 'put', table: 'notebooks', id: notebookId, record: { id: notebookId, name: 'Big', timestamp: now, version: 1, selected_note: null, selected_register: 1, sibling_of: '', status: '' } },
  ];
  let previous = '';
  for (let index = 0; index < noteCount; index++) {
    const noteId = crypto.randomUUID();
    const contentId = crypto.randomUUID();
    const dataId = crypto.randomUUID();
    changes.push(
      { op: 'put', table: 'notes', id: noteId, record: { id: noteId, name: `Note ${index}`, timestamp: now + index, notebook_id: notebookId, child_of: '', sibling_of: previous, status: '', selected: true, show_children: false, settings: { bold: false, strike: false, color: 'none', font_color: 'none' } } },
      { op: 'put', table: 'contents', id: contentId, record: { id: contentId, timestamp: now + index, note_id: noteId, sibling_of: '', status: '', type: 'text', data: '', selected: false, show_content: true, files: [] } },
      { op: 'put', table: 'contents_data', id: dataId, record: { id: dataId, content_id: contentId, type: '', timestamp: now + index, data: `<p>Note ${index}: ${'some words of a note '.repeat(30)}</p>`, my_id: 'seed' } },
    );
    previous = noteId;
  }
  for (let start = 0; start < changes.length; start += 1000) {
    const batch = changes.slice(start, start + 1000).map((change) => ({ ...change, change_id: crypto.randomUUID(), base_revision: 0, at: now }));
    await post(`${serverUrl}/sync/push`, { device_id: 'seed', changes: batch }, token);
  }
  return { token, notebookId, records: changes.length };
}

/** A device: a fresh profile pointed at the server, signed in to the demo account through the dialog. */
async function openDevice(site, serverUrl) {
  const profile = await mkdtemp(join(tmpdir(), 'tarnwick-sync-bench-'));
  const context = await launch(profile);
  await context.addInitScript((url) => localStorage.setItem('tarnwickSyncServiceUrl', url), serverUrl);
  const page = context.pages()[0] ?? (await context.newPage());
  await page.goto(site.url);
  await page.locator('.cloud_login_dialog[data-step="email"]').waitFor({ timeout: 60_000 });
  await page.locator('.cloud_login_input').fill(demoEmail);
  await page.keyboard.press('Enter');
  await page.locator('#notebooks_list').waitFor({ timeout: 60_000 });
  await page.waitForFunction(() => window.__tarnwickSyncTestHooks !== undefined);
  return {
    page,
    async close() {
      await context.close();
      await rm(profile, { recursive: true, force: true });
    },
  };
}

/** Times one synchronisation of an empty device, then the raw bulk write of what it stored. */
async function measureFirstSync(page, declarations) {
  return page.evaluate(async (declarations) => {
    const hooks = window.__tarnwickSyncTestHooks;
    const started = performance.now();
    await hooks.sync();
    const syncMs = performance.now() - started;
    const db = hooks.database();
    const tables = {};
    let count = 0;
    for (const name of Object.keys(declarations)) {
      tables[name] = (await db.table(name).toArray()).map(({ syncRevision, ...rest }) => rest);
      count += tables[name].length;
    }
    const rawName = `raw-floor-${crypto.randomUUID()}`;
    const raw = await new Promise((resolve, reject) => {
      const request = indexedDB.open(rawName, 1);
      request.onupgradeneeded = () => {
        for (const [name, declaration] of Object.entries(declarations)) {
          const [primary, ...indexes] = declaration.split(',').map((part) => part.trim());
          const store = request.result.createObjectStore(name, { keyPath: primary });
          for (const index of indexes) {
            const keyPath = index.startsWith('[') ? index.slice(1, -1).split('+') : index;
            store.createIndex(index, keyPath);
          }
        }
      };
      request.onsuccess = () => resolve(request.result);
      request.onerror = () => reject(request.error);
    });
    const rawStarted = performance.now();
    await new Promise((resolve, reject) => {
      const transaction = raw.transaction(Object.keys(declarations), 'readwrite');
      for (const [name, records] of Object.entries(tables)) {
        const store = transaction.objectStore(name);
        for (const record of records) store.put(record);
      }
      transaction.oncomplete = resolve;
      transaction.onerror = () => reject(transaction.error);
    });
    const rawMs = performance.now() - rawStarted;
    raw.close();
    indexedDB.deleteDatabase(rawName);
    return { syncMs, rawMs, count };
  }, declarations);
}

async function measureChange(first, second, notebookId, run) {
  const name = `Renamed ${run} ${Date.now()}`;
  const started = Date.now();
  await first.page.evaluate(
    async ({ id, name }) => {
      const hooks = window.__tarnwickSyncTestHooks;
      await hooks.database().table('notebooks').update(id, { name });
      await hooks.sync();
    },
    { id: notebookId, name },
  );
  const afterFirst = Date.now();
  await second.page.evaluate(() => window.__tarnwickSyncTestHooks.sync());
  const afterSecond = Date.now();
  if (process.env.SYNC_BENCH_DETAIL) console.log(`  A write+sync ${afterFirst - started} ms, B sync ${afterSecond - afterFirst} ms`);
  await second.page.waitForFunction(
    (name) => [...document.querySelectorAll('#notebooks_list .notebook_name')].some((element) => element.textContent.trim() === name),
    name,
    { polling: 'raf' },
  );
  return Date.now() - started;
}

const site = await serve(options.site);
const folder = await mkdtemp(join(tmpdir(), 'tarnwick-sync-bench-server-'));
const server = await startServer(folder, site.url);
let exitCode = 0;
const results = {};
try {
  const seeded = await seedAccount(server.url);
  console.log(`account seeded: ${seeded.records} records (${noteCount} notes with one rich-text item each)`);

  const syncTimes = [];
  const rawTimes = [];
  for (let run = 0; run < Number(options.runs); run++) {
    const device = await openDevice(site, server.url);
    try {
      const { syncMs, rawMs, count } = await measureFirstSync(device.page, declarations);
      if (count !== seeded.records) throw new Error(`the device holds ${count} records, expected ${seeded.records}`);
      syncTimes.push(syncMs);
      rawTimes.push(rawMs);
      console.log(`run ${run + 1}: first sync ${syncMs.toFixed(0)} ms, raw bulk write ${rawMs.toFixed(0)} ms`);
    } finally {
      await device.close();
    }
  }
  const ratio = median(syncTimes) / median(rawTimes);
  results.firstSync = { records: seeded.records, syncMedianMs: median(syncTimes), rawMedianMs: median(rawTimes), ratio, goal: firstSyncGoal };
  console.log(
    `first sync of ${seeded.records} records: median ${median(syncTimes).toFixed(0)} ms; raw IndexedDB bulk write ${median(rawTimes).toFixed(0)} ms; ` +
      `ratio ${ratio.toFixed(2)} (goal at most ${firstSyncGoal}) ${ratio <= firstSyncGoal ? 'MET' : 'NOT MET'}`,
  );

  const first = await openDevice(site, server.url);
  const second = await openDevice(site, server.url);
  try {
    for (const device of [first, second]) await device.page.evaluate(() => window.__tarnwickSyncTestHooks.sync());
    await second.page.locator('#notebooks_list .notebook_name').first().waitFor();
    const changeTimes = [];
    for (let run = 0; run < Number(options['change-runs']); run++) changeTimes.push(await measureChange(first, second, seeded.notebookId, run));
    results.change = { runs: changeTimes, medianMs: median(changeTimes), goalMs: changeGoalMs };
    console.log(
      `a change shown on the other device: median ${median(changeTimes)} ms over ${changeTimes.length} runs (goal under ${changeGoalMs} ms) ` +
        `${median(changeTimes) < changeGoalMs ? 'MET' : 'NOT MET'}`,
    );
  } finally {
    await first.close();
    await second.close();
  }
} catch (error) {
  console.error('run-sync-bench failed:', error);
  exitCode = 1;
} finally {
  await server.stop();
  await site.close();
  await rm(folder, { recursive: true, force: true });
}
await writeReport(options.json, results);
process.exit(exitCode);
