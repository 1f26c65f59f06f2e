// A store the real program cannot open: a first run leaves its data directory with the notes' database
// at a version of a newer build, or with a file where the database's folder belongs (unreadable);
// a second start on that directory shows the message with the reason and the data folder instead of
// the loading overlay and leaves the store as it was; its Quit button ends the program.
import { readdirSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { describe, expect, inject, it } from 'vitest';
import { findWindow, makeTempDir, requiredEnv, startHost, xdotool } from './support/run-host.ts';
import { pageScript } from './support/page-script.ts';

const display = inject('display');
const harness = requiredEnv('TARNWICK_TEST_HOST');
const newerVersion = 380;

const helpers = `
  const waitFor = (selector) => new Promise((resolve) => {
    const check = () => { const element = document.querySelector(selector); element ? resolve(element) : setTimeout(check, 20); };
    check();
  });
  const centre = (element) => {
    const r = element.getBoundingClientRect();
    return { x: Math.round(r.left + r.width / 2), y: Math.round(r.top + r.height / 2) };
  };
  const drawn = () => new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(resolve)));
  const storedVersion = async () => {
    const found = (await indexedDB.databases()).find((entry) => entry.name === 'TarnwicksDBcloud');
    return found ? found.version : null;
  };
  const text = (selector) => { const element = document.querySelector(selector); return element ? element.textContent.trim() : null; };
`;

/** The page script of the second start: waits for the message and reports what it shows. */
const reportFailure = pageScript(`${helpers}
  const quitButton = await waitFor('#dialogStorageFailure #storageFailureQuit');
  await waitFor('#storageFailureLocation');
  await drawn();
  report({
    step: 'failure',
    title: text('#storageFailureTitle'),
    explanation: text('#storageFailureText'),
    reason: text('#storageFailureReason'),
    location: text('#storageFailureLocation'),
    loader: document.querySelectorAll('.dialog-loader').length,
    views: document.querySelectorAll('.ti_view').length,
    version: await storedVersion(),
    lastCleanupDate: localStorage.getItem('lastCleanupDate'),
    quitAt: centre(quitButton),
  });
`);

/** Marks the first-start dialogs as answered, for the next start (this one may already wait in them). */
const firstStartDone = `
  localStorage.setItem('languageSelected', 'true');
  localStorage.setItem('accepttedTerms', 'true');
`;

/** Runs the program once on `dataDir` with `body` as page script, until the script quits it. */
async function firstRun(dataDir: string, body: string): Promise<Record<string, unknown>> {
  const first = startHost({ binary: harness, display, dataDir, script: pageScript(`${helpers}${body}`) });
  try {
    const done = await first.waitForReport((r) => r.step === 'done' || 'error' in r);
    await first.exited;
    return done;
  } finally {
    first.kill();
  }
}

/** Every IndexedDB database file below the web view's storage in `dataDir`. */
function databaseFiles(dir: string): string[] {
  return readdirSync(dir, { withFileTypes: true }).flatMap((entry) => {
    const path = join(dir, entry.name);
    if (entry.isDirectory()) return databaseFiles(path);
    return entry.name === 'IndexedDB.sqlite3' ? [path] : [];
  });
}

describe('a store the real program cannot open', () => {
  it('shows why and where the data lives for a store of a newer build, writes nothing, and quits on request', async () => {
    const dataDir = makeTempDir('storage-failure');
    // The first-start answers are stored only after the upgrade: until then the program waits in its
    // first-start dialogs, so it cannot open the store while the newer version is being written.
    const upgraded = await firstRun(
      dataDir,
      `await new Promise((resolve, reject) => {
         const request = indexedDB.open('TarnwicksDBcloud', ${newerVersion});
         request.onupgradeneeded = () => request.result.createObjectStore('newer_build_table', { keyPath: 'id' });
         request.onsuccess = () => { request.result.close(); resolve(); };
         request.onerror = () => reject(request.error);
       });
       ${firstStartDone}
       report({ step: 'done', version: await storedVersion() });
       quit();`,
    );
    expect(upgraded).toEqual({ step: 'done', version: newerVersion });

    const second = startHost({ binary: harness, display, dataDir, script: reportFailure });
    try {
      const failure = await second.waitForReport((r) => r.step === 'failure' || 'error' in r);
      expect(failure).toMatchObject({
        step: 'failure',
        title: 'Your notes cannot be opened',
        explanation: expect.stringContaining('newer version of Tarnwick'),
        reason: expect.stringMatching(/^VersionError: .*version 38\b/),
        loader: 0,
        views: 0,
        version: newerVersion,
        lastCleanupDate: null,
      });
      expect(failure.location).toContain(dataDir);

      const windowId = await findWindow(display, 'Tarnwick');
      const at = failure.quitAt as { x: number; y: number };
      await xdotool(display, 'mousemove', '--window', windowId, String(at.x), String(at.y), 'click', '1');
      const exit = await second.exited;
      expect(exit.code).toBe(0);
    } finally {
      second.kill();
    }
  });

  it('shows the message for a store the engine cannot read instead of loading forever', async () => {
    const dataDir = makeTempDir('storage-damaged');
    await firstRun(dataDir, `${firstStartDone} report({ step: 'done' }); quit();`);
    const started = await firstRun(
      dataDir,
      `await waitFor('#notebooksWrapper');
       // Its clean-up of the recycle bin has run; the next start must not run it.
       localStorage.removeItem('lastCleanupDate');
       report({ step: 'done', version: await storedVersion() });
       quit();`,
    );
    expect(started).toEqual({ step: 'done', version: 370 });
    const files = databaseFiles(dataDir);
    expect(files).toHaveLength(1);
    // A damaged database file the engine silently replaces by an empty one; a file where the
    // database's folder belongs it cannot open.
    const folder = dirname(files[0]!);
    rmSync(folder, { recursive: true });
    const damaged = Buffer.from('not a database folder');
    writeFileSync(folder, damaged);

    const second = startHost({ binary: harness, display, dataDir, script: reportFailure });
    try {
      const failure = await second.waitForReport((r) => r.step === 'failure' || 'error' in r);
      expect(failure).toMatchObject({
        step: 'failure',
        title: 'Your notes cannot be opened',
        explanation: expect.stringContaining('damaged or cannot be read'),
        reason: expect.stringMatching(/^UnknownError: /),
        loader: 0,
        views: 0,
        lastCleanupDate: null,
      });
      expect(failure.location).toContain(dataDir);
      expect(readFileSync(folder).equals(damaged)).toBe(true);
    } finally {
      second.kill();
      await second.exited;
    }
  });
});
