// One program per data directory: a second start with the same data directory brings the running
// window to the front and ends with status 0; another data directory runs beside it; without a
// session bus the program still runs.
import { describe, expect, inject, it } from 'vitest';
import { execFileAsync, makeTempDir, requiredEnv, startHost, xdotool } from './support/run-host.ts';

const display = inject('display');
const sessionBus = inject('sessionBus');
const shipped = requiredEnv('TARNWICK_HOST');

async function visibleWindows(): Promise<string[]> {
  try {
    const { stdout } = await execFileAsync('xdotool', ['search', '--onlyvisible', '--name', '^Tarnwick$'], {
      env: { ...process.env, DISPLAY: display },
    });
    return stdout.trim().split('\n').filter(Boolean).sort();
  } catch {
    return []; // xdotool exits non-zero while no window matches
  }
}

// The program's window is the one that was not there before it started.
async function newWindow(before: string[]): Promise<string> {
  for (;;) {
    const [added] = (await visibleWindows()).filter((id) => !before.includes(id));
    if (added) return added;
    await new Promise((r) => setTimeout(r, 100));
  }
}

async function focusedWindow(): Promise<string> {
  return (await xdotool(display, 'getwindowfocus')).trim();
}

describe('one program per data directory', () => {
  it('raises the running window on a second start and runs beside another data directory', async () => {
    const before = await visibleWindows();
    const first = startHost({ binary: shipped, display, sessionBus, dataDir: makeTempDir('instance-a') });
    const firstWindow = await newWindow(before);
    const other = startHost({ binary: shipped, display, sessionBus, dataDir: makeTempDir('instance-b') });
    try {
      const otherWindow = await newWindow([...before, firstWindow]);
      await xdotool(display, 'windowfocus', '--sync', otherWindow);

      const again = startHost({ binary: shipped, display, sessionBus, dataDir: first.dataDir });
      const exit = await again.exited;
      expect(exit.code, exit.stderr).toBe(0);
      for (;;) {
        if ((await focusedWindow()) === firstWindow) break;
        await new Promise((r) => setTimeout(r, 100));
      }
      expect(await visibleWindows()).toEqual([...before, firstWindow, otherWindow].sort());
    } finally {
      first.kill();
      other.kill();
      await Promise.all([first.exited, other.exited]);
    }
  });

  it('runs without a session bus', async () => {
    const before = await visibleWindows();
    const run = startHost({ binary: shipped, display, dataDir: makeTempDir('no-bus') });
    try {
      expect(await newWindow(before)).toMatch(/^\d+$/);
      process.kill(run.pid, 'SIGTERM');
      expect((await run.exited).code).toBe(0);
    } finally {
      run.kill();
      await run.exited;
    }
  });
});
