// What the interface benchmarks share: serving a built site on loopback, Chromium with the stand-in for
// the native host's commands and the first-start dialogs answered, raw IndexedDB work in the page,
// the sync server, medians and percentiles, the frame of a benchmark on one profile with its JSON report, and the pieces
// the typing benchmarks have in common.
import { spawn } from 'node:child_process';
import { mkdtemp, readFile, readdir, rm, writeFile } from 'node:fs/promises';
import { createServer } from 'node:http';
import { tmpdir } from 'node:os';
import { extname, join, relative, sep } from 'node:path';
import { chromium } from 'playwright-core';

export const chromiumPath = process.env.TARNWICK_CHROMIUM ?? '/usr/bin/chromium';
export const chromiumFlags = [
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
  '.mjs': 'text/javascript',
  '.css': 'text/css',
  '.json': 'application/json',
  '.svg': 'image/svg+xml',
  '.png': 'image/png',
  '.jpg': 'image/jpeg',
  '.ttf': 'font/ttf',
};

/**
 * Serves the built interface in `dir` on a free loopback port; unknown paths get the page. `extra` adds
 * the benchmark's own files by path (a string or a Buffer each), over the site's.
 */
export async function serve(dir, extra = {}) {
  const files = new Map();
  for (const entry of await readdir(dir, { recursive: true, withFileTypes: true })) {
    if (!entry.isFile()) continue;
    const path = join(entry.parentPath, entry.name);
    files.set('/' + relative(dir, path).split(sep).join('/'), await readFile(path));
  }
  if (!files.has('/index.html')) throw new Error(`${dir} holds no index.html: is it a built interface?`);
  for (const [path, content] of Object.entries(extra)) files.set(path, Buffer.from(content));
  const server = createServer((request, response) => {
    const path = new URL(request.url ?? '/', 'http://site').pathname;
    const key = files.has(path) ? path : '/index.html';
    response.writeHead(200, { 'Content-Type': contentTypes[extname(key)] ?? 'application/octet-stream' });
    response.end(files.get(key));
  });
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  return { url: `http://127.0.0.1:${server.address().port}`, close: () => new Promise((r) => server.close(r)) };
}

/**
 * A headless Chromium with a persistent profile and the stand-in for the native host's commands, as the
 * end-to-end suites install it. With `answerFirstStart` (the default) every page finds the first-start
 * dialogs answered. `init`, a function run in every page, is added as a further init script: counters
 * and watches of the benchmark's own (it must not depend on running before or after the stand-in).
 */
export async function launch(profile, { width = 1300, height = 750, answerFirstStart = true, init } = {}) {
  const context = await chromium.launchPersistentContext(profile, {
    executablePath: chromiumPath,
    headless: true,
    args: chromiumFlags,
    viewport: { width, height },
  });
  const answers = { app_version: '1.0.2', get_wp_version: '1.0.2' };
  await context.exposeBinding('__tarnwickTestHost', (_source, message) =>
    message.command in answers ? { ok: true, value: answers[message.command] } : { ok: false, error: 'unknown command' },
  );
  await context.addInitScript((answerFirstStart) => {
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
    if (answerFirstStart) {
      localStorage.setItem('languageSelected', 'true');
      localStorage.setItem('accepttedTerms', 'true');
    }
  }, answerFirstStart);
  if (init) await context.addInitScript(init);
  return context;
}

/**
 * Starts the sync server `binary` on a free loopback port with its data and outbox in `folder`, the
 * demo grant for `demoEmail`, CORS for `origin` and further `--key=value` settings. Resolves with its
 * address and `stop` once it listens; rejects with its log when it exits first.
 */
export async function startSyncServer(binary, { folder, origin, demoEmail, settings = [] }) {
  const child = spawn(
    binary,
    ['--listen_address=127.0.0.1', '--port=0', `--data_dir=${folder}`, `--outbox_dir=${join(folder, 'outbox')}`, `--demo_email=${demoEmail}`, `--allowed_origins=${origin}`, ...settings],
    { stdio: ['ignore', 'pipe', 'pipe'] },
  );
  let log = '';
  const url = await new Promise((resolve, reject) => {
    const look = (chunk) => {
      log += chunk.toString();
      const port = /listening on http:\/\/127\.0\.0\.1:(\d+)/.exec(log)?.[1];
      if (port) resolve(`http://127.0.0.1:${port}`);
    };
    child.stdout.on('data', look);
    child.stderr.on('data', look);
    child.once('exit', () => reject(new Error(`tarnwick-sync exited:\n${log}`)));
  });
  return { url, stop: () => new Promise((resolve) => (child.exitCode !== null ? resolve() : (child.once('exit', resolve), child.kill('SIGTERM')))) };
}

