#!/usr/bin/env node
// Start-up of the shipped program from its installed place against the same program in the build
// folder, with the floor (tarnwick_floor) measured in the same run. The packages of `make package`
// are installed into a throwaway root (dpkg --root); every start gets a fresh copy of one data
// folder whose first-start questions were answered (the floor: one it has used), and is timed from spawn to the request for
// the published version, which the interface sends once the dashboard is shown. The floor is timed
// from spawn to its page's first script. The three programs alternate; medians are printed.
import { spawn, execFileSync } from 'node:child_process';
import { cpSync, mkdirSync, mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { createServer } from 'node:http';
import { tmpdir } from 'node:os';
import { join, resolve } from 'node:path';
import { parseArgs } from 'node:util';

const { values } = parseArgs({
  options: {
    'build-dir': { type: 'string', default: 'build' },
    'packages-dir': { type: 'string' },
    runs: { type: 'string', default: '7' },
  },
});
const buildDir = resolve(values['build-dir']);
const packagesDir = resolve(values['packages-dir'] ?? join(buildDir, 'packages'));
const runs = Number.parseInt(values.runs, 10);
const version = execFileSync('sed', ['-n', 's/^CMAKE_PROJECT_VERSION:STATIC=//p', join(buildDir, 'CMakeCache.txt')]).toString().trim();
const arch = execFileSync('dpkg', ['--print-architecture']).toString().trim();
const work = mkdtempSync(join(tmpdir(), 'tarnwick-installed-bench-'));
const epochNow = () => performance.timeOrigin + performance.now();
const median = (list) => [...list].sort((a, b) => a - b)[Math.floor(list.length / 2)];

// The packages in a root of their own, as the installation test does.
const root = join(work, 'root');
for (const dir of ['var/lib/dpkg/info', 'var/lib/dpkg/updates']) mkdirSync(join(root, dir), { recursive: true });
writeFileSync(join(root, 'var/lib/dpkg/status'), '');
execFileSync('dpkg', [`--root=${root}`, '--log=/dev/null', '--force-not-root', '--force-script-chrootless', '--force-depends',
  '-i', join(packagesDir, `tarnwick_${version}_${arch}.deb`)], { stdio: 'ignore' });

const xvfb = spawn('Xvfb', ['-displayfd', '3', '-screen', '0', '1920x1080x24', '-nolisten', 'tcp'], { stdio: ['ignore', 'ignore', 'ignore', 'pipe'] });
const display = await new Promise((done) => {
  let text = '';
  xvfb.stdio[3].on('data', (chunk) => {
    text += chunk.toString();
    if (text.includes('\n')) done(`:${text.trim()}`);
  });
});

const versionRequests = [];
const endpoint = createServer((request, response) => {
  versionRequests.push(epochNow());
  response.writeHead(200, { 'content-type': 'application/json' });
  response.end(`{"version":"${version}"}`);
});
await new Promise((done) => endpoint.listen(0, '127.0.0.1', done));
const versionUrl = `http://127.0.0.1:${endpoint.address().port}/wp-json/my-varnu-app/v1/version`;

function environment(dataDir, extra) {
  return {
    PATH: process.env.PATH ?? '/usr/bin:/bin', HOME: process.env.HOME ?? '/root', DISPLAY: display,
    TARNWICK_DATA_DIR: dataDir, DBUS_SESSION_BUS_ADDRESS: 'unix:path=/nonexistent-session-bus',
    XDG_CONFIG_HOME: join(dataDir, 'xdg-config'), XDG_DATA_HOME: join(dataDir, 'xdg-data'), XDG_CACHE_HOME: join(dataDir, 'xdg-cache'),
    ...extra,
  };
}

// Resolves once no process of the group `pgid` is left; after 10 s the rest is killed.
async function groupEnded(pgid) {
  for (let waited = 0; ; waited += 100) {
    try {
      process.kill(-pgid, waited >= 10_000 ? 'SIGKILL' : 0);
    } catch {
      return; // ESRCH: the group is empty
    }
    await new Promise((r) => setTimeout(r, 100));
  }
}

// Runs `binary` until `done(child)` resolves, then ends it; resolves with the time done reported.
async function timed(binary, env, done) {
  const spawnedAt = epochNow();
  // A process group of its own: the web processes it starts are waited for before the next start.
  const child = spawn(binary, [], { env, stdio: ['ignore', 'pipe', 'pipe'], detached: true });
  let stderr = '';
  child.stderr.on('data', (chunk) => (stderr += chunk.toString()));
  const exited = new Promise((finish) => child.on('exit', finish));
  const timeout = new Promise((_, reject) =>
    setTimeout(() => reject(new Error(`${binary}: nothing within 60 s; stderr: ${stderr}`)), 60_000).unref());
  try {
    return (await Promise.race([done(child), timeout])) - spawnedAt;
  } finally {
    child.kill('SIGTERM');
    const ended = await Promise.race([exited.then(() => true), new Promise((r) => setTimeout(() => r(false), 10_000))]);
    if (!ended) child.kill('SIGKILL');
    await exited;
    await groupEnded(child.pid);
  }
}

const reportLine = (child) => new Promise((finish) => {
  child.stdout.on('data', (chunk) => { if (chunk.toString().includes('TEST_REPORT ')) finish(epochNow()); });
});
const script = (dir, body) => {
  mkdirSync(dir, { recursive: true });
  const path = join(dir, 'script.js');
  writeFileSync(path, `window.addEventListener('DOMContentLoaded', () => { const host = window.webkit.messageHandlers.tarnwick; ${body} });`);
  return path;
};

// One data folder with the first start answered, copied for every start.
const seed = join(work, 'seed');
await timed(join(buildDir, 'host/e2e/tarnwick_test_host'), environment(seed, {
  TARNWICK_TEST_SCRIPT: script(work, `const wait = () => document.documentElement.dataset.started === 'true'
    ? (localStorage.setItem('languageSelected', 'true'), localStorage.setItem('accepttedTerms', 'true'),
       host.postMessage({ command: 'test_report', args: {} }), host.postMessage({ command: 'test_quit' }))
    : setTimeout(wait, 20); wait();`),
}), reportLine);

// The floor starts from a folder it has used once before, as the program does.
const floorSeed = join(work, 'floor-seed');
const floorScript = script(join(work, 'floor-script'), `host.postMessage({ command: 'test_report', args: {} });`);
await timed(join(buildDir, 'bench/startup/tarnwick_floor'), environment(floorSeed, { TARNWICK_TEST_SCRIPT: floorScript }), reportLine);

const programs = {
  floor: { binary: join(buildDir, 'bench/startup/tarnwick_floor'), times: [] },
  build: { binary: join(buildDir, 'src/tarnwick'), times: [] },
  installed: { binary: join(root, 'usr/bin/tarnwick'), times: [] },
};
try {
  for (let run = 0; run < runs; run += 1) {
    for (const [name, program] of Object.entries(programs)) {
      const dataDir = join(work, `${name}-${run}`);
      if (name === 'floor') {
        cpSync(floorSeed, dataDir, { recursive: true });
        program.times.push(await timed(program.binary, environment(dataDir, { TARNWICK_TEST_SCRIPT: floorScript }), reportLine));
      } else {
        cpSync(seed, dataDir, { recursive: true });
        const before = versionRequests.length;
        program.times.push(await timed(program.binary, environment(dataDir, { TARNWICK_VERSION_URL: versionUrl }), () =>
          new Promise((finish) => { const check = () => (versionRequests.length > before ? finish(versionRequests[before]) : setTimeout(check, 10)); check(); })));
      }
    }
  }
  const floor = median(programs.floor.times);
  console.log(`start-up, medians of ${runs} runs (ms; ratio to the floor measured in the same run)`);
  for (const [name, program] of Object.entries(programs)) {
    const m = median(program.times);
    console.log(`  ${name.padEnd(10)} ${m.toFixed(0).padStart(6)} ms  ${(m / floor).toFixed(2)} x floor   [${program.times.map((t) => t.toFixed(0)).join(' ')}]`);
  }
  console.log(`  installed / build: ${(median(programs.installed.times) / median(programs.build.times)).toFixed(2)}`);
} finally {
  endpoint.close();
  xvfb.kill('SIGTERM');
  // Web processes of the last start may still be writing their caches.
  rmSync(work, { recursive: true, force: true, maxRetries: 10, retryDelay: 200 });
}
