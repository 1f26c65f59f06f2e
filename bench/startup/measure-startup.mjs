#!/usr/bin/env node
// Cold start and memory of the real program (the harness tarnwick_test_host) against the floor
// (tarnwick_floor, a minimal WebKitGTK page loaded the same way), under a private Xvfb, with the
// default renderers and with software rendering. Every run starts the program with a fresh data
// directory; the two programs alternate so that load from elsewhere on the machine hits both.
// Exits non-zero only when a figure could not be measured, never because a goal was missed.
import { spawn } from 'node:child_process';
import { existsSync, mkdtempSync, readFileSync, readdirSync, rmSync, writeFileSync } from 'node:fs';
import { loadavg, tmpdir } from 'node:os';
import { join, resolve } from 'node:path';
import { parseArgs } from 'node:util';

const SOFTWARE_RENDERING = {
  GSK_RENDERER: 'cairo',
  WEBKIT_SKIA_ENABLE_CPU_RENDERING: '1',
  WEBKIT_DISABLE_COMPOSITING_MODE: '1',
};
const SETTINGS = {
  default: { label: 'default rendering', env: {} },
  software: { label: 'software rendering (GSK_RENDERER=cairo, Skia CPU, no compositing)', env: SOFTWARE_RENDERING },
};
const GOALS = { script: 1.1, paint: 1.1, frame: 1.3, cpu: 1.3, pss: 1.1 };

const usage = `usage: measure-startup.mjs [--build-dir DIR] [--runs N] [--sample-ms MS] [--settings default,software]
                          [--tarnwick EXE] [--floor EXE] [--json FILE] [--verbose]`;

function parseOptions() {
  const { values } = parseArgs({
    options: {
      'build-dir': { type: 'string', default: 'build' },
      runs: { type: 'string', default: '7' },
      'sample-ms': { type: 'string', default: '3000' },
      settings: { type: 'string', default: 'default,software' },
      tarnwick: { type: 'string' },
      floor: { type: 'string' },
      json: { type: 'string' },
      verbose: { type: 'boolean', default: false },
      help: { type: 'boolean', default: false },
    },
  });
  if (values.help) {
    console.log(usage);
    process.exit(0);
  }
  const buildDir = resolve(values['build-dir']);
  const options = {
    runs: Number.parseInt(values.runs, 10),
    sampleMs: Number.parseInt(values['sample-ms'], 10),
    settings: values.settings.split(',').map((name) => name.trim()),
    programs: {
      floor: resolve(values.floor ?? join(buildDir, 'bench/startup/tarnwick_floor')),
      tarnwick: resolve(values.tarnwick ?? join(buildDir, 'host/e2e/tarnwick_test_host')),
    },
    json: values.json,
    verbose: values.verbose,
  };
  if (!(options.runs >= 1) || !(options.sampleMs >= 0)) fail(`bad --runs or --sample-ms\n${usage}`);
  if (options.runs < 7) console.log(`note: ${options.runs} runs; medians of fewer than 7 runs are indicative only`);
  for (const name of options.settings) if (!SETTINGS[name]) fail(`unknown setting "${name}"\n${usage}`);
  for (const [name, path] of Object.entries(options.programs)) {
    if (!existsSync(path)) fail(`${name}: ${path} does not exist (build the benchmarks and the test harness first)`);
  }
  return options;
}

function fail(message) {
  console.error(`measure-startup: ${message}`);
  process.exit(2);
}

// --- The page side ------------------------------------------------------------------------------

