#!/usr/bin/env node
// Hard kills of the real program (the harness tarnwick_test_host) while it writes: each trial starts
// the program on a fresh data directory with one notebook (a note holding a rich text, a code block
// and a sketch, and four more notes), lets the page work through a seeded random sequence of edits
// (text and code typed through the editing commands, sketch strokes from pointer events, notes moved
// through the note list's move buttons), and SIGKILLs the program with all its web processes at a
// random moment. The program is then started again and must open its database with every record
// whole, every note shown once in its list, every item once in its note, and nothing lost but the
// edits of the last quiet period (plus kSlackMs for the write itself).
// Usage: kill-trials.mjs [--build-dir build] [--trials 20] [--seed 1] [--json FILE]
// Exits non-zero when a trial fails or cannot be run.
import { existsSync, readFileSync, readdirSync, rmSync, writeFileSync } from 'node:fs';
import { join, resolve } from 'node:path';
import { parseArgs } from 'node:util';
import { makeDataDir, openSeededNotebook, pageScript, sleep, startDisplay, startHarness, storeHelpers } from './session.mjs';

const QUIET_MS = { text: 2000, code: 2000, sketch: 1000 };
const SLACK_MS = 1000;

const { values } = parseArgs({
  options: {
    'build-dir': { type: 'string', default: 'build' },
    trials: { type: 'string', default: '20' },
    seed: { type: 'string', default: '1' },
    json: { type: 'string' },
  },
});
const harness = join(resolve(values['build-dir']), 'host/e2e/tarnwick_test_host');
if (!existsSync(harness)) {
  console.error(`missing ${harness} (build with tests enabled)`);
  process.exit(1);
}

// mulberry32: a small seeded generator, the same sequence on every machine.
function generator(seed) {
  let state = seed >>> 0;
  return () => {
    state = (state + 0x6d2b79f5) >>> 0;
    let t = state;
    t = Math.imul(t ^ (t >>> 15), t | 1);
    t ^= t + Math.imul(t ^ (t >>> 7), t | 61);
    return ((t ^ (t >>> 14)) >>> 0) / 4294967296;
  };
}

const seed = {
  notes: ['n1', 'n2', 'n3', 'n4', 'n5'].map((id, i) => ({ id, name: `Note ${i + 1}`, siblingOf: i ? `n${i}` : '' })),
  items: [
    { id: 't1', noteId: 'n1', siblingOf: '', type: 'text' },
    { id: 'c1', noteId: 'n1', siblingOf: 't1', type: 'code' },
    { id: 's1', noteId: 'n1', siblingOf: 'c1', type: 'sketch' },
  ],
};

const openNote = `
  ${openSeededNotebook(seed)}
  const text = await waitFor('#noteContentList [data-content-id="t1"] .ProseMirror');
  const code = await waitFor('#noteContentList [data-content-id="c1"] .cm-content');
  const canvas = await waitFor('#noteContentList [data-content-id="s1"] canvas');
  await waitFor('.note_row[data-note-id="n5"]');
`;

