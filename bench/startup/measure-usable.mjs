#!/usr/bin/env node
// Time to usable in the real program (the harness tarnwick_test_host, the host with its test hooks)
// under a private Xvfb: from launch to the dashboard's first notebook row clickable (shown, and the
// topmost element at its centre), and on to the first note of a 10,000-note notebook shown after that
// row is clicked; against the first paint of the floor (tarnwick_floor) measured in the same run, the
// two programs alternating. The program starts on a data directory seeded once with notebooks (a
// copy per start, so every start is cold). Exits non-zero only when a figure could not be measured.
//
// usage: node bench/startup/measure-usable.mjs [--build-dir DIR] [--runs N] [--notes N] [--software] [--json FILE]
//                                             [--tarnwick EXE] [--floor EXE]
import { spawn } from 'node:child_process';
import { cpSync, existsSync, mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { loadavg, tmpdir } from 'node:os';
import { join, resolve } from 'node:path';
import { parseArgs } from 'node:util';

const goalRatio = 1.3;
const { values } = parseArgs({
  options: {
    'build-dir': { type: 'string', default: 'build' },
    runs: { type: 'string', default: '7' },
    notes: { type: 'string', default: '10000' },
    software: { type: 'boolean', default: false },
    json: { type: 'string' },
    tarnwick: { type: 'string' },
    floor: { type: 'string' },
  },
});
const buildDir = resolve(values['build-dir']);
const programs = {
  floor: resolve(values.floor ?? join(buildDir, 'bench/startup/tarnwick_floor')),
  tarnwick: resolve(values.tarnwick ?? join(buildDir, 'host/e2e/tarnwick_test_host')),
};
const runs = Number.parseInt(values.runs, 10);
const noteCount = Number.parseInt(values.notes, 10);
for (const path of Object.values(programs)) if (!existsSync(path)) fail(`${path} does not exist (build tarnwick_floor and tarnwick_test_host first)`);
if (!(runs >= 1) || !(noteCount >= 1)) fail('bad --runs or --notes');
const renderingEnv = values.software
  ? { GSK_RENDERER: 'cairo', WEBKIT_SKIA_ENABLE_CPU_RENDERING: '1', WEBKIT_DISABLE_COMPOSITING_MODE: '1' }
  : {};

function fail(message) {
  console.error(`measure-usable: ${message}`);
  process.exit(2);
}

// --- Page scripts (added at document start) ------------------------------------------------------

const pagePrelude = `
  var host = function () { return window.webkit.messageHandlers.tarnwick; };
  var now = function () { return performance.timeOrigin + performance.now(); };
  var report = function (args) { host().postMessage({ command: 'test_report', args: args }); };
  var quit = function () { setTimeout(function () { host().postMessage({ command: 'test_quit' }); }, 300); };
  localStorage.setItem('languageSelected', 'true');
  localStorage.setItem('accepttedTerms', 'true');
  var firstPaint = null;
  try {
    new PerformanceObserver(function (list) {
      list.getEntries().forEach(function (e) { if (e.name === 'first-contentful-paint') firstPaint = performance.timeOrigin + e.startTime; });
    }).observe({ type: 'paint', buffered: true });
  } catch (error) {}
  // Calls back at the first animation frame at which test() holds.
  var onFrameWhen = function (test, then) {
    var check = function () { if (test()) then(now()); else requestAnimationFrame(check); };
    requestAnimationFrame(check);
  };
  var clickable = function (selector) {
    var element = document.querySelector(selector);
    if (!element) return null;
    var box = element.getBoundingClientRect();
    if (box.width === 0 || box.height === 0) return null;
    var top = document.elementFromPoint(box.left + box.width / 2, box.top + box.height / 2);
    return top && (element.contains(top) || top.contains(element)) ? element : null;
  };
`;

// Seeding: once the program has made its database, adds the notebooks through raw IndexedDB.
const seedScript = `(function () {${pagePrelude}
  onFrameWhen(function () { return document.querySelector('#notebooks_list'); }, function () {
    var open = indexedDB.open('TarnwicksDBcloud');
    open.onsuccess = function () {
      var db = open.result;
      var tx = db.transaction(['notebooks', 'notes', 'contents', 'contents_data'], 'readwrite');
      var stamp = Date.now();
      var settings = { bold: false, strike: false, color: 'none', font_color: 'none' };
      var previous = '';
      ['Big', 'Recipes', 'Work', 'Travel', 'Ideas'].forEach(function (name, index) {
        var notebook = { id: 'bench-notebook-' + index, name: name, timestamp: stamp, version: 1, selected_note: null,
          selected_register: 1, sibling_of: previous, status: '' };
        previous = notebook.id;
        tx.objectStore('notebooks').put(notebook);
        var count = index === 0 ? ${noteCount} : 20;
        var last = '';
        for (var i = 0; i < count; i++) {
          var note = { id: crypto.randomUUID(), name: name + ' note ' + i, timestamp: stamp + i, notebook_id: notebook.id, child_of: '',
            sibling_of: last, status: '', selected: true, show_children: false, settings: settings };
          last = note.id;
          tx.objectStore('notes').put(note);
          var content = { id: crypto.randomUUID(), timestamp: stamp, note_id: note.id, sibling_of: '', status: '', type: 'text', data: '',
            selected: false, show_content: true, files: [] };
          tx.objectStore('contents').put(content);
          tx.objectStore('contents_data').put({ id: crypto.randomUUID(), content_id: content.id, type: '', timestamp: stamp,
            data: '<p>' + note.name + ' text</p>', my_id: 'bench' });
        }
      });
      tx.oncomplete = function () { db.close(); report({ seeded: true }); quit(); };
      tx.onerror = function () { report({ error: String(tx.error) }); quit(); };
    };
  });
})();`;

// The program: the first notebook row clickable, then a click on "Big" and its first note row shown.
const usableScript = `(function () {${pagePrelude}
  onFrameWhen(function () { return clickable('#notebooks_list .notebook_name'); }, function (usable) {
    var rows = Array.prototype.slice.call(document.querySelectorAll('#notebooks_list .notebook_name'));
    var big = rows.filter(function (row) { return row.textContent.trim() === 'Big'; })[0];
    if (!big) { report({ error: 'no notebook "Big" on the dashboard' }); quit(); return; }
    big.click();
    onFrameWhen(function () { return clickable('#treePane .note_row'); }, function (noteShown) {
      report({ usable: usable, noteShown: noteShown, firstPaint: firstPaint });
      quit();
    });
  });
})();`;

// The floor: its first contentful paint.
const floorScript = `(function () {${pagePrelude}
  onFrameWhen(function () { return firstPaint !== null; }, function () { report({ firstPaint: firstPaint }); quit(); });
})();`;

// --- Processes -----------------------------------------------------------------------------------

const epochNow = () => performance.timeOrigin + performance.now();

/** Starts `binary` on `dataDir` with `script`; resolves with its report and the launch time. */
async function launch(binary, dataDir, script, display) {
  const scriptPath = join(dataDir, 'measure-script.js');
  writeFileSync(scriptPath, script);
  const env = {
    PATH: process.env.PATH ?? '/usr/bin:/bin',
    HOME: process.env.HOME ?? '/root',
    DISPLAY: display,
    TARNWICK_DATA_DIR: dataDir,
    TARNWICK_TEST_SCRIPT: scriptPath,
    XDG_CONFIG_HOME: join(dataDir, 'xdg-config'),
    XDG_CACHE_HOME: join(dataDir, 'xdg-cache'),
    ...renderingEnv,
  };
  const launchedAt = epochNow();
  const child = spawn(binary, [], { env, stdio: ['ignore', 'pipe', 'pipe'] });
  // A program that cannot be started (mid-rebuild, say) ends the run as an error, not a crash that leaves Xvfb.
  const exited = new Promise((done) => {
    child.on('exit', done);
    child.on('error', (error) => done(`not started: ${error.message}`));
  });
  let timer;
  try {
    return await new Promise((done, reject) => {
      let pending = '';
      child.stdout.on('data', (chunk) => {
        pending += chunk.toString();
        const line = pending.split('\n').find((text) => text.startsWith('TEST_REPORT '));
        if (line) done({ launchedAt, ...JSON.parse(line.slice(12)) });
      });
      exited.then((code) => reject(new Error(`${binary} exited (${code}) before reporting`)));
      timer = setTimeout(() => reject(new Error(`${binary}: no report within 120 s`)), 120_000);
    });
  } finally {
    clearTimeout(timer);
    const quitInTime = await Promise.race([exited.then(() => true), new Promise((done) => setTimeout(() => done(false), 10_000))]);
    if (!quitInTime) {
      child.kill('SIGKILL');
      await exited;
    }
  }
}

async function startXvfb() {
  const server = spawn('Xvfb', ['-displayfd', '3', '-screen', '0', '1920x1080x24', '-nolisten', 'tcp'], { stdio: ['ignore', 'ignore', 'pipe', 'pipe'] });
  const display = await new Promise((done, reject) => {
    let text = '';
    server.stdio[3].on('data', (chunk) => {
      text += chunk.toString();
      if (text.includes('\n')) done(`:${text.trim()}`);
    });
    server.on('exit', (code) => reject(new Error(`Xvfb exited with ${code}`)));
  });
  const ended = new Promise((done) => server.on('exit', done));
  return { display, stop: () => (server.kill('SIGTERM'), ended) };
}

const median = (list) => {
  const sorted = [...list].sort((a, b) => a - b);
  const middle = Math.floor(sorted.length / 2);
  return sorted.length % 2 ? sorted[middle] : (sorted[middle - 1] + sorted[middle]) / 2;
};

// --- Main ----------------------------------------------------------------------------------------

const loadNow = () => loadavg().map((load) => load.toFixed(2)).join(' ');
const loadAtStart = loadNow();
const xvfb = await startXvfb();
const template = mkdtempSync(join(tmpdir(), 'tarnwick-usable-seed-'));
const figures = { floorPaint: [], usable: [], noteShown: [], tarnwickPaint: [] };
let failed = false;
try {
  const seeded = await launch(programs.tarnwick, template, seedScript, xvfb.display);
  if (!seeded.seeded) throw new Error(`seeding failed: ${seeded.error}`);
  for (let run = 0; run < runs; run++) {
    const floorDir = mkdtempSync(join(tmpdir(), 'tarnwick-usable-floor-'));
    const programDir = mkdtempSync(join(tmpdir(), 'tarnwick-usable-run-'));
    try {
      const floor = await launch(programs.floor, floorDir, floorScript, xvfb.display);
      figures.floorPaint.push(floor.firstPaint - floor.launchedAt);
      cpSync(template, programDir, { recursive: true });
      const program = await launch(programs.tarnwick, programDir, usableScript, xvfb.display);
      if (program.error) throw new Error(program.error);
      figures.usable.push(program.usable - program.launchedAt);
      figures.noteShown.push(program.noteShown - program.launchedAt);
      if (program.firstPaint) figures.tarnwickPaint.push(program.firstPaint - program.launchedAt);
    } finally {
      rmSync(floorDir, { recursive: true, force: true });
      rmSync(programDir, { recursive: true, force: true });
    }
  }
} catch (error) {
  console.error(`measure-usable: ${error instanceof Error ? error.message : error}`);
  failed = true;
} finally {
  rmSync(template, { recursive: true, force: true });
  await xvfb.stop();
}
if (failed) process.exit(1);

const floorPaint = median(figures.floorPaint);
const report = {
  runs,
  notes: noteCount,
  rendering: values.software ? 'software' : 'default',
  floorFirstPaintMs: floorPaint,
  tarnwickFirstPaintMs: figures.tarnwickPaint.length ? median(figures.tarnwickPaint) : null,
  dashboardUsableMs: median(figures.usable),
  dashboardUsableRatio: median(figures.usable) / floorPaint,
  firstNoteShownMs: median(figures.noteShown),
  firstNoteShownRatio: median(figures.noteShown) / floorPaint,
  raw: Object.fromEntries(Object.entries(figures).map(([key, list]) => [key, list.map(Math.round)])),
};
console.log(`Time to usable under Xvfb (${report.rendering} rendering), medians of ${runs} cold starts each`);
console.log(`  floor: first paint                                  ${floorPaint.toFixed(0)} ms`);
if (report.tarnwickFirstPaintMs !== null) console.log(`  tarnwick: first paint                               ${report.tarnwickFirstPaintMs.toFixed(0)} ms`);
console.log(
  `  tarnwick: first notebook row clickable              ${report.dashboardUsableMs.toFixed(0)} ms ` +
    `(ratio ${report.dashboardUsableRatio.toFixed(2)}; goal <= ${goalRatio}) ${report.dashboardUsableRatio <= goalRatio ? 'met' : 'MISSED'}`,
);
console.log(`  tarnwick: first note of ${noteCount} notes shown          ${report.firstNoteShownMs.toFixed(0)} ms (ratio ${report.firstNoteShownRatio.toFixed(2)})`);
console.log(`  raw: ${JSON.stringify(report.raw)}`);
console.log(`  load average at start ${loadAtStart}, at the end ${loadNow()}`);
if (values.json) writeFileSync(values.json, JSON.stringify(report, null, 2));
