// The local sync server the way `make run` starts it (tools/run-with-local-sync.sh), here around the
// test harness instead of the shipped program: the program gets the server's address, offers the
// sign-in at its first start, takes an address and the code from the server's outbox typed with real
// keys (xdotool), and is signed in; when the program ends the server stops with it.
import { existsSync, writeFileSync, chmodSync } from 'node:fs';
import { readdir, readFile } from 'node:fs/promises';
import { dirname, join, resolve } from 'node:path';
import { describe, expect, inject, it, vi } from 'vitest';
import { pageScript } from './support/page-script.ts';
import { findWindow, makeTempDir, requiredEnv, startHost, xdotool } from './support/run-host.ts';

const display = inject('display');
const harness = requiredEnv('TARNWICK_TEST_HOST');
const runner = resolve('tools/run-with-local-sync.sh');
const email = 'local.sync@example.com';

/** The build folder that holds the harness and the sync server (sync-server/tarnwick-sync). */
function buildDir(): string {
  for (let dir = dirname(resolve(harness)); dir !== dirname(dir); dir = dirname(dir)) {
    if (existsSync(join(dir, 'sync-server', 'tarnwick-sync'))) return dir;
  }
  throw new Error(`no sync-server/tarnwick-sync in a folder above ${harness}: build the target tarnwick-sync`);
}

/** The code of the newest mail to `email` in `outbox`, or undefined. */
async function latestCode(outbox: string): Promise<string | undefined> {
  const mails = existsSync(outbox) ? (await readdir(outbox)).filter((name) => name.endsWith(`-${email}.eml`)).sort() : [];
  if (mails.length === 0) return undefined;
  return /Subject: Your Tarnwick sign-in code: (\d+)/.exec(await readFile(join(outbox, mails.at(-1)!), 'utf8'))?.[1];
}

const script = pageScript(`
  if (localStorage.getItem('accepttedTerms') !== 'true') {
    localStorage.setItem('languageSelected', 'true');
    localStorage.setItem('accepttedTerms', 'true');
    location.reload();
    return;
  }
  const waitFor = (selector) => new Promise((resolve) => {
    const check = () => { const element = document.querySelector(selector); element ? resolve(element) : setTimeout(check, 20); };
    check();
  });
  const centre = (element) => {
    const r = element.getBoundingClientRect();
    return { x: Math.round(r.left + r.width / 2), y: Math.round(r.top + r.height / 2) };
  };
  const drawn = () => new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(resolve)));
  const info = await invoke('host_info', {});
  const emailInput = await waitFor('.cloud_login_dialog[data-step="email"] .cloud_login_input');
  await drawn();
  report({ step: 'email', syncServiceUrl: info.sync_service_url, inputAt: centre(emailInput) });
  const codeInput = await waitFor('.cloud_login_dialog[data-step="otp"] .cloud_login_input');
  await drawn();
  report({ step: 'otp', inputAt: centre(codeInput) });
  const success = await waitFor('.cloud_login_success');
  await drawn();
  report({ step: 'signed in', text: success.innerText.replace(/\\s+/g, ' ').trim() });
  quit();
`);

describe('make run with its local sync server', () => {
  it('signs in to the local server with the code from its outbox, and stops the server with the program', async () => {
    const dataDir = makeTempDir('local-sync');
    const syncDir = makeTempDir('local-sync-server');
    // startHost runs one executable without arguments: a wrapper stands in for the Makefile's line.
    const wrapper = join(dataDir, 'run.sh');
    writeFileSync(wrapper, `#!/bin/sh\nexec "${runner}" "${buildDir()}" -- "${resolve(harness)}"\n`);
    chmodSync(wrapper, 0o755);
    const run = startHost({ binary: wrapper, display, dataDir, script, env: { TARNWICK_LOCAL_SYNC_DIR: syncDir } });
    try {
      const windowId = await findWindow(display, 'Tarnwick');
      const clickAt = (at: { x: number; y: number }) =>
        xdotool(display, 'mousemove', '--window', windowId, String(at.x), String(at.y), 'click', '1');

      const asked = await run.waitForReport((r) => r.step === 'email');
      expect(asked.syncServiceUrl).toMatch(/^http:\/\/127\.0\.0\.1:\d+$/);
      await clickAt(asked.inputAt as { x: number; y: number });
      await xdotool(display, 'type', '--delay', '20', email);
      await xdotool(display, 'key', 'Return');

      const codeStep = await run.waitForReport((r) => r.step === 'otp');
      const outbox = join(syncDir, 'outbox');
      const code = await vi.waitFor(async () => {
        const found = await latestCode(outbox);
        if (!found) throw new Error('no code in the outbox yet');
        return found;
      }, { timeout: 20_000, interval: 100 });
      await clickAt(codeStep.inputAt as { x: number; y: number });
      await xdotool(display, 'type', '--delay', '20', code);
      await xdotool(display, 'key', 'Return');

      expect(await run.waitForReport((r) => r.step === 'signed in')).toMatchObject({ text: 'Cloud Sync is active.' });
      expect((await run.exited).code).toBe(0);
      // The server went with the program: its address answers no more.
      await expect(fetch(`${String(asked.syncServiceUrl)}/`)).rejects.toThrow();
    } finally {
      // SIGTERM lets the runner stop the program and its server; SIGKILL only if that does not end it.
      try {
        process.kill(run.pid, 'SIGTERM');
      } catch {
        // already ended
      }
      const ended = await Promise.race([run.exited.then(() => true), new Promise((r) => setTimeout(() => r(false), 15_000))]);
      if (!ended) run.kill();
      await run.exited;
    }
  });
});
