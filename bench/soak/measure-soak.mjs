#!/usr/bin/env node
// Memory over a long day in the real program (the harness tarnwick_test_host) under a private Xvfb: a
// notebook of 200 notes, each with a rich text, a code block and a flash card, clicked from note to
// note. Prints the PSS of the whole program (the host and every process below it: the WebKit web and
// network processes) after the first note and after every 200 switches, with its ratio to the first
// figure, which is the floor of the run; beside it the private (USS) and anonymous memory, which other
// WebKit programs on the machine do not move the way they move PSS. Then, with --idle-seconds S above 0, the CPU time each kind of
// process takes while the page does nothing for S seconds (the web process's memory checks and what they
// release), as a share of one core. Exits non-zero only when the run could not be measured, never
// because a goal was missed.
//
// usage: node bench/soak/measure-soak.mjs [--build-dir DIR] [--program EXE] [--switches N] [--every N]
//                                         [--notes N] [--idle-seconds S] [--json FILE]
import { cpSync, existsSync, readFileSync, readdirSync, rmSync, writeFileSync } from 'node:fs';
import { loadavg } from 'node:os';
import { join, resolve } from 'node:path';
import { parseArgs } from 'node:util';
import { makeDataDir, sleep, startDisplay, startHarness } from '../durability/session.mjs';
import { seedScript, soakScript } from './page-scripts.mjs';

const GOALS = { ratio: 1.3, pssMiB: 600 };
const { values } = parseArgs({
  options: {
    'build-dir': { type: 'string', default: 'build' },
    program: { type: 'string' },
    switches: { type: 'string', default: '1000' },
    every: { type: 'string', default: '200' },
    notes: { type: 'string', default: '200' },
    'idle-seconds': { type: 'string', default: '60' },
    json: { type: 'string' },
  },
});
const program = resolve(values.program ?? join(values['build-dir'], 'host/e2e/tarnwick_test_host'));
const switches = Number.parseInt(values.switches, 10);
const every = Number.parseInt(values.every, 10);
const noteCount = Number.parseInt(values.notes, 10);
const idleSeconds = Number.parseInt(values['idle-seconds'], 10);
if (!existsSync(program)) fail(`${program} does not exist (build tarnwick_test_host first)`);
if (!(switches >= 1) || !(every >= 1) || !(noteCount >= 2) || !(idleSeconds >= 0)) fail('bad --switches, --every, --notes or --idle-seconds');

function fail(message) {
  console.error(`measure-soak: ${message}`);
  process.exit(2);
}

// --- Memory of a process tree ---------------------------------------------------------------------

// Every process as { pid, comm, ppid }, read from /proc/*/stat (a process may end while we look).
function allProcesses() {
  const list = [];
  for (const entry of readdirSync('/proc')) {
    if (!/^\d+$/.test(entry)) continue;
    try {
      const text = readFileSync(`/proc/${entry}/stat`, 'utf8');
      const close = text.lastIndexOf(')');
      list.push({ pid: Number(entry), comm: text.slice(text.indexOf('(') + 1, close), ppid: Number.parseInt(text.slice(close + 2).split(' ')[1], 10), stat: text });
    } catch {
      // ended meanwhile
    }
  }
  return list;
}

// `root` and every process below it, from `processes`.
function treeOf(root, processes) {
  const tree = [];
  const queue = [root];
  while (queue.length > 0) {
    const pid = queue.shift();
    const process = processes.find((p) => p.pid === pid);
    if (process) tree.push(process);
    for (const child of processes) if (child.ppid === pid) queue.push(child.pid);
  }
  return tree;
}

// CPU time (user and system, in clock ticks of 10 ms) of `root` and every process below it, by pid.
function cpuOfTree(root) {
  const ticks = new Map();
  for (const { pid, comm, stat } of treeOf(root, allProcesses())) {
    const fields = stat.slice(stat.lastIndexOf(')') + 2).split(' ');
    ticks.set(pid, { comm, ticks: Number(fields[11]) + Number(fields[12]) });
  }
  return ticks;
}

