// Starts the host (the shipped executable or the test harness) on the test display with a data
// directory of its own, and collects what the harness reports on standard output.
import { spawn, execFile } from 'node:child_process';
import { mkdtempSync, writeFileSync, mkdirSync, chmodSync, readdirSync, readFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { promisify } from 'node:util';

export const execFileAsync = promisify(execFile);

export function requiredEnv(name: string): string {
  const value = process.env[name];
  if (!value) throw new Error(`${name} must name the built executable (run the tests through ctest)`);
  return value;
}

export interface HostExit {
  code: number | null;
  signal: NodeJS.Signals | null;
  stderr: string;
}

export interface HostRun {
  pid: number;
  dataDir: string;
  reports: Record<string, unknown>[];
  /** Resolves with the first report (past or future) that `match` accepts. */
  waitForReport(match: (report: Record<string, unknown>) => boolean, timeoutMs?: number): Promise<Record<string, unknown>>;
  exited: Promise<HostExit>;
  /** Standard error so far. */
  stderr(): string;
  kill(): void;
}

export interface HostOptions {
  binary: string;
  display: string;
  dataDir: string;
  /** Address of the session bus; without one the program runs without one. */
  sessionBus?: string;
  /** Source of a script added to every page (harness only). */
  script?: string;
  env?: Record<string, string>;
}

export function makeTempDir(prefix: string): string {
  return mkdtempSync(join(tmpdir(), `tarnwick-${prefix}-`));
}

export function startHost(options: HostOptions): HostRun {
  const env: Record<string, string> = {
    PATH: process.env.PATH ?? '/usr/bin:/bin',
    HOME: process.env.HOME ?? '/root',
    DISPLAY: options.display,
    TARNWICK_DATA_DIR: options.dataDir,
    // Keep the desktop's own settings and handlers out of the test.
    XDG_CONFIG_HOME: join(options.dataDir, 'xdg-config'),
    XDG_DATA_HOME: join(options.dataDir, 'xdg-data'),
    XDG_CACHE_HOME: join(options.dataDir, 'xdg-cache'),
    DBUS_SESSION_BUS_ADDRESS: options.sessionBus ?? 'unix:path=/nonexistent-session-bus',
    ...options.env,
  };
  if (options.script !== undefined) {
    const scriptPath = join(options.dataDir, 'test-script.js');
    writeFileSync(scriptPath, options.script);
    env.TARNWICK_TEST_SCRIPT = scriptPath;
  }
  const child = spawn(options.binary, [], { env, stdio: ['ignore', 'pipe', 'pipe'] });
  const reports: Record<string, unknown>[] = [];
  const waiters: { match: (r: Record<string, unknown>) => boolean; resolve: (r: Record<string, unknown>) => void }[] = [];
  let stdout = '';
  let stderr = '';
  child.stdout.on('data', (chunk: Buffer) => {
    stdout += chunk.toString();
    let newline: number;
    while ((newline = stdout.indexOf('\n')) >= 0) {
      const line = stdout.slice(0, newline);
      stdout = stdout.slice(newline + 1);
      if (!line.startsWith('TEST_REPORT ')) continue;
      const report = JSON.parse(line.slice('TEST_REPORT '.length)) as Record<string, unknown>;
      reports.push(report);
      for (const waiter of [...waiters]) {
        if (waiter.match(report)) {
          waiters.splice(waiters.indexOf(waiter), 1);
          waiter.resolve(report);
        }
      }
    }
  });
  child.stderr.on('data', (chunk: Buffer) => (stderr += chunk.toString()));
  const exited = new Promise<HostExit>((resolve) =>
    child.on('exit', (code, signal) => resolve({ code, signal, stderr })),
  );

  return {
    pid: child.pid ?? -1,
    dataDir: options.dataDir,
    reports,
    exited,
    stderr: () => stderr,
    kill: () => child.kill('SIGKILL'),
    waitForReport(match, timeoutMs = 30_000) {
      const found = reports.find(match);
      if (found) return Promise.resolve(found);
      return new Promise((resolve, reject) => {
        const timer = setTimeout(
          () => reject(new Error(`no matching report within ${timeoutMs} ms; got ${JSON.stringify(reports)}; stderr: ${stderr}`)),
          timeoutMs,
        );
        waiters.push({
          match,
          resolve: (report) => {
            clearTimeout(timer);
            resolve(report);
          },
        });
        exited.then((exit) => {
          clearTimeout(timer);
          reject(new Error(`the host exited (${exit.code ?? exit.signal}) before reporting; stderr: ${exit.stderr}`));
        });
      });
    },
  };
}

/**
 * Registers a stand-in for the desktop's default link handler, as a desktop would: a .desktop
 * file and mimeapps.list entries under the run's XDG folders. The stand-in only appends each
 * link it is given to a file, which the function returns.
 */
export function installStandInLinkHandler(dataDir: string, schemes: string[]): string {
  const log = join(dataDir, 'opened-links.txt');
  writeFileSync(log, '');
  const applications = join(dataDir, 'xdg-data', 'applications');
  const config = join(dataDir, 'xdg-config');
  mkdirSync(applications, { recursive: true });
  mkdirSync(config, { recursive: true });
  const opener = join(dataDir, 'stand-in-opener.sh');
  writeFileSync(opener, `#!/bin/sh\nprintf '%s\\n' "$1" >> '${log}'\n`);
  chmodSync(opener, 0o755);
  const mimeTypes = schemes.map((scheme) => `x-scheme-handler/${scheme}`);
  writeFileSync(
    join(applications, 'tarnwick-test-opener.desktop'),
    [
      '[Desktop Entry]',
      'Type=Application',
      'Name=Tarnwick test link opener',
      `Exec=${opener} %u`,
      `MimeType=${mimeTypes.join(';')};`,
      'NoDisplay=true',
      '',
    ].join('\n'),
  );
  writeFileSync(
    join(config, 'mimeapps.list'),
    ['[Default Applications]', ...mimeTypes.map((type) => `${type}=tarnwick-test-opener.desktop`), ''].join('\n'),
  );
  return log;
}

/** The X11 window id of the first window whose title is exactly `title`, waiting for it. */
export async function findWindow(display: string, title: string, timeoutMs = 20_000): Promise<string> {
  const deadline = Date.now() + timeoutMs;
  for (;;) {
    try {
      const { stdout } = await execFileAsync('xdotool', ['search', '--onlyvisible', '--name', `^${title}$`], {
        env: { ...process.env, DISPLAY: display },
      });
      const id = stdout.trim().split('\n')[0];
      if (id) return id;
    } catch {
      // xdotool exits non-zero while no window matches
    }
    if (Date.now() > deadline) throw new Error(`no window "${title}" within ${timeoutMs} ms`);
    await new Promise((r) => setTimeout(r, 100));
  }
}

export async function xdotool(display: string, ...args: string[]): Promise<string> {
  const { stdout } = await execFileAsync('xdotool', args, { env: { ...process.env, DISPLAY: display } });
  return stdout;
}

/** Process ids of the web processes (WebKitWebProcess) started under `pid`, at any depth (the sandbox nests them). */
export function webProcessesOf(pid: number): number[] {
  const parents = new Map<number, number>();
  const names = new Map<number, string>();
  for (const entry of readdirSync('/proc')) {
    if (!/^\d+$/.test(entry)) continue;
    try {
      const stat = readFileSync(`/proc/${entry}/stat`, 'utf8');
      const close = stat.lastIndexOf(')');
      names.set(Number(entry), stat.slice(stat.indexOf('(') + 1, close));
      parents.set(Number(entry), Number(stat.slice(close + 2).split(' ')[1]));
    } catch {
      // the process ended while the table was read
    }
  }
  const descends = (child: number): boolean => {
    for (let p = parents.get(child); p !== undefined && p > 1; p = parents.get(p)) if (p === pid) return true;
    return false;
  };
  return [...names].filter(([id, name]) => name.startsWith('WebKitWebProces') && descends(id)).map(([id]) => id);
}