// The document-start script both programs get. Once the root element is marked as started it
// notes the time, waits for the first contentful paint (or gives up on it) and for the second
// animation frame after the mark, reports everything in one message and quits after `holdMs`,
// which leaves the launcher its window to sample memory.
function pageScript({ holdMs, paintWaitMs }) {
  return `(function () {
  'use strict';
  var host = function () { return window.webkit.messageHandlers.tarnwick; };
  var now = function () { return performance.timeOrigin + performance.now(); };
  var startedAt = null, frameAt = null, fcpAt = null, firstPaintAt = null, paintGivenUp = false, sent = false;
  var paintSupported = false;
  try {
    paintSupported = PerformanceObserver.supportedEntryTypes.indexOf('paint') >= 0;
    new PerformanceObserver(function (list) {
      list.getEntries().forEach(function (entry) {
        var at = performance.timeOrigin + entry.startTime;
        if (entry.name === 'first-contentful-paint' && fcpAt === null) fcpAt = at;
        if (entry.name === 'first-paint' && firstPaintAt === null) firstPaintAt = at;
      });
      maybeSend();
    }).observe({ type: 'paint', buffered: true });
  } catch (error) {
    paintSupported = false;
  }

  function maybeSend() {
    if (sent || startedAt === null || frameAt === null) return;
    if (paintSupported && fcpAt === null && !paintGivenUp) return;
    sent = true;
    var navigation = performance.getEntriesByType('navigation')[0];
    host().postMessage({ command: 'test_report', args: {
      timeOrigin: performance.timeOrigin, started: startedAt, frame: frameAt, fcp: fcpAt, firstPaint: firstPaintAt,
      mainScript: mainScriptAt(),
      paintSupported: paintSupported,
      navigation: navigation ? { responseEnd: navigation.responseEnd, domInteractive: navigation.domInteractive,
        domContentLoaded: navigation.domContentLoadedEventEnd } : null,
      sentAt: now() } });
    setTimeout(function () { host().postMessage({ command: 'test_quit' }); }, ${holdMs});
  }

  // When the main script's own code began, after its imports were fetched, compiled and run (a mark
  // the interface leaves; the floor's page leaves none).
  function mainScriptAt() {
    var entry = performance.getEntriesByName('main-script-ran', 'mark')[0];
    return entry ? performance.timeOrigin + entry.startTime : null;
  }

  function onStarted() {
    startedAt = now();
    requestAnimationFrame(function () { requestAnimationFrame(function () { frameAt = now(); maybeSend(); }); });
    setTimeout(function () { paintGivenUp = true; maybeSend(); }, ${paintWaitMs});
  }

  var isStarted = function () { return document.documentElement && document.documentElement.dataset.started === 'true'; };
  var watcher = new MutationObserver(function () {
    if (startedAt === null && isStarted()) { watcher.disconnect(); onStarted(); }
  });
  watcher.observe(document, { attributes: true, attributeFilter: ['data-started'], subtree: true });
})();
`;
}

// --- Processes and memory -------------------------------------------------------------------------

function readStat(pid) {
  try {
    const text = readFileSync(`/proc/${pid}/stat`, 'utf8');
    const close = text.lastIndexOf(')');
    const comm = text.slice(text.indexOf('(') + 1, close);
    const fields = text.slice(close + 2).split(' ');
    // utime, stime, cutime and cstime, in clock ticks: this process's CPU and that of its ended children.
    const ticks = [11, 12, 13, 14].reduce((sum, index) => sum + Number(fields[index]), 0);
    return { pid, comm, ppid: Number.parseInt(fields[1], 10), ticks };
  } catch {
    return null; // the process ended while we looked
  }
}

// `root` and every process below it, found through the parent links of /proc/*/stat.
function processTree(root) {
  const children = new Map();
  const stats = new Map();
  for (const entry of readdirSync('/proc')) {
    if (!/^\d+$/.test(entry)) continue;
    const stat = readStat(Number(entry));
    if (!stat) continue;
    stats.set(stat.pid, stat);
    if (!children.has(stat.ppid)) children.set(stat.ppid, []);
    children.get(stat.ppid).push(stat.pid);
  }
  const tree = [];
  const queue = stats.has(root) ? [root] : [];
  while (queue.length > 0) {
    const pid = queue.shift();
    tree.push(stats.get(pid));
    queue.push(...(children.get(pid) ?? []));
  }
  return tree;
}