// PSS in KiB of `root` and every process below it, with the figure of each process.
function pssOfTree(root) {
  const tree = treeOf(root, allProcesses());
  const sampled = [];
  for (const { pid, comm } of tree) {
    try {
      const text = readFileSync(`/proc/${pid}/smaps_rollup`, 'utf8');
      const field = (name) => Number((text.match(new RegExp(`^${name}:\\s+(\\d+) kB`, 'm')) ?? [0, 0])[1]);
      const status = readFileSync(`/proc/${pid}/status`, 'utf8');
      const anon = Number((status.match(/^RssAnon:\s+(\d+) kB/m) ?? [0, 0])[1]);
      sampled.push({ pid, comm, pss: field('Pss'), uss: field('Private_Clean') + field('Private_Dirty'), anon });
    } catch {
      // ended meanwhile
    }
  }
  const total = (key) => sampled.reduce((sum, p) => sum + p[key], 0);
  return { pss: total('pss'), uss: total('uss'), anon: total('anon'), processes: sampled };
}

// --- The program ---------------------------------------------------------------------------------

/**
 * Starts the program on `dataDir` with `script` and calls `onReport(report, pid)` (awaited) for each
 * report, until one has `done`, `error` or `seeded`; resolves with that one once the program has ended
 * (killed if it does not quit within 15 s). Rejects when it ends first or `limitMs` passes.
 */
async function runProgram(session, dataDir, script, limitMs, onReport) {
  const harness = startHarness({ binary: program, session, dataDir, script });
  const deadline = Date.now() + limitMs;
  let handled = 0;
  let ended;
  try {
    for (;;) {
      const report = await harness.waitForReport((r) => harness.reports.indexOf(r) >= handled, Math.max(1, deadline - Date.now()));
      handled += 1;
      await onReport(report, harness.pid);
      if (report.done || report.error || report.seeded) return (ended = report);
    }
  } finally {
    // What the program said when the run went wrong (a web process that ended, a failed load).
    if (!ended || ended.error) console.error(`  the program's last words: ${harness.stderr().trim().split('\n').slice(-6).join(' | ')}`);
    const quit = await Promise.race([harness.exited.then(() => true), sleep(15_000).then(() => false)]);
    if (!quit) {
      harness.child.kill('SIGKILL');
      await harness.exited;
    }
  }
}

// --- Main -----------------------------------------------------------------------------------------

const mib = (kib) => kib / 1024;
const load = () => loadavg().map((l) => l.toFixed(2)).join(' ');
const byKind = (processes, key) => {
  const kinds = {};
  for (const process of processes) kinds[process.comm] = (kinds[process.comm] ?? 0) + process[key];
  return Object.entries(kinds).map(([comm, pss]) => `${comm} ${mib(pss).toFixed(0)}`).join(', ');
};

const session = await startDisplay();
const template = makeDataDir('soak-seed');
const dataDir = makeDataDir('soak-run');
const checkpoints = [];
let failed = false;
let msPerSwitch = null;
let idleCpu = null;
console.log(`Soak run: ${noteCount} notes (rich text, code block, flash card each), ${switches} note switches; ` +
  `load average at start ${load()}`);
try {
  const seeded = await runProgram(session, template, seedScript(noteCount), 180_000, () => {});
  if (!seeded.seeded) throw new Error(`seeding failed: ${seeded.error}`);
  cpSync(template, dataDir, { recursive: true });
  const script = soakScript({ noteCount, switches, every, settleMs: 2000, holdMs: 1500, idleMs: idleSeconds * 1000 });
  const last = await runProgram(session, dataDir, script, 120_000 + switches * 5_000 + idleSeconds * 1000, async (report, pid) => {
    if (report.checkpoint) await sampleCheckpoint(report, pid);
    if (report.idle) await sampleIdleCpu(pid);
  });
  if (last.error) throw new Error(last.error);
  msPerSwitch = last.msPerSwitch;
} catch (error) {
  console.error(`measure-soak: ${error instanceof Error ? error.message : error}`);
  failed = true;
} finally {
  rmSync(template, { recursive: true, force: true });
  rmSync(dataDir, { recursive: true, force: true });
  session.stop();
}