// The working page: a seeded sequence of edits, each reported with the page's clock when done.
function workScript(trialSeed) {
  return pageScript(`
  ${storeHelpers}
  ${openNote}
  ${generator.toString()}
  const random = generator(${trialSeed});
  const pause = (ms) => new Promise((resolve) => setTimeout(resolve, ms));
  const typeInto = (element, words) => {
    element.focus();
    const selection = window.getSelection();
    selection.selectAllChildren(element);
    selection.collapseToEnd();
    document.execCommand('insertText', false, words);
    // The code editor saves after a key release, as typing gives it.
    element.dispatchEvent(new KeyboardEvent('keyup', { key: 'x', bubbles: true }));
  };
  const stroke = async () => {
    const box = canvas.getBoundingClientRect();
    const at = (fx, fy) => ({ clientX: box.left + box.width * fx, clientY: box.top + box.height * fy, pointerId: 1,
      pointerType: 'mouse', button: 0, buttons: 1, bubbles: true });
    const x = 0.1 + random() * 0.6;
    const y = 0.1 + random() * 0.6;
    canvas.dispatchEvent(new PointerEvent('pointerdown', at(x, y)));
    for (let i = 1; i <= 8; i++) {
      canvas.dispatchEvent(new PointerEvent('pointermove', at(x + i * 0.02, y + i * 0.015)));
      await pause(5);
    }
    canvas.dispatchEvent(new PointerEvent('pointerup', at(x + 0.18, y + 0.135)));
  };
  const move = async () => {
    const rows = [...document.querySelectorAll('.note_row[data-note-id]')].map((row) => row.dataset.noteId);
    const moved = rows.filter((id) => id !== 'n1')[Math.floor(random() * 4)];
    const targets = rows.filter((id) => id !== moved);
    const target = targets[Math.floor(random() * targets.length)];
    document.querySelector('.note_row[data-note-id="' + moved + '"] button.more').click();
    (await waitFor('#moveNoteRow')).click();
    (await waitFor('.note_row[data-note-id="' + target + '"] button.insert_below')).click();
    await waitFor('.note_row[data-note-id="' + moved + '"] button.more');
    return moved + ' below ' + target;
  };
  // The pad takes its size after the first frames; a stroke before that is not drawn.
  const inked = () => {
    const pixels = canvas.getContext('2d').getImageData(0, 0, canvas.width, canvas.height).data;
    let count = 0;
    for (let i = 3; i < pixels.length; i += 4) if (pixels[i] !== 0) count++;
    return count;
  };
  while (!(canvas.width > 0 && canvas.getBoundingClientRect().width > 0)) await pause(20);
  await new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(resolve)));
  report({ step: 'working', at: Date.now() });
  let counter = 0;
  for (;;) {
    const choice = random();
    if (choice < 0.35) {
      const words = Array.from({ length: 1 + Math.floor(random() * 3) }, () => 'a' + ++counter + ' ').join('');
      typeInto(text, words);
      await pause(30);
      report({ step: 'did', kind: 'text', words: words.trim().split(' '), at: Date.now(), landed: text.textContent.includes(words.trim()) });
    } else if (choice < 0.7) {
      const words = Array.from({ length: 1 + Math.floor(random() * 3) }, () => 'b' + ++counter + ' ').join('');
      typeInto(code, words);
      await pause(30);
      report({ step: 'did', kind: 'code', words: words.trim().split(' '), at: Date.now(), landed: code.textContent.includes(words.trim()) });
    } else if (choice < 0.85) {
      const before = inked();
      await stroke();
      report({ step: 'did', kind: 'sketch', at: Date.now(), landed: inked() > before });
    } else {
      report({ step: 'did', kind: 'move', what: await move(), at: Date.now() });
    }
    await pause(100 + random() * 3000);
  }
`);
}

// The page after the restart: what the store holds, then what the notebook shows once opened.
const checkScript = pageScript(`
  ${storeHelpers}
  await waitFor('#notebooks_list');
  const stored = { notes: await readAll('notes'), contents: await readAll('contents'), payloads: await readAll('contents_data') };
  report({ step: 'stored', stored });
  ${openNote}
  const shownNotes = [...document.querySelectorAll('.note_row[data-note-id]')].map((row) => row.dataset.noteId);
  const shownItems = [...document.querySelectorAll('#noteContentList [data-content-id]')].map((item) => item.dataset.contentId);
  report({ step: 'shown', shownNotes, shownItems, code: code.textContent });
`);

// Every action of `kind` whose edits had a quiet period before the kill: it, or a later edit of the
// same kind, was followed by QUIET_MS + SLACK_MS without an edit of that kind.
function dueActions(actions, kind, killAt) {
  const list = actions.filter((a) => a.kind === kind);
  const due = new Array(list.length).fill(false);
  let laterQuiet = false;
  for (let i = list.length - 1; i >= 0; i--) {
    const next = i + 1 < list.length ? list[i + 1].at : killAt;
    laterQuiet ||= next - list[i].at >= QUIET_MS[kind] + SLACK_MS;
    due[i] = laterQuiet;
  }
  return list.filter((_, i) => due[i]);
}