// Pss, Rss and the private (unshared) part of one process, in KiB; null when it is gone.
function memoryOf(pid) {
  try {
    const text = readFileSync(`/proc/${pid}/smaps_rollup`, 'utf8');
    const field = (name) => Number((text.match(new RegExp(`^${name}:\\s+(\\d+) kB`, 'm')) ?? [0, 0])[1]);
    return {
      pss: field('Pss'),
      rss: field('Rss'),
      uss: field('Private_Clean') + field('Private_Dirty'),
    };
  } catch {
    return null;
  }
}

function sampleTree(root) {
  const processes = [];
  for (const { pid, comm } of processTree(root)) {
    const memory = memoryOf(pid);
    if (memory) processes.push({ pid, comm, ...memory });
  }
  const total = (key) => processes.reduce((sum, p) => sum + p[key], 0);
  return { pss: total('pss'), uss: total('uss'), rss: total('rss'), processes };
}

// CPU time used so far by each process of the tree under `root`, in ms (Linux counts 100 ticks a second).
function cpuOfTree(root) {
  return processTree(root).map(({ comm, ticks }) => ({ comm, cpuMs: ticks * 10 }));
}

const sleep = (ms) => new Promise((done) => setTimeout(done, ms));
// Like sleep, but does not keep the launcher alive once everything else has ended.
const timeLimit = (ms) => new Promise((done) => setTimeout(done, ms).unref());
const epochNow = () => performance.timeOrigin + performance.now();

// --- One cold start ------------------------------------------------------------------------------

async function runOnce({ program, binary, display, settingEnv, sampleMs, verbose }) {
  const dataDir = mkdtempSync(join(tmpdir(), `tarnwick-startup-${program}-`));
  const scriptPath = join(dataDir, 'startup-script.js');
  writeFileSync(scriptPath, pageScript({ holdMs: sampleMs + 1500, paintWaitMs: 5000 }));
  const env = {
    PATH: process.env.PATH ?? '/usr/bin:/bin',
    HOME: process.env.HOME ?? '/root',
    DISPLAY: display,
    TARNWICK_DATA_DIR: dataDir,
    TARNWICK_TEST_SCRIPT: scriptPath,
    XDG_CONFIG_HOME: join(dataDir, 'xdg-config'),
    XDG_DATA_HOME: join(dataDir, 'xdg-data'),
    XDG_CACHE_HOME: join(dataDir, 'xdg-cache'),
    ...settingEnv,
  };

  const spawnedAt = epochNow();
  const child = spawn(binary, [], { env, stdio: ['ignore', 'pipe', 'pipe'] });
  let stderr = '';
  child.stderr.on('data', (chunk) => (stderr += chunk.toString()));
  const exited = new Promise((done) => child.on('exit', (code, signal) => done({ code, signal })));
  const report = new Promise((done, reject) => {
    let pending = '';
    child.stdout.on('data', (chunk) => {
      pending += chunk.toString();
      let newline;
      while ((newline = pending.indexOf('\n')) >= 0) {
        const line = pending.slice(0, newline);
        pending = pending.slice(newline + 1);
        if (line.startsWith('TEST_REPORT ')) done({ receivedAt: epochNow(), ...JSON.parse(line.slice(12)) });
      }
    });
    exited.then(({ code, signal }) => reject(new Error(`exited (${code ?? signal}) before reporting`)));
  });
  const timeout = timeLimit(60_000).then(() => {
    throw new Error('no report within 60 s');
  });

  let seen = [];
  try {
    const page = await Promise.race([report, timeout]);
    const cpu = cpuOfTree(child.pid);
    // Memory right after the first paint and then over the sampling window; the peak counts.
    // The window closes well before the page asks to quit: once the host is gone its web
    // process no longer shares pages with it, and its PSS would jump.
    let peak = null;
    const deadline = page.sentAt + sampleMs;
    do {
      const sample = sampleTree(child.pid);
      if (!sample.processes.some((p) => p.pid === child.pid)) break;
      seen = sample.processes;
      if (peak === null || sample.pss > peak.pss) peak = sample;
      await sleep(200);
    } while (epochNow() < deadline);
    if (peak === null) throw new Error('the program ended before its memory could be sampled');

    const relative = (at) => (at === null || at === undefined ? null : at - spawnedAt);
    const fcp = relative(page.fcp);
    const run = {
      program,
      started: relative(page.started),
      paint: fcp ?? relative(page.frame),
      paintSource: fcp !== null ? 'first-contentful-paint' : 'second animation frame',
      fcp,
      firstPaint: relative(page.firstPaint),
      frame: relative(page.frame),
      timeOrigin: relative(page.timeOrigin),
      originToScript: page.started - page.timeOrigin,
      originToMain: page.mainScript === null || page.mainScript === undefined ? null : page.mainScript - page.timeOrigin,
      cpuMs: cpu.reduce((sum, p) => sum + p.cpuMs, 0),
      cpuByProcess: cpu,
      domContentLoaded: page.navigation ? page.timeOrigin + page.navigation.domContentLoaded - spawnedAt : null,
      deliveryMs: page.receivedAt - page.sentAt,
      peakPss: peak.pss,
      peakUss: peak.uss,
      peakRss: peak.rss,
      processes: peak.processes.map(({ comm, pss, uss }) => ({ comm, pss, uss })),
    };
    if (verbose) console.log(`  ${program}: ${JSON.stringify(run)}`);
    const exit = await Promise.race([exited, timeLimit(5000 + sampleMs).then(() => null)]);
    if (exit === null) throw new Error('did not quit after test_quit');
    if (exit.code !== 0) console.error(`  warning: ${program} ended with ${exit.code ?? exit.signal} after quitting`);
    return run;
  } finally {
    await endTree(child, seen, exited);
    rmSync(dataDir, { recursive: true, force: true });
    if (stderr.trim() && verbose) console.log(`  ${program} stderr: ${stderr.trim().split('\n').slice(-5).join(' | ')}`);
  }
}

