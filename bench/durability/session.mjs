// The pieces the durability measurements share: a private Xvfb display and session bus, starting
// the harness (tarnwick_test_host) with a page script and reading its TEST_REPORT lines, and the
// page-script helpers that read the store and seed one note.
import { spawn, execFile } from 'node:child_process';
import { mkdtempSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { promisify } from 'node:util';

export { storeHelpers } from '../../host/e2e/support/store-helpers.mjs';

export const execFileAsync = promisify(execFile);
export const sleep = (ms) => new Promise((done) => setTimeout(done, ms));

function startReadingFirstLine(child, stream, what) {
  return new Promise((done, reject) => {
    const timer = setTimeout(() => reject(new Error(`${what} did not start within 15 s`)), 15_000);
    let text = '';
    stream.on('data', (chunk) => {
      text += chunk.toString();
      if (text.includes('\n')) {
        clearTimeout(timer);
        done(text.trim());
      }
    });
    child.on('error', reject);
    child.on('exit', (code) => reject(new Error(`${what} exited with ${code}`)));
  });
}

/** Starts Xvfb and a session bus; gives { display, sessionBus, stop() }. */
export async function startDisplay() {
  const xvfb = spawn('Xvfb', ['-displayfd', '3', '-screen', '0', '1920x1080x24', '-nolisten', 'tcp'], {
    stdio: ['ignore', 'ignore', 'ignore', 'pipe'],
  });
  const display = `:${await startReadingFirstLine(xvfb, xvfb.stdio[3], 'Xvfb')}`;
  const bus = spawn('dbus-daemon', ['--session', '--nofork', '--nopidfile', '--print-address=1'], {
    stdio: ['ignore', 'pipe', 'ignore'],
  });
  const sessionBus = await startReadingFirstLine(bus, bus.stdout, 'dbus-daemon');
  return {
    display,
    sessionBus,
    stop() {
      xvfb.kill('SIGTERM');
      bus.kill('SIGTERM');
    },
  };
}

export function makeDataDir(prefix) {
  return mkdtempSync(join(tmpdir(), `tarnwick-${prefix}-`));
}

/**
 * Starts `binary` on `session` with `dataDir` and the page script `script`. Gives { child, pid,
 * reports, waitForReport(match, timeoutMs), exited (a promise of { code, signal, stderr, at }) }.
 */
export function startHarness({ binary, session, dataDir, script }) {
  const scriptPath = join(dataDir, 'bench-script.js');
  writeFileSync(scriptPath, script);
  const child = spawn(binary, [], {
    env: {
      PATH: process.env.PATH ?? '/usr/bin:/bin',
      HOME: process.env.HOME ?? '/root',
      DISPLAY: session.display,
      DBUS_SESSION_BUS_ADDRESS: session.sessionBus,
      TARNWICK_DATA_DIR: dataDir,
      TARNWICK_TEST_SCRIPT: scriptPath,
      XDG_CONFIG_HOME: join(dataDir, 'xdg-config'),
      XDG_DATA_HOME: join(dataDir, 'xdg-data'),
      XDG_CACHE_HOME: join(dataDir, 'xdg-cache'),
      ...(process.env.TARNWICK_LOG ? { TARNWICK_LOG: process.env.TARNWICK_LOG } : {}),
    },
    stdio: ['ignore', 'pipe', 'pipe'],
  });
  const reports = [];
  const waiters = [];
  let stdout = '';
  let stderr = '';
  child.stdout.on('data', (chunk) => {
    stdout += chunk.toString();
    let newline;
    while ((newline = stdout.indexOf('\n')) >= 0) {
      const line = stdout.slice(0, newline);
      stdout = stdout.slice(newline + 1);
      if (!line.startsWith('TEST_REPORT ')) continue;
      const report = { ...JSON.parse(line.slice('TEST_REPORT '.length)), receivedAt: performance.now() };
      reports.push(report);
      for (const waiter of [...waiters]) {
        if (waiter.match(report)) {
          waiters.splice(waiters.indexOf(waiter), 1);
          waiter.done(report);
        }
      }
    }
  });
  child.stderr.on('data', (chunk) => (stderr += chunk.toString()));
  const exited = new Promise((done) =>
    child.on('exit', (code, signal) => done({ code, signal, stderr, at: performance.now() })),
  );
  return {
    child,
    pid: child.pid,
    reports,
    exited,
    stderr: () => stderr,
    waitForReport(match, timeoutMs = 60_000) {
      const found = reports.find(match);
      if (found) return Promise.resolve(found);
      return new Promise((done, reject) => {
        const timer = setTimeout(() => reject(new Error(`no report within ${timeoutMs} ms; stderr: ${stderr}`)), timeoutMs);
        waiters.push({ match, done: (r) => (clearTimeout(timer), done(r)) });
        exited.then((exit) => {
          clearTimeout(timer);
          reject(new Error(`the harness exited (${exit.code ?? exit.signal}) before reporting; stderr: ${exit.stderr}`));
        });
      });
    },
  };
}

/** Wraps `body` to run once the interface has started; it may use report(obj) and quit(). */
export function pageScript(body) {
  return `(function () {
  const host = () => window.webkit.messageHandlers.tarnwick;
  const report = (args) => host().postMessage({ command: 'test_report', args });
  const quit = () => host().postMessage({ command: 'test_quit' });
  const started = () => new Promise((resolve) => {
    const check = () => (document.documentElement.dataset.started === 'true' ? resolve() : setTimeout(check, 20));
    check();
  });
  window.addEventListener('DOMContentLoaded', async () => {
    try {
      await started();
      ${body}
    } catch (error) {
      report({ error: String((error && error.stack) || error) });
    }
  });
})();`;
}


/**
 * Page-script step: accepts the first-start questions, seeds notebook b1 with the notes and items
 * `seed` describes once (each step reloads the page), then opens the notebook.
 * seed: { notes: [{ id, name, siblingOf }], items: [{ id, noteId, siblingOf, type }] }.
 */
export function openSeededNotebook(seed) {
  return `
  if (localStorage.getItem('accepttedTerms') !== 'true') {
    localStorage.setItem('languageSelected', 'true');
    localStorage.setItem('accepttedTerms', 'true');
    location.reload();
    return;
  }
  await waitFor('#notebooks_list');
  if ((await readAll('notebooks')).length === 0) {
    const seed = ${JSON.stringify(seed)};
    const now = Date.now();
    await run(['notebooks', 'notes', 'contents', 'contents_data'], 'readwrite', (tx) => {
      tx.objectStore('notebooks').put({ id: 'b1', name: 'Bench', timestamp: now, version: 1, selected_note: seed.notes[0].id,
        selected_register: 1, sibling_of: '', status: '' });
      for (const note of seed.notes) {
        tx.objectStore('notes').put({ id: note.id, name: note.name, timestamp: now, notebook_id: 'b1', child_of: '',
          sibling_of: note.siblingOf, status: '', selected: note.id === seed.notes[0].id, show_children: false,
          settings: { bold: false, strike: false, color: 'none', font_color: 'none' } });
      }
      for (const item of seed.items) {
        tx.objectStore('contents').put({ id: item.id, timestamp: now, note_id: item.noteId, sibling_of: item.siblingOf,
          status: '', type: item.type, data: '', selected: false, show_content: true, files: [] });
        tx.objectStore('contents_data').put({ id: item.id + 'p', content_id: item.id, type: '', timestamp: now, data: '',
          my_id: 'seed' });
      }
      return {};
    });
    location.reload();
    return;
  }
  (await waitFor('#notebooks_list .notebook_name')).click();
`;
}

export function median(values) {
  const sorted = [...values].sort((a, b) => a - b);
  const middle = Math.floor(sorted.length / 2);
  return sorted.length % 2 ? sorted[middle] : (sorted[middle - 1] + sorted[middle]) / 2;
}