export const median = (list) => {
  const sorted = [...list].sort((a, b) => a - b);
  const middle = Math.floor(sorted.length / 2);
  return sorted.length % 2 ? sorted[middle] : (sorted[middle - 1] + sorted[middle]) / 2;
};

/** The nearest-rank `p` percentile of the finite values in `list`; NaN when there are none. */
export const percentile = (list, p) => {
  const sorted = list.filter(Number.isFinite).sort((a, b) => a - b);
  if (sorted.length === 0) return NaN;
  return sorted[Math.min(sorted.length - 1, Math.ceil((p / 100) * sorted.length) - 1)];
};

/** Writes `report` as indented JSON to `file`; nothing when either is missing. */
export async function writeReport(file, report) {
  if (file && report) await writeFile(file, JSON.stringify(report, null, 2));
}

// Runs in the page: a raw connection to the interface's database as it stands (no version asked, so
// no upgrade).
function openDatabase() {
  return new Promise((resolve, reject) => {
    const request = indexedDB.open('TarnwicksDBcloud');
    request.onsuccess = () => resolve(request.result);
    request.onerror = () => reject(request.error);
  });
}

/**
 * Runs `work(db, arg)` in `page` on a raw IndexedDB connection to the interface's database, closed
 * afterwards, and gives its result. Like a function given to `page.evaluate`, `work` sees nothing of
 * this process but its arguments; `arg` travels as JSON.
 */
export function inDatabase(page, work, arg) {
  return page.evaluate(`(async () => {
    const db = await (${openDatabase})();
    try {
      return await (${work})(db, ${arg === undefined ? 'undefined' : JSON.stringify(arg)});
    } finally {
      db.close();
    }
  })()`);
}

/**
 * Times the raw read of a notebook's notes of `status` through the index the interface reads them by,
 * on a connection opened beforehand: `{ ms, found }`.
 */
export function timeNotesRead(page, notebookId, status) {
  return inDatabase(
    page,
    async (db, { notebookId, status }) => {
      const start = performance.now();
      const found = await new Promise((resolve, reject) => {
        const read = db.transaction('notes').objectStore('notes').index('[notebook_id+status]').getAll(IDBKeyRange.only([notebookId, status]));
        read.onsuccess = () => resolve(read.result.length);
        read.onerror = () => reject(read.error);
      });
      return { ms: performance.now() - start, found };
    },
    { notebookId, status },
  );
}

/**
 * Stores the notebook `notebook` whose selected note `note` holds one item of `type` with the payload
 * `data`; gives the item's and the payload's ids.
 */
export function storeOneItem(page, { notebook: notebookName, note: noteName, type, data }) {
  return inDatabase(
    page,
    async (db, { notebookName, noteName, type, data }) => {
      const now = Date.now();
      const notebook = { id: crypto.randomUUID(), name: notebookName, timestamp: now, version: 1, selected_note: null, selected_register: 1, sibling_of: '', status: '' };
      const note = {
        id: crypto.randomUUID(), name: noteName, timestamp: now, notebook_id: notebook.id, child_of: '', sibling_of: '', status: '',
        selected: true, show_children: false, settings: { bold: false, strike: false, color: 'none', font_color: 'none' },
      };
      notebook.selected_note = note.id;
      const content = { id: crypto.randomUUID(), timestamp: now, note_id: note.id, sibling_of: '', status: '', type, data: '', selected: false, show_content: true, files: [] };
      const payload = { id: crypto.randomUUID(), content_id: content.id, type: '', timestamp: now, data, my_id: 'bench' };
      await new Promise((resolve, reject) => {
        const tx = db.transaction(['notebooks', 'notes', 'contents', 'contents_data'], 'readwrite');
        tx.objectStore('notebooks').put(notebook);
        tx.objectStore('notes').put(note);
        tx.objectStore('contents').put(content);
        tx.objectStore('contents_data').put(payload);
        tx.oncomplete = resolve;
        tx.onerror = () => reject(tx.error);
      });
      return { contentId: content.id, payloadId: payload.id };
    },
    { notebookName, noteName, type, data },
  );
}

/**
 * One benchmark on one fresh profile: serves the built site in `dir`, launches Chromium (`launchOptions`
 * as for `launch`), opens the dashboard and hands its page to `measure`, which gives the report; then
 * `print(report)` shows the figures. A failure is printed as `run-<name>: …` and makes the exit status
 * 1; the report, if there is one, is written to `json` once browser, server and profile are gone. Ends
 * the process.
 */
