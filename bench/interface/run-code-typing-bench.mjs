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
import { mkdtemp, readFile, readdir, rm, writeFile } from 'node:fs/promises';
import { createServer } from 'node:http';
import { tmpdir } from 'node:os';
import { extname, join, relative, sep } from 'node:path';
import { parseArgs } from 'node:util';
import { chromium } from 'playwright-core';

const frameGoalMs = 16;
const keyGapMs = 40;
const quietMs = 2000;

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
// dialogs count as answered. The init script also counts the payload writes at the store.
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
  });
  return context;
}

// One notebook whose selected note holds one code block with the long text.
async function fillDatabase(page, contentType, data) {
  return page.evaluate(
    async ({ contentType, data }) => {
      const db = await new Promise((resolve, reject) => {
        const request = indexedDB.open('TarnwicksDBcloud');
        request.onsuccess = () => resolve(request.result);
        request.onerror = () => reject(request.error);
      });
      const now = Date.now();
      const notebook = { id: crypto.randomUUID(), name: 'Typing', timestamp: now, version: 1, selected_note: null, selected_register: 1, sibling_of: '', status: '' };
      const note = {
        id: crypto.randomUUID(), name: 'Long item', timestamp: now, notebook_id: notebook.id, child_of: '', sibling_of: '', status: '',
        selected: true, show_children: false, settings: { bold: false, strike: false, color: 'none', font_color: 'none' },
      };
      notebook.selected_note = note.id;
      const content = { id: crypto.randomUUID(), timestamp: now, note_id: note.id, sibling_of: '', status: '', type: contentType, data: '', selected: false, show_content: true, files: [] };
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
      db.close();
      return { payloadId: payload.id };
    },
    { contentType, data },
  );
}

// Puts the long text back before a run, so that every run types into the same text.
async function resetPayload(page, payloadId, data) {
  await page.evaluate(
    async ({ payloadId, data }) => {
      const db = await new Promise((resolve, reject) => {
        const request = indexedDB.open('TarnwicksDBcloud');
        request.onsuccess = () => resolve(request.result);
        request.onerror = () => reject(request.error);
      });
      await new Promise((resolve, reject) => {
        const tx = db.transaction('contents_data', 'readwrite');
        const store = tx.objectStore('contents_data');
        const read = store.get(payloadId);
        read.onsuccess = () => store.put({ ...read.result, data, timestamp: Date.now(), my_id: 'bench' });
        tx.oncomplete = resolve;
        tx.onerror = () => reject(tx.error);
      });
      db.close();
    },
    { payloadId, data },
  );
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
  for (let i = 0; i < count; i++) {
    await page.keyboard.type(i % 9 === 8 ? ' ' : 'abcdefgh'[i % 8]);
    await page.waitForTimeout(keyGapMs);
  }
  // Let the last key's frame pass.
  await page.evaluate(() => new Promise((resolve) => requestAnimationFrame(() => setTimeout(resolve, 0))));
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

async function addFloorElement(page) {
  await page.evaluate(() => {
    const element = document.createElement('div');
    element.id = 'benchFloor';
    element.contentEditable = 'true';
    element.style.cssText = 'position:fixed;left:10px;bottom:10px;width:300px;height:60px;background:white;z-index:1000;';
    element.textContent = 'floor';
    document.body.append(element);
  });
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

const percentile = (list, p) => {
  const sorted = list.filter(Number.isFinite).sort((a, b) => a - b);
  if (sorted.length === 0) return NaN;
  return sorted[Math.min(sorted.length - 1, Math.ceil((p / 100) * sorted.length) - 1)];
};
const median = (list) => percentile(list, 50);

const site = await serve(values.site);
const profile = await mkdtemp(join(tmpdir(), 'tarnwick-code-typing-bench-'));
let failed = false;
let report;
try {
  const context = await launch(profile);
  try {
    const page = context.pages()[0] ?? (await context.newPage());
    await page.goto(site.url);
    await page.locator('#notebooks_list').waitFor({ timeout: 60_000 });
    const documentText = codeDocument(lineCount);
    const { payloadId } = await fillDatabase(page, 'code', documentText);
    const editor = { handling: [], frame: [] };
    const floor = { handling: [], frame: [] };
    const perRun = [];
    for (let run = 0; run < runs; run++) {
      await resetPayload(page, payloadId, documentText);
      const surface = await openItem(page, site.url);
      await addFloorElement(page);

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
    await resetPayload(page, payloadId, documentText);
    const surface = await openItem(page, site.url);
    const writes = await countWrites(page, surface);

    const figures = (samples) => ({
      handlingP50: median(samples.handling),
      handlingP95: percentile(samples.handling, 95),
      frameP50: median(samples.frame),
      frameP95: percentile(samples.frame, 95),
    });
    report = {
      runs,
      keysPerRun: keys,
      lines: lineCount,
      chromium: context.browser()?.version() ?? 'unknown',
      editor: figures(editor),
      floor: figures(floor),
      medianRunFrameP95: median(perRun.map((run) => run.frameP95)),
      medianRunFloorFrameP95: median(perRun.map((run) => run.floorFrameP95)),
      writes,
    };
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
  } finally {
    await context.close();
  }
} catch (error) {
  console.error(`run-code-typing-bench: ${error instanceof Error ? error.stack : error}`);
  failed = true;
} finally {
  await site.close();
  await rm(profile, { recursive: true, force: true });
}
if (values.json && report) await writeFile(values.json, JSON.stringify(report, null, 2));
process.exit(failed ? 1 : 0);
