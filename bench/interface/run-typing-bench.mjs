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

// One notebook whose selected note holds one item of the mode's type with the long document.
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

// Puts the long document back before a run, so that every run types into the same document.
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

async function typeKeys(page, count) {
  for (let i = 0; i < count; i++) {
    await page.keyboard.type(i % 9 === 8 ? ' ' : 'abcdefgh'[i % 8]);
    await page.waitForTimeout(keyGapMs);
  }
  // Let the last key's frame pass.
  await page.evaluate(() => new Promise((resolve) => requestAnimationFrame(() => setTimeout(resolve, 0))));
}

// Keys go to the editor and the floor in alternating blocks, so that load that comes and goes on the
// machine hits both alike.
async function typeAlternating(page, surface, count) {
  const block = 10;
  for (let typed = 0; typed < count; typed += block) {
    await mode.caret(surface).click();
    await page.keyboard.press('End');
    await typeKeys(page, Math.min(block, count - typed));
    await page.locator('#benchFloor').click();
    await page.keyboard.press('End');
    await typeKeys(page, Math.min(block, count - typed));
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

const percentile = (list, p) => {
  const sorted = list.filter(Number.isFinite).sort((a, b) => a - b);
  if (sorted.length === 0) return NaN;
  return sorted[Math.min(sorted.length - 1, Math.ceil((p / 100) * sorted.length) - 1)];
};
const median = (list) => percentile(list, 50);

const site = await serve(values.site);
const profile = await mkdtemp(join(tmpdir(), 'tarnwick-typing-bench-'));
let failed = false;
let report;
try {
  const context = await launch(profile);
  try {
    const page = context.pages()[0] ?? (await context.newPage());
    await page.goto(site.url);
    await page.locator('#notebooks_list').waitFor({ timeout: 60_000 });
    const documentHtml = mode.document(mode.characters);
    const { payloadId } = await fillDatabase(page, mode.contentType, documentHtml);
    const editor = { handling: [], frame: [] };
    const floor = { handling: [], frame: [] };
    const perRun = [];
    for (let run = 0; run < runs; run++) {
      await resetPayload(page, payloadId, documentHtml);
      const surface = await openItem(page, site.url);
      const characters = await surface.evaluate((element) => element.textContent.length);
      if (characters < mode.characters) throw new Error(`the item shows ${characters} characters, not ${mode.characters}`);
      await addFloorElement(page);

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
    await resetPayload(page, payloadId, documentHtml);
    const surface = await openItem(page, site.url);
    const writes = await countWrites(page, surface);

    const figures = (samples) => ({
      handlingP50: median(samples.handling),
      handlingP95: percentile(samples.handling, 95),
      frameP50: median(samples.frame),
      frameP95: percentile(samples.frame, 95),
    });
    report = {
      mode: modeName,
      runs,
      keysPerRun: keys,
      characters: mode.characters,
      chromium: context.browser()?.version() ?? 'unknown',
      editor: figures(editor),
      floor: figures(floor),
      medianRunFrameP95: median(perRun.map((run) => run.frameP95)),
      medianRunFloorFrameP95: median(perRun.map((run) => run.floorFrameP95)),
      writes,
    };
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
  } finally {
    await context.close();
  }
} catch (error) {
  console.error(`run-typing-bench: ${error instanceof Error ? error.stack : error}`);
  failed = true;
} finally {
  await site.close();
  await rm(profile, { recursive: true, force: true });
}
if (values.json && report) await writeFile(values.json, JSON.stringify(report, null, 2));
process.exit(failed ? 1 : 0);