// Ends what is left of a run: the program if it is still running, then any of the processes it
// started that outlived it (each by its own id, only if it still has the same name).
async function endTree(child, known, exited) {
  const alive = [...processTree(child.pid), ...known.map((p) => readStat(p.pid)).filter(Boolean)];
  if (child.exitCode === null && child.signalCode === null) child.kill('SIGKILL');
  await exited;
  for (let attempt = 0; attempt < 20; attempt += 1) {
    const left = alive.filter((p) => readStat(p.pid)?.comm === p.comm && p.pid !== child.pid);
    if (left.length === 0) return;
    if (attempt >= 10) for (const p of left) process.kill(p.pid, 'SIGKILL');
    await sleep(100);
  }
}

// --- Xvfb ----------------------------------------------------------------------------------------

async function startXvfb() {
  const server = spawn('Xvfb', ['-displayfd', '3', '-screen', '0', '1920x1080x24', '-nolisten', 'tcp'], {
    stdio: ['ignore', 'ignore', 'pipe', 'pipe'],
  });
  const display = await new Promise((done, reject) => {
    const timer = setTimeout(() => reject(new Error('Xvfb did not start within 15 s')), 15_000);
    let text = '';
    server.stdio[3].on('data', (chunk) => {
      text += chunk.toString();
      if (text.includes('\n')) {
        clearTimeout(timer);
        done(`:${text.trim()}`);
      }
    });
    server.on('error', (error) => reject(error));
    server.on('exit', (code) => reject(new Error(`Xvfb exited with ${code}`)));
  });
  const ended = new Promise((done) => server.on('exit', done));
  // Waits for the server to end, so that no defunct process is left behind.
  const stop = async () => {
    server.kill('SIGTERM');
    await Promise.race([ended, timeLimit(5000)]);
  };
  return { display, stop };
}

// --- Figures -------------------------------------------------------------------------------------