// Three samples over the page's idle hold (1.5 s); the middle one counts.
async function sampleCheckpoint(report, pid) {
  const samples = [];
  for (let i = 0; i < 3; i++) {
    samples.push(pssOfTree(pid));
    await sleep(250);
  }
  const sample = samples.sort((a, b) => a.pss - b.pss)[1];
  const floor = checkpoints[0] ?? sample;
  checkpoints.push({ switches: report.switches, pss: sample.pss, ratio: sample.pss / floor.pss, uss: sample.uss,
    ussRatio: sample.uss / floor.uss, anon: sample.anon, anonRatio: sample.anon / floor.anon, load: loadavg()[0],
    processes: sample.processes });
  // USS (private memory) and anonymous memory beside PSS: PSS and USS also move when other WebKit programs
  // on the machine start or end (the engine's library pages are then shared by more or fewer processes);
  // anonymous memory is what the processes allocated themselves.
  console.log(`  after ${String(report.switches).padStart(5)} switches  PSS ${mib(sample.pss).toFixed(1).padStart(7)} MiB` +
    `  ratio ${(sample.pss / floor.pss).toFixed(2)}  USS ${mib(sample.uss).toFixed(1).padStart(7)} MiB ratio ` +
    `${(sample.uss / floor.uss).toFixed(2)}  anonymous ${mib(sample.anon).toFixed(1).padStart(7)} MiB ratio ` +
    `${(sample.anon / floor.anon).toFixed(2)}  (PSS by process: ${byKind(sample.processes, 'pss')}; anonymous: ` +
    `${byKind(sample.processes, 'anon')}; load ${load()})`);
}

// The CPU each kind of process takes over `idleSeconds` while the page does nothing.
async function sampleIdleCpu(pid) {
  const before = cpuOfTree(pid);
  const started = Date.now();
  await sleep(idleSeconds * 1000);
  const after = cpuOfTree(pid);
  const seconds = (Date.now() - started) / 1000;
  const kinds = {};
  for (const [child, { comm, ticks }] of after) kinds[comm] = (kinds[comm] ?? 0) + ticks - (before.get(child)?.ticks ?? ticks);
  // And the memory at the end of the idle time: what the memory checks gave back meanwhile.
  const memory = pssOfTree(pid);
  const floor = checkpoints[0] ?? memory;
  idleCpu = { seconds, percentOfCore: Object.fromEntries(Object.entries(kinds).map(([comm, ticks]) => [comm, ticks / seconds])),
    pss: memory.pss, ratio: memory.pss / floor.pss, anon: memory.anon, anonRatio: memory.anon / floor.anon };
  console.log(`  idle for ${seconds.toFixed(0)} s, CPU as a share of one core: ` +
    Object.entries(idleCpu.percentOfCore).map(([comm, percent]) => `${comm} ${percent.toFixed(2)} %`).join(', '));
  console.log(`  after the idle time  PSS ${mib(memory.pss).toFixed(1)} MiB ratio ${idleCpu.ratio.toFixed(2)}  anonymous ` +
    `${mib(memory.anon).toFixed(1)} MiB ratio ${idleCpu.anonRatio.toFixed(2)}  (anonymous: ${byKind(memory.processes, 'anon')})`);
}

if (checkpoints.length > 1) {
  const floor = checkpoints[0].pss;
  const peak = Math.max(...checkpoints.map((c) => c.pss));
  const end = checkpoints[checkpoints.length - 1];
  console.log(`  first note ${mib(floor).toFixed(1)} MiB; after ${end.switches} switches ${mib(end.pss).toFixed(1)} MiB ` +
    `(ratio ${end.ratio.toFixed(2)}; goal <= ${GOALS.ratio}) ${end.ratio <= GOALS.ratio ? 'met' : 'MISSED'}; ` +
    `highest ${mib(peak).toFixed(1)} MiB (goal <= ${GOALS.pssMiB}) ${mib(peak) <= GOALS.pssMiB ? 'met' : 'MISSED'}`);
  console.log(`  USS: first note ${mib(checkpoints[0].uss).toFixed(1)} MiB; after ${end.switches} switches ` +
    `${mib(end.uss).toFixed(1)} MiB (ratio ${end.ussRatio.toFixed(2)}); anonymous: ${mib(checkpoints[0].anon).toFixed(1)} ` +
    `-> ${mib(end.anon).toFixed(1)} MiB (ratio ${end.anonRatio.toFixed(2)})`);
  if (msPerSwitch !== null) console.log(`  ${msPerSwitch.toFixed(0)} ms per switch; load average at end ${load()}`);
}
if (values.json) writeFileSync(values.json, JSON.stringify({ notes: noteCount, switches, every, msPerSwitch, idleCpu, checkpoints }, null, 2));
if (failed) process.exit(1);
