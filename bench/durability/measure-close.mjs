#!/usr/bin/env node
// Time from a window manager's close request (WM_DELETE_WINDOW) to the end of the real program
// (the harness tarnwick_test_host), under a private Xvfb: with nothing pending (the floor) and
// with 10 rich-text editors each holding a save that their quiet period has not written yet.
// After the last run with pending saves the program is started again to check that all 10
// were written. Medians of --runs runs of each, alternating. Exits non-zero only when a figure
// could not be measured or a pending save was lost, never because a goal was missed.
import { existsSync, rmSync, writeFileSync } from 'node:fs';
import { join, resolve } from 'node:path';
import { parseArgs } from 'node:util';
import {
  execFileAsync,
  makeDataDir,
  median,
  openSeededNotebook,
  pageScript,
  startDisplay,
  startHarness,
  storeHelpers,
} from './session.mjs';

const EDITORS = 10;
const GOALS_MS = { none: 50, pending: 300 };

const { values } = parseArgs({
  options: {
    'build-dir': { type: 'string', default: 'build' },
    runs: { type: 'string', default: '7' },
    json: { type: 'string' },
  },
});
const buildDir = resolve(values['build-dir']);
const runs = Number.parseInt(values.runs, 10);
const harness = join(buildDir, 'host/e2e/tarnwick_test_host');
const closer = join(buildDir, 'host/e2e/send_close_request');
for (const path of [harness, closer]) {
  if (!existsSync(path)) {
    console.error(`missing ${path} (build with tests enabled)`);
    process.exit(1);
  }
}

const seed = {
  notes: [{ id: 'n1', name: 'Ten texts', siblingOf: '' }],
  items: Array.from({ length: EDITORS }, (_, i) => ({ id: `t${i}`, noteId: 'n1', siblingOf: i ? `t${i - 1}` : '', type: 'text' })),
};

// Opens the note; with `mark`, types it into every editor through the editing commands (which the
// editors handle as typing) and reports at once, well inside the 2 s quiet period.
function script(mark) {
  return pageScript(`
  ${storeHelpers}
  ${openSeededNotebook(seed)}
  const editors = await new Promise((resolve) => {
    const check = () => {
      const found = document.querySelectorAll('#noteContentList .ProseMirror');
      found.length >= ${EDITORS} ? resolve([...found]) : setTimeout(check, 20);
    };
    check();
  });
  const stored = Object.fromEntries((await readAll('contents_data')).map((record) => [record.id, record.data]));
  const mark = ${JSON.stringify(mark)};
  if (mark) {
    editors.forEach((editor, i) => {
      editor.focus();
      document.execCommand('insertText', false, mark + ' ' + i);
    });
  }
  report({ step: 'ready', stored });
`);
}

async function windowId(display) {
  for (;;) {
    try {
      const { stdout } = await execFileAsync('xdotool', ['search', '--onlyvisible', '--name', '^Tarnwick$'], {
        env: { ...process.env, DISPLAY: display },
      });
      const id = stdout.trim().split('\n')[0];
      if (id) return id;
    } catch {
      // no window yet
    }
    await new Promise((r) => setTimeout(r, 50));
  }
}

async function closeOnce(session, dataDir, mark) {
  const run = startHarness({ binary: harness, session, dataDir, script: script(mark) });
  const id = await windowId(session.display);
  const ready = await run.waitForReport((r) => r.step === 'ready' || r.error, 90_000);
  if (ready.error) throw new Error(ready.error);
  // The sender has put the request on the X server (XSync) when it ends; its own start-up is not counted.
  await execFileAsync(closer, [id], { env: { ...process.env, DISPLAY: session.display } });
  const sentAt = performance.now();
  const exit = await run.exited;
  if (exit.code !== 0) throw new Error(`exit ${exit.code ?? exit.signal}: ${exit.stderr}`);
  return { ms: exit.at - sentAt, stored: ready.stored, stderr: exit.stderr };
}

const session = await startDisplay();
const dataDir = makeDataDir('close-bench');
const times = { none: [], pending: [] };
let failed = false;
try {
  await closeOnce(session, dataDir, ''); // seeds the notebook and warms the caches
  let lastMark = '';
  for (let i = 0; i < runs; i++) {
    const none = await closeOnce(session, dataDir, '');
    times.none.push(none.ms);
    if (none.stderr.trim()) console.log(`stderr of run ${i}, nothing pending: ${none.stderr.trim()}`);
    lastMark = `run ${i}`;
    const pending = await closeOnce(session, dataDir, lastMark);
    times.pending.push(pending.ms);
    if (pending.stderr.trim()) console.log(`stderr of run ${i}, pending: ${pending.stderr.trim()}`);
  }
  // Everything typed before the last close must be in the store.
  const check = await closeOnce(session, dataDir, '');
  const missing = seed.items.filter((item, i) => !String(check.stored[`${item.id}p`]).includes(`${lastMark} ${i}`));
  if (missing.length > 0) {
    failed = true;
    console.error(`lost pending saves: ${missing.map((item) => item.id).join(', ')}`);
  } else {
    console.log(`all ${EDITORS} pending saves of the last run were in the store after a restart`);
  }
} catch (error) {
  failed = true;
  console.error(`measurement failed: ${error.stack ?? error}`);
} finally {
  session.stop();
  rmSync(dataDir, { recursive: true, force: true });
}

if (times.none.length > 0) {
  const none = median(times.none);
  const pending = median(times.pending);
  console.log(`== Close request to process exit, medians of ${times.none.length} runs each`);
  console.log(`nothing pending (floor)       ${none.toFixed(1).padStart(8)} ms   goal < ${GOALS_MS.none} ms`);
  console.log(`${EDITORS} editors with pending saves ${pending.toFixed(1).padStart(8)} ms   goal < ${GOALS_MS.pending} ms   ratio to floor ${(pending / none).toFixed(2)}`);
  console.log(`all runs (ms): nothing pending ${times.none.map((t) => t.toFixed(0)).join(' ')}; pending ${times.pending.map((t) => t.toFixed(0)).join(' ')}`);
  if (values.json) writeFileSync(values.json, JSON.stringify({ runs: times, medians: { none, pending }, goalsMs: GOALS_MS }, null, 2));
}
process.exit(failed ? 1 : 0);