function median(values) {
  const sorted = values.filter((v) => v !== null && v !== undefined).sort((a, b) => a - b);
  if (sorted.length === 0) return null;
  const middle = Math.floor(sorted.length / 2);
  return sorted.length % 2 === 1 ? sorted[middle] : (sorted[middle - 1] + sorted[middle]) / 2;
}

const ms = (v) => v.toFixed(0);
const METRICS = [
  { key: 'started', label: 'script ran (ms)', goal: GOALS.script, isTime: true, format: ms },
  { key: 'paint', label: 'first paint (ms)', goal: GOALS.paint, isTime: true, format: ms },
  { key: 'frame', label: '2nd frame after mark (ms)', goal: GOALS.frame, isTime: true, format: ms },
  { key: 'timeOrigin', label: 'page time origin (ms)', isTime: true, format: ms },
  { key: 'originToScript', label: 'origin to script ran (ms)', isTime: true, format: ms },
  { key: 'originToMain', label: '  of which to main script (ms)', isTime: true, format: ms },
  { key: 'cpuMs', label: 'CPU to first paint (ms)', goal: GOALS.cpu, isTime: true, format: ms },
  { key: 'peakPss', label: 'peak PSS (MiB)', goal: GOALS.pss, format: (v) => (v / 1024).toFixed(1) },
  { key: 'peakUss', label: 'peak USS (MiB)', format: (v) => (v / 1024).toFixed(1) },
];

// Medians per kind of process, by the kernel's short process name ("tarnwick_test_h",
// "WebKitWebProces", ...): PSS and USS at the peak in KiB, CPU to first paint in ms.
function processMedians(runs) {
  const names = new Set(runs.flatMap((run) => run.processes.map((p) => p.comm)));
  const result = {};
  for (const name of names) {
    const sum = (list, key) => list.filter((p) => p.comm === name).reduce((s, p) => s + p[key], 0);
    result[name] = {
      pss: median(runs.map((run) => sum(run.processes, 'pss'))),
      uss: median(runs.map((run) => sum(run.processes, 'uss'))),
      cpuMs: median(runs.map((run) => sum(run.cpuByProcess, 'cpuMs'))),
    };
  }
  return result;
}

function summarise(settingName, results) {
  const lines = [];
  const pad = (text, width) => String(text).padStart(width);
  lines.push(`== ${SETTINGS[settingName].label}: medians of ${results.floor.length} cold starts`);
  // For times the best run of each is shown beside the medians: on a machine shared with other
  // work it is the figure least moved by that work. Not for memory: PSS falls when another
  // program happens to map the same libraries, so its lowest sample means nothing.
  lines.push(`${'metric'.padEnd(28)}${pad('floor', 10)}${pad('tarnwick', 10)}${pad('ratio', 8)}${pad('best ratio', 12)}  goal (on medians)`);
  const figures = {};
  const ratioOf = (a, b) => (a && b !== null ? b / a : null);
  for (const metric of METRICS) {
    const floor = median(results.floor.map((r) => r[metric.key]));
    const tarnwick = median(results.tarnwick.map((r) => r[metric.key]));
    const ratio = ratioOf(floor, tarnwick);
    const best = metric.isTime
      ? ratioOf(Math.min(...results.floor.map((r) => r[metric.key])), Math.min(...results.tarnwick.map((r) => r[metric.key])))
      : null;
    figures[metric.key] = { floor, tarnwick, ratio, bestRatio: best };
    const verdict = metric.goal === undefined || ratio === null ? '' : `<= ${metric.goal}  ${ratio <= metric.goal ? 'met' : 'MISSED'}`;
    lines.push(
      `${metric.label.padEnd(28)}${pad(floor === null ? '-' : metric.format(floor), 10)}` +
        `${pad(tarnwick === null ? '-' : metric.format(tarnwick), 10)}${pad(ratio === null ? '-' : ratio.toFixed(2), 8)}` +
        `${pad(best === null ? '-' : best.toFixed(2), 12)}  ${verdict}`,
    );
  }
  const sources = new Set([...results.floor, ...results.tarnwick].map((r) => r.paintSource));
  lines.push(`first paint taken from: ${[...sources].join(', ')}`);
  lines.push('by process (PSS/USS MiB, CPU ms):');
  for (const program of ['floor', 'tarnwick']) {
    const parts = Object.entries(processMedians(results[program]))
      .map(([name, { pss, uss, cpuMs }]) => `${name} ${(pss / 1024).toFixed(1)}/${(uss / 1024).toFixed(1)}, ${cpuMs}`)
      .join('; ');
    lines.push(`  ${program.padEnd(9)}${parts}`);
  }
  lines.push('raw runs (script ran / first paint ms, peak PSS MiB):');
  for (const program of ['floor', 'tarnwick']) {
    const raw = results[program]
      .map((r) => `${r.started.toFixed(0)}/${r.paint.toFixed(0)}/${(r.peakPss / 1024).toFixed(1)}`)
      .join('  ');
    lines.push(`  ${program.padEnd(9)}${raw}`);
  }
  // The floor does the same work every run: a wide spread of its own start-up times means that
  // other work on the machine moved the timings, and their ratios are not to be trusted.
  const floorStarts = results.floor.map((r) => r.started);
  const spread = Math.max(...floorStarts) / Math.min(...floorStarts);
  if (spread > 1.5) {
    lines.push(`warning: the floor's start-up times span ${spread.toFixed(1)}x; the machine was busy, timings are noisy`);
  }
  const lags = [...results.floor, ...results.tarnwick].map((r) => r.deliveryMs);
  lines.push(`report delivery page -> launcher, median ${median(lags).toFixed(1)} ms (a clock check: must be >= 0)`);
  return { text: lines.join('\n'), figures };
}