function checkChain(records, what) {
  const ids = new Set(records.map((r) => r.id));
  const heads = records.filter((r) => r.sibling_of === '');
  const linked = new Set(records.map((r) => r.sibling_of));
  if (heads.length !== 1 || linked.size !== records.length || records.some((r) => r.sibling_of && !ids.has(r.sibling_of))) {
    return `${what}: stored order needs repair (${records.map((r) => `${r.id}<-${r.sibling_of || '^'}`).join(' ')})`;
  }
  return undefined;
}

function verify(trial, actions, killAt, stored, shown) {
  const problems = [];
  const repaired = [];
  const payload = (id) => stored.payloads.find((p) => p.id === id)?.data;
  for (const [id, kind] of [['t1p', 'text'], ['c1p', 'code']]) {
    if (typeof payload(id) !== 'string') problems.push(`${kind} payload is not text: ${JSON.stringify(payload(id))}`);
  }
  const sketch = payload('s1p');
  const strokes = sketch === '' ? [] : sketch?.padJSON?.strokes;
  if (!Array.isArray(strokes) || strokes.some((s) => !Array.isArray(s.points) || s.points.length === 0)) {
    problems.push(`sketch payload is not whole: ${JSON.stringify(sketch).slice(0, 200)}`);
  }
  let oldestLostMs = 0;
  for (const [kind, id] of [['text', 't1p'], ['code', 'c1p']]) {
    for (const action of dueActions(actions, kind, killAt)) {
      const lost = action.words.filter((word) => !new RegExp(`\\b${word}\\b`).test(String(payload(id))));
      if (lost.length > 0) {
        problems.push(`${kind} typed ${killAt - action.at} ms before the kill is lost: ${lost.join(' ')}` +
          ` (shown in the editor when typed: ${action.landed}; stored: ${JSON.stringify(payload(id))}; shown now: ${JSON.stringify(kind === 'code' ? shown.code : '')})`);
      }
    }
    const all = actions.filter((a) => a.kind === kind);
    for (const action of all) {
      if (action.words.some((word) => !new RegExp(`\\b${word}\\b`).test(String(payload(id))))) {
        oldestLostMs = Math.max(oldestLostMs, killAt - action.at);
      }
    }
  }
  const dueStrokes = dueActions(actions, 'sketch', killAt).length;
  const notDrawn = actions.filter((a) => a.kind !== 'move' && a.landed === false);
  if (notDrawn.length > 0) problems.push(`the page's edits did not reach the editors: ${JSON.stringify(notDrawn)}`);
  if (Array.isArray(strokes) && strokes.length < dueStrokes) {
    problems.push(`sketch holds ${strokes.length} strokes, ${dueStrokes} were due`);
  }
  for (const [records, what] of [[stored.notes, 'notes'], [stored.contents, 'items']]) {
    const note = checkChain(records, what);
    if (note) repaired.push(note);
  }
  const sortedNotes = [...shown.shownNotes].sort().join(' ');
  if (sortedNotes !== 'n1 n2 n3 n4 n5') problems.push(`note list shows ${shown.shownNotes.join(' ')}`);
  if ([...shown.shownItems].sort().join(' ') !== 'c1 s1 t1') problems.push(`note shows items ${shown.shownItems.join(' ')}`);
  const kinds = Object.fromEntries(['text', 'code', 'sketch', 'move'].map((k) => [k, actions.filter((a) => a.kind === k).length]));
  return { trial, killAfterMs: killAt - actions.workingAt, actions: actions.length, kinds, problems, repaired, oldestLostMs };
}

function descendants(root) {
  const parents = new Map();
  for (const entry of readdirSync('/proc')) {
    if (!/^\d+$/.test(entry)) continue;
    try {
      const stat = readFileSync(`/proc/${entry}/stat`, 'utf8');
      parents.set(Number(entry), Number(stat.slice(stat.lastIndexOf(')') + 2).split(' ')[1]));
    } catch {
      // ended while the table was read
    }
  }
  const found = [];
  for (const pid of parents.keys()) {
    for (let p = parents.get(pid); p !== undefined && p > 1; p = parents.get(p)) {
      if (p === root) {
        found.push(pid);
        break;
      }
    }
  }
  return found;
}

