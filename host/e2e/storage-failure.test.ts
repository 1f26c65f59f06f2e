// A store the real program cannot open: a first run leaves its data directory with the notes' database
// at a version of a newer build (the page script upgrades it, which makes the program's own connection
// step aside); a second start on that directory shows the message with the reason and the data folder
// instead of the loading overlay, leaves the store as it was, and its Quit button ends the program.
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

describe('a store the real program cannot open', () => {
  it('shows why and where the data lives, writes nothing, and quits on request', async () => {
    const dataDir = makeTempDir('storage-failure');
    const first = startHost({
      binary: harness,
      display,
      dataDir,
      script: pageScript(`${helpers}
        localStorage.setItem('languageSelected', 'true');
        localStorage.setItem('accepttedTerms', 'true');
        await new Promise((resolve, reject) => {
          const request = indexedDB.open('TarnwicksDBcloud', ${newerVersion});
          request.onupgradeneeded = () => {
            const db = request.result;
            if (!db.objectStoreNames.contains('newer_build_table')) db.createObjectStore('newer_build_table', { keyPath: 'id' });
          };
          request.onsuccess = () => { request.result.close(); resolve(); };
          request.onerror = () => reject(request.error);
        });
        report({ step: 'upgraded', version: await storedVersion() });
        quit();
      `),
    });
    const upgraded = await first.waitForReport((r) => r.step === 'upgraded' || 'error' in r);
    expect(upgraded).toEqual({ step: 'upgraded', version: newerVersion });
    await first.exited;

    const second = startHost({
      binary: harness,
      display,
      dataDir,
      script: pageScript(`${helpers}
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
      `),
    });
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
});