// --- Main ----------------------------------------------------------------------------------------

async function main() {
  const options = parseOptions();
  const xvfb = await startXvfb();
  const all = {};
  let failed = false;
  try {
    console.log(`Xvfb on ${xvfb.display}; ${options.runs} runs per program and setting; load average ${loadavg().map((l) => l.toFixed(2)).join(' ')}`);
    for (const settingName of options.settings) {
      const settingEnv = SETTINGS[settingName].env;
      const results = { floor: [], tarnwick: [] };
      const base = { display: xvfb.display, settingEnv, sampleMs: options.sampleMs, verbose: options.verbose };
      // One discarded start of each first, so that both find their files in the page cache.
      for (const program of ['floor', 'tarnwick']) {
        await runOnce({ ...base, program, binary: options.programs[program] }).catch(() => undefined);
      }
      for (let round = 0; round < options.runs; round += 1) {
        const order = round % 2 === 0 ? ['floor', 'tarnwick'] : ['tarnwick', 'floor'];
        for (const program of order) {
          let run = null;
          for (let attempt = 1; attempt <= 3 && run === null; attempt += 1) {
            try {
              run = await runOnce({ ...base, program, binary: options.programs[program] });
            } catch (error) {
              console.error(`  ${settingName}/${program} round ${round + 1} attempt ${attempt}: ${error.message}`);
            }
          }
          if (run === null) failed = true;
          else results[program].push(run);
        }
      }
      if (results.floor.length === 0 || results.tarnwick.length === 0) {
        console.error(`${settingName}: no successful runs`);
        failed = true;
        continue;
      }
      const summary = summarise(settingName, results);
      console.log(`\n${summary.text}\nload average now ${loadavg().map((l) => l.toFixed(2)).join(' ')}`);
      all[settingName] = { figures: summary.figures, runs: results };
    }
  } finally {
    await xvfb.stop();
  }
  if (options.json) writeFileSync(options.json, JSON.stringify(all, null, 2));
  if (failed) {
    console.error('measure-startup: some runs could not be measured');
    process.exit(1);
  }
}

main().catch((error) => {
  console.error(`measure-startup: ${error.stack ?? error}`);
  process.exit(1);
});
