// The end of the real program: a sentence typed just before the window is closed (by a window
// manager's close request or by SIGTERM) is in the store after a restart; the host waits for the
// page's flush of pending saves, with a bound, and a second signal ends the wait.
import { describe, expect, inject, it } from 'vitest';
import { findWindow, makeTempDir, requiredEnv, startHost, execFileAsync, xdotool, type HostRun } from './support/run-host.ts';
import { pageScript } from './support/page-script.ts';
import { openSeededNote, storeHelpers } from './support/note-fixture.ts';

const display = inject('display');
const sessionBus = inject('sessionBus');
const harness = requiredEnv('TARNWICK_TEST_HOST');
const closeRequest = requiredEnv('TARNWICK_CLOSE_REQUEST');

// Reports where the text editor is and what the store holds for it, then, once both clicks of the
// test have reached the page and the text has the focus, that typing may start: the engine may hand
// the page a click after keys typed later, and a late click would move the caret.
const typingScript = pageScript(`
  ${storeHelpers}
  ${openSeededNote}
  let clicks = 0;
  document.addEventListener('mouseup', () => clicks++, true);
  report({ step: 'ready', textAt: centre(text), stored: await payloadOf('t1p') });
  await new Promise((resolve) => {
    const check = () => (clicks >= 2 && text.contains(document.activeElement) ? resolve() : setTimeout(check, 20));
    check();
  });
  report({ step: 'focused' });
  // The engine hands the page keys one at a time; the test closes as soon as all of them are shown.
  await new Promise((resolve) => {
    const check = () => (text.textContent === 'writtenbeforetheend' ? resolve() : setTimeout(check, 10));
    check();
  });
  report({ step: 'typed' });
`);

type Ending = 'close request' | 'SIGTERM';

async function endProgram(run: HostRun, windowId: string, how: Ending): Promise<void> {
  if (how === 'close request') {
    await execFileAsync(closeRequest, [windowId], { env: { ...process.env, DISPLAY: display } });
  } else {
    process.kill(run.pid, 'SIGTERM');
  }
}

describe('ending the program', () => {
  it.each<Ending>(['close request', 'SIGTERM'])(
    'keeps a sentence typed just before the %s',
    async (how) => {
      const dataDir = makeTempDir('ending');
      const first = startHost({ binary: harness, display, sessionBus, dataDir, script: typingScript });
      try {
        const windowId = await findWindow(display, 'Tarnwick');
        const ready = await first.waitForReport((r) => r.step === 'ready', 60_000);
        const at = ready.textAt as { x: number; y: number };
        // The first click gives the window the keyboard, the second puts the caret in the text. They
        // land apart: two quick clicks on one spot are a double click, after which WebKit's word
        // selection swallows the first typed character.
        for (const dx of [-40, 40]) {
          await xdotool(display, 'mousemove', '--window', windowId, String(at.x + dx), String(at.y), 'click', '1');
        }
        await first.waitForReport((r) => r.step === 'focused');
        await xdotool(display, 'type', '--delay', '30', 'writtenbeforetheend');
        await first.waitForReport((r) => r.step === 'typed');
        await endProgram(first, windowId, how);
        const exit = await first.exited;
        expect(exit.code, exit.stderr).toBe(0);
      } finally {
        first.kill();
        await first.exited;
      }
      const second = startHost({ binary: harness, display, sessionBus, dataDir, script: typingScript });
      try {
        const ready = await second.waitForReport((r) => r.step === 'ready', 60_000);
        expect(ready.stored).toBe('<p>writtenbeforetheend</p>');
      } finally {
        second.kill();
        await second.exited;
      }
    },
    150_000,
  );

  // A stand-in for the page's flush function, defined before the page's own (which then cannot
  // replace it): it answers after `delayMs` with `answer`, or never when delayMs is negative (the
  // promise is kept reachable, as a write stuck in the database would keep it).
  const standInScript = (delayMs: number, answer: object) => `
    Object.defineProperty(globalThis, 'tarnwickFlushPendingSaves', { configurable: false, writable: false,
      value: () => new Promise((resolve) => {
        window.webkit.messageHandlers.tarnwick.postMessage({ command: 'test_report', args: { step: 'flush asked' } });
        (globalThis.heldFlushes ||= []).push(resolve);
        if (${delayMs} >= 0) setTimeout(() => resolve(${JSON.stringify(answer)}), ${delayMs});
      }) });
    window.addEventListener('load', () =>
      window.webkit.messageHandlers.tarnwick.postMessage({ command: 'test_report', args: { step: 'loaded' } }));
  `;

  it.each([
    { name: 'a flush that fails', delayMs: 300, answer: { written: 1, failed: 1, errors: ['disk full'] },
      signals: 1, stderr: /1 pending save\(s\) could not be written; disk full/ },
    { name: 'a flush that never answers', delayMs: -1, answer: {}, signals: 1,
      stderr: /pending saves were not confirmed within 3 s; closing anyway/ },
    { name: 'a second signal during the wait', delayMs: -1, answer: {}, signals: 2,
      stderr: /asked again to end; closing without waiting/ },
  ])('reports $name on standard error and ends with status 0', async ({ delayMs, answer, signals, stderr }) => {
    const run = startHost({ binary: harness, display, sessionBus, dataDir: makeTempDir('flush'),
      script: standInScript(delayMs, answer) });
    try {
      await run.waitForReport((r) => r.step === 'loaded', 60_000);
      process.kill(run.pid, 'SIGINT');
      await run.waitForReport((r) => r.step === 'flush asked');
      if (signals === 2) process.kill(run.pid, 'SIGINT');
      const exit = await run.exited;
      expect(exit.code, exit.stderr).toBe(0);
      expect(exit.stderr).toMatch(stderr);
      if (signals === 2) expect(exit.stderr).not.toMatch(/not confirmed within/);
    } finally {
      run.kill();
      await run.exited;
    }
  });
});