// Starts the harness and waits for its report `step`. Under heavy load Xvfb now and then refuses a
// connection; such a start (it ends before touching the data) is tried once more.
async function startAndWait(session, dataDir, script, step) {
  for (let attempt = 1; ; attempt++) {
    const run = startHarness({ binary: harness, session, dataDir, script });
    try {
      const report = await run.waitForReport((r) => r.step === step || r.error, 90_000);
      if (report.error) throw new Error(report.error);
      return { run, report };
    } catch (error) {
      const exit = await Promise.race([run.exited, sleep(100).then(() => undefined)]);
      if (attempt === 1 && exit?.stderr.includes('cannot open a display')) {
        console.log('  (a start could not open the display; started again)');
        continue;
      }
      killTree(run.pid);
      throw error;
    }
  }
}

function killTree(root) {
  for (const pid of [root, ...descendants(root)]) {
    try {
      process.kill(pid, 'SIGKILL');
    } catch {
      // already gone
    }
  }
}

async function runTrial(session, trial, random) {
  const dataDir = makeDataDir('kill-trial');
  try {
    const trialSeed = Math.floor(random() * 2 ** 31);
    const killAfter = 2000 + random() * 12000;
    const { run: work, report: working } = await startAndWait(session, dataDir, workScript(trialSeed), 'working');
    await sleep(killAfter);
    // The whole program at once: host, web process, network process.
    killTree(work.pid);
    const killAt = Date.now();
    await work.exited;
    const actions = work.reports.filter((r) => r.step === 'did' && r.at <= killAt);
    actions.workingAt = working.at;
    const errors = work.reports.filter((r) => r.error);
    if (errors.length > 0) throw new Error(`the working page failed: ${errors[0].error}`);

    const { run: check, report: stored } = await startAndWait(session, dataDir, checkScript, 'stored');
    try {
      const shown = await check.waitForReport((r) => r.step === 'shown' || r.error, 90_000);
      if (shown.error) throw new Error(shown.error);
      return verify(trial, actions, killAt, stored.stored, shown);
    } finally {
      killTree(check.pid);
      await check.exited;
    }
  } finally {
    // The killed web processes may still be ending.
    rmSync(dataDir, { recursive: true, force: true, maxRetries: 10, retryDelay: 200 });
  }
}

const session = await startDisplay();
const random = generator(Number.parseInt(values.seed, 10));
const results = [];
try {
  for (let trial = 1; trial <= Number.parseInt(values.trials, 10); trial++) {
    let result;
    try {
      result = await runTrial(session, trial, random);
    } catch (error) {
      result = { trial, problems: [`could not be run: ${error.message ?? error}`], repaired: [] };
    }
    results.push(result);
    const counts = `${result.actions ?? '?'} edits, killed after ${Math.round(result.killAfterMs ?? 0)} ms`;
    const lost = `oldest lost edit ${result.oldestLostMs ?? '?'} ms before the kill`;
    console.log(`trial ${trial}: ${result.problems.length ? 'FAILED' : 'ok'} (${counts}; ${lost}${result.repaired.length ? '; stored order repaired on open' : ''})`);
    for (const problem of [...result.problems, ...result.repaired]) console.log(`  ${problem}`);
  }
} finally {
  session.stop();
}
const failed = results.filter((r) => r.problems.length > 0);
const total = (kind) => results.reduce((sum, r) => sum + (r.kinds?.[kind] ?? 0), 0);
console.log(`edits before the kills: ${total('text')} typed in the text, ${total('code')} in the code, ` +
  `${total('sketch')} strokes, ${total('move')} notes moved`);
const worst = Math.max(0, ...results.map((r) => r.oldestLostMs ?? 0));
console.log(`== ${results.length} kill trials (seed ${values.seed}): ${results.length - failed.length} whole, ${failed.length} failed; ` +
  `${results.filter((r) => r.repaired.length).length} needed the ordering pass; ` +
  `the oldest edit lost was made ${worst} ms before its kill (lost edits are allowed only where no quiet period of ` +
  `${QUIET_MS.text} ms (text, code) or ${QUIET_MS.sketch} ms (sketch) + ${SLACK_MS} ms followed them before the kill)`);
if (values.json) writeFileSync(values.json, JSON.stringify(results, null, 2));
process.exit(failed.length ? 1 : 0);
