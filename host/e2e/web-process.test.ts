// The web process ending under the real program: the interface comes back with what the store
// holds and the start page is told so (?recovered=1); a web process that keeps ending stops the
// program with a native message and a failure status instead of loading it forever.
import { describe, expect, inject, it } from 'vitest';
import { execFileAsync, makeTempDir, requiredEnv, startHost, webProcessesOf, xdotool } from './support/run-host.ts';
import { pageScript } from './support/page-script.ts';
import { openSeededNote, storeHelpers } from './support/note-fixture.ts';

const display = inject('display');
const sessionBus = inject('sessionBus');
const harness = requiredEnv('TARNWICK_TEST_HOST');

// Stores a sentence in the rich text once, then reports each load of the interface once the editor
// shows it, with the query the page was loaded with (the page takes it off the address at once).
const script = 'const startSearch = location.search;\n' + pageScript(`
  ${storeHelpers}
  ${openSeededNote}
  if ((await payloadOf('t1p')) === '') {
    await run(['contents_data'], 'readwrite', (tx) => {
      const store = tx.objectStore('contents_data');
      const request = store.get('t1p');
      request.onsuccess = () => store.put({ ...request.result, data: '<p>kept across a crash</p>' });
      return {};
    });
    location.reload();
    return;
  }
  await new Promise((resolve) => {
    const check = () => (text.textContent.includes('kept across a crash') ? resolve() : setTimeout(check, 20));
    check();
  });
  report({ step: 'loaded', search: startSearch });
`);

async function visibleWindows(): Promise<string[]> {
  try {
    const { stdout } = await execFileAsync('xdotool', ['search', '--onlyvisible', '--name', '^Tarnwick$'], {
      env: { ...process.env, DISPLAY: display },
    });
    return stdout.trim().split('\n').filter(Boolean);
  } catch {
    return []; // xdotool exits non-zero while no window matches
  }
}

describe('the web process ending under the program', () => {
  it('loads the interface again with its data, and stops with a message when it keeps ending', async () => {
    const run = startHost({ binary: harness, display, sessionBus, dataDir: makeTempDir('web-process'), script });
    try {
      const loaded = await run.waitForReport((r) => r.step === 'loaded', 60_000);
      expect(loaded.search).toBe('');
      const windowsBefore = await visibleWindows();

      for (let ending = 1; ending <= 2; ending++) {
        const [webProcess] = webProcessesOf(run.pid);
        if (webProcess === undefined) throw new Error('no web process under the host');
        const seen = run.reports.length;
        process.kill(webProcess, 'SIGKILL');
        const recovered = await run.waitForReport((r) => r.step === 'loaded' && run.reports.indexOf(r) >= seen, 60_000);
        expect(recovered.search).toBe('?recovered=1');
      }
      expect(run.stderr()).toMatch(/the web process crashed; loading the interface again/);

      // The third ending within a minute: no reload, a native message with a Quit button.
      const [lastWebProcess] = webProcessesOf(run.pid);
      if (lastWebProcess === undefined) throw new Error('no web process under the host');
      process.kill(lastWebProcess, 'SIGKILL');
      let dialog: string | undefined;
      while (!dialog) {
        dialog = (await visibleWindows()).find((id) => !windowsBefore.includes(id));
        if (!dialog) await new Promise((r) => setTimeout(r, 100));
      }
      expect(run.stderr()).toMatch(/the web process ended 3 times within a minute/);
      await xdotool(display, 'windowfocus', '--sync', dialog);
      await xdotool(display, 'key', 'Return');
      const exit = await run.exited;
      expect(exit.code).toBe(1);
      expect(exit.stderr).toMatch(/error while running varnu application: the web process ended 3 times/);
      expect(run.reports.filter((r) => r.step === 'loaded')).toHaveLength(3);
    } finally {
      run.kill();
      await run.exited;
    }
  }, 180_000);
});