export async function runOnDashboard({ name, dir, json, launchOptions }, measure, print) {
  const site = await serve(dir);
  const profile = await mkdtemp(join(tmpdir(), `tarnwick-${name}-`));
  let failed = false;
  let report;
  try {
    const context = await launch(profile, launchOptions);
    try {
      const page = context.pages()[0] ?? (await context.newPage());
      await page.goto(site.url);
      await page.locator('#notebooks_list').waitFor({ timeout: 60_000 });
      report = await measure({ page, context, site });
      print(report);
    } finally {
      await context.close();
    }
  } catch (error) {
    console.error(`run-${name}: ${error instanceof Error ? error.stack : error}`);
    failed = true;
  } finally {
    await site.close();
    await rm(profile, { recursive: true, force: true });
  }
  await writeReport(json, report);
  process.exit(failed ? 1 : 0);
}

// The typing benchmarks.

/** Runs in every page (an init script): the time of every write to the payload store, in `__payloadWrites`. */
export function recordPayloadWrites() {
  window.__payloadWrites = [];
  const count = (original) =>
    function (...args) {
      const store = this instanceof IDBCursor ? this.source : this;
      const name = store instanceof IDBIndex ? store.objectStore.name : store.name;
      if (name === 'contents_data') window.__payloadWrites.push(performance.now());
      return original.apply(this, args);
    };
  IDBObjectStore.prototype.put = count(IDBObjectStore.prototype.put);
  IDBObjectStore.prototype.add = count(IDBObjectStore.prototype.add);
  IDBCursor.prototype.update = count(IDBCursor.prototype.update);
}

/** Puts `data` back into the payload `payloadId`, so that every run types into the same document. */
export function putPayload(page, payloadId, data) {
  return inDatabase(
    page,
    async (db, { payloadId, data }) => {
      await new Promise((resolve, reject) => {
        const tx = db.transaction('contents_data', 'readwrite');
        const store = tx.objectStore('contents_data');
        const read = store.get(payloadId);
        read.onsuccess = () => store.put({ ...read.result, data, timestamp: Date.now(), my_id: 'bench' });
        tx.oncomplete = resolve;
        tx.onerror = () => reject(tx.error);
      });
    },
    { payloadId, data },
  );
}

/** The floor's surface: a bare contenteditable element `#benchFloor` beside the note pane. */
export async function addFloorEditable(page) {
  await page.evaluate(() => {
    const element = document.createElement('div');
    element.id = 'benchFloor';
    element.contentEditable = 'true';
    element.style.cssText = 'position:fixed;left:10px;bottom:10px;width:300px;height:60px;background:white;z-index:1000;';
    element.textContent = 'floor';
    document.body.append(element);
  });
}

/** Types `count` characters where the caret is, `gapMs` apart, and lets the last one's frame pass. */
export async function typeCharacters(page, count, gapMs) {
  for (let i = 0; i < count; i++) {
    await page.keyboard.type(i % 9 === 8 ? ' ' : 'abcdefgh'[i % 8]);
    await page.waitForTimeout(gapMs);
  }
  await page.evaluate(() => new Promise((resolve) => requestAnimationFrame(() => setTimeout(resolve, 0))));
}

/** The nearest-rank median and p95 of the handling and frame times of a list of key samples. */
export const keyFigures = (samples) => ({
  handlingP50: percentile(samples.handling, 50),
  handlingP95: percentile(samples.handling, 95),
  frameP50: percentile(samples.frame, 50),
  frameP95: percentile(samples.frame, 95),
});

/**
 * Bundles the page module `entry` with Vite into one script that defines the global `globalName`
 * (for benchmarks whose page side is a module of their own, run on a bare loopback page).
 */
export async function bundlePageModule(entry, globalName) {
  const { build } = await import('vite');
  const output = await build({
    configFile: false,
    logLevel: 'warn',
    build: { write: false, target: 'es2022', minify: true, lib: { entry, formats: ['iife'], name: globalName } },
  });
  const chunk = [output].flat().flatMap((result) => result.output).find((file) => file.type === 'chunk');
  if (!chunk) throw new Error('the Vite build gave no script');
  return chunk.code;
}

/** A loopback origin (IndexedDB needs one) serving a bare page titled `title` that loads `script`. */
export async function servePageScript(title, script) {
  const server = createServer((request, response) => {
    const isScript = request.url === '/bench.js';
    response.writeHead(200, { 'Content-Type': `${isScript ? 'text/javascript' : 'text/html'}; charset=utf-8` });
    response.end(isScript ? script : `<!doctype html><title>${title}</title><script src="/bench.js"></script>`);
  });
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  return { url: `http://127.0.0.1:${server.address().port}/`, close: () => new Promise((resolve) => server.close(resolve)) };
}
