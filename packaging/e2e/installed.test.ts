// The two Debian packages installed the way dpkg installs them, into a throwaway root of their own
// (dpkg --root, the maintainer scripts run outside a chroot with DPKG_ROOT set): the installed
// program starts with its own data folder and reaches the dashboard, its window carries the
// desktop entry's name on X11 and on Wayland, and the installed server signs a user in over HTTP
// on loopback.
import { spawn } from 'node:child_process';
import { chmodSync, existsSync, mkdirSync, readFileSync, readdirSync, writeFileSync } from 'node:fs';
import { createServer } from 'node:http';
import type { AddressInfo } from 'node:net';
import { join } from 'node:path';
import { beforeAll, describe, expect, inject, it, vi } from 'vitest';
import { pageScript } from '../../host/e2e/support/page-script.ts';
import { execFileAsync, findWindow, makeTempDir, requiredEnv, startHost } from '../../host/e2e/support/run-host.ts';

const display = inject('display');
const sessionBus = inject('sessionBus');
const packagesDir = requiredEnv('TARNWICK_PACKAGES_DIR');
const version = requiredEnv('TARNWICK_PACKAGE_VERSION');
const harness = requiredEnv('TARNWICK_TEST_HOST');
const applicationId = 'app.tarnwick.tarnwick';

let root = '';

beforeAll(async () => {
  const arch = (await execFileAsync('dpkg', ['--print-architecture'])).stdout.trim();
  root = makeTempDir('installed-root');
  for (const dir of ['var/lib/dpkg/info', 'var/lib/dpkg/updates', 'var/log']) mkdirSync(join(root, dir), { recursive: true });
  writeFileSync(join(root, 'var/lib/dpkg/status'), '');
  // The root holds no libraries: the programs run on this system's, which the Depends name.
  await execFileAsync('dpkg', [
    `--root=${root}`, '--log=/dev/null', '--force-not-root', '--force-script-chrootless', '--force-depends',
    '-i', join(packagesDir, `tarnwick_${version}_${arch}.deb`), join(packagesDir, `tarnwick-sync_${version}_${arch}.deb`),
  ]);
});

/** A data folder whose first-start language and terms were answered (by the test harness). */
async function answeredDataDir(prefix: string): Promise<string> {
  const dataDir = makeTempDir(prefix);
  const answered = startHost({
    binary: harness,
    display,
    dataDir,
    script: pageScript(`
      localStorage.setItem('languageSelected', 'true');
      localStorage.setItem('accepttedTerms', 'true');
      quit();
    `),
  });
  expect((await answered.exited).code).toBe(0);
  return dataDir;
}

/**
 * A stand-in for the maker's version endpoint on loopback. The interface asks it for the published
 * version last of all its start steps, once the dashboard is shown: a request means the dashboard.
 */
async function versionEndpoint(): Promise<{ url: string; requests: string[]; close(): void }> {
  const requests: string[] = [];
  const server = createServer((request, response) => {
    requests.push(request.url ?? '');
    response.writeHead(200, { 'content-type': 'application/json' });
    response.end(`{"version":"${version}"}`);
  });
  await new Promise<void>((resolve) => server.listen(0, '127.0.0.1', resolve));
  const port = (server.address() as AddressInfo).port;
  return { url: `http://127.0.0.1:${port}/wp-json/my-varnu-app/v1/version`, requests, close: () => server.close() };
}

/** A Wayland compositor without a screen (weston's headless backend), and the environment of its clients. */
async function startHeadlessWeston(): Promise<{ env: Record<string, string>; stop(): Promise<void> }> {
  const runtimeDir = makeTempDir('wayland');
  chmodSync(runtimeDir, 0o700);
  const socket = 'tarnwick-test-0';
  const weston = spawn('weston', ['--backend=headless-backend.so', `--socket=${socket}`, '--idle-time=0'], {
    env: { ...process.env, XDG_RUNTIME_DIR: runtimeDir },
    stdio: 'ignore',
  });
  const ended = new Promise<void>((resolve) => weston.on('exit', () => resolve()));
  await vi.waitFor(() => {
    if (!existsSync(join(runtimeDir, socket))) throw new Error('weston has not made its socket yet');
  }, { timeout: 20_000, interval: 50 });
  return {
    env: { XDG_RUNTIME_DIR: runtimeDir, WAYLAND_DISPLAY: socket },
    stop: async () => {
      weston.kill('SIGTERM');
      await ended;
    },
  };
}

describe('the installed packages', () => {
  it('put the program, its desktop entry and icons, and a disabled service where the system looks', async () => {
    const { stdout } = await execFileAsync('dpkg-query', [`--root=${root}`, '-W', '-f', '${Package} ${Status}\n']);
    expect(stdout.trim().split('\n').sort()).toEqual([
      'tarnwick install ok installed',
      'tarnwick-sync install ok installed',
    ]);
    const desktopEntry = readFileSync(join(root, `usr/share/applications/${applicationId}.desktop`), 'utf8');
    expect(desktopEntry).toContain(`Icon=${applicationId}\n`);
    expect(desktopEntry).toContain(`StartupWMClass=${applicationId}\n`);
    for (const size of ['16x16', '24x24', '32x32', '48x48', '64x64', '256x256']) {
      expect(existsSync(join(root, `usr/share/icons/hicolor/${size}/apps/${applicationId}.png`)), size).toBe(true);
    }
    expect(existsSync(join(root, `usr/share/icons/hicolor/scalable/apps/${applicationId}.svg`))).toBe(true);
    expect(existsSync(join(root, `usr/share/metainfo/${applicationId}.metainfo.xml`))).toBe(true);

    const unit = readFileSync(join(root, 'lib/systemd/system/tarnwick-sync.service'), 'utf8');
    expect(unit).toContain('ExecStart=/usr/sbin/tarnwick-sync --config /etc/tarnwick-sync/tarnwick-sync.conf\n');
    expect(unit).toContain('User=tarnwick-sync\n');
    expect(existsSync(join(root, 'etc/systemd/system/multi-user.target.wants'))).toBe(false);
    const conffiles = await execFileAsync('dpkg-query', [`--root=${root}`, '-W', '-f', '${Conffiles}', 'tarnwick-sync']);
    expect(conffiles.stdout).toContain('/etc/tarnwick-sync/tarnwick-sync.conf');
  });

  it('start the program from its installed place with its own data folder, up to the dashboard', async () => {
    const dataDir = await answeredDataDir('installed-program');
    const endpoint = await versionEndpoint();
    const run = startHost({ binary: join(root, 'usr/bin/tarnwick'), display, dataDir, sessionBus, env: { TARNWICK_VERSION_URL: endpoint.url } });
    try {
      const windowId = await findWindow(display, 'Tarnwick');
      const { stdout } = await execFileAsync('xprop', ['-id', windowId, 'WM_CLASS'], { env: { ...process.env, DISPLAY: display } });
      expect(stdout.trim()).toBe(`WM_CLASS(STRING) = "${applicationId}", "${applicationId}"`);
      await vi.waitFor(() => expect(endpoint.requests).toEqual(['/wp-json/my-varnu-app/v1/version']), { timeout: 60_000, interval: 100 });
      process.kill(run.pid, 'SIGTERM');
      const exit = await run.exited;
      expect(exit.code, exit.stderr).toBe(0);
    } finally {
      run.kill();
      await run.exited;
      endpoint.close();
    }
  });

  it("give the window the desktop entry's name as its Wayland app_id, also with a data folder of its own", async () => {
    const dataDir = await answeredDataDir('installed-wayland');
    const compositor = await startHeadlessWeston();
    const endpoint = await versionEndpoint();
    // WAYLAND_DEBUG makes the toolkit write every request it sends to the compositor to standard error.
    const run = startHost({
      binary: join(root, 'usr/bin/tarnwick'),
      display,
      dataDir,
      sessionBus,
      env: { ...compositor.env, GDK_BACKEND: 'wayland', WAYLAND_DEBUG: 'client', TARNWICK_VERSION_URL: endpoint.url },
    });
    try {
      await vi.waitFor(() => expect(endpoint.requests).toHaveLength(1), { timeout: 60_000, interval: 100 });
      const appIds = [...run.stderr().matchAll(/xdg_toplevel@\d+\.set_app_id\("([^"]*)"\)/g)].map((m) => m[1]);
      expect(appIds.at(-1), appIds.join(', ')).toBe(applicationId);
      process.kill(run.pid, 'SIGTERM');
      expect((await run.exited).code).toBe(0);
    } finally {
      run.kill();
      await run.exited;
      endpoint.close();
      await compositor.stop();
    }
  });

  it('start the server from its installed place and sign a user in over HTTP', async () => {
    const server = join(root, 'usr/sbin/tarnwick-sync');
    // The configuration shipped in /etc names no mail server yet: the server refuses it and says why.
    const shipped = await execFileAsync(server, ['--config', join(root, 'etc/tarnwick-sync/tarnwick-sync.conf'), '--check-config'])
      .then(() => ({ code: 0, stderr: '' }), (error: { code: number; stderr: string }) => error);
    expect(shipped.code).toBe(2);
    expect(shipped.stderr).toContain('no mail transport');

    const dir = makeTempDir('installed-server');
    const config = join(dir, 'tarnwick-sync.conf');
    const outbox = join(dir, 'outbox');
    writeFileSync(config, `listen_address = 127.0.0.1\nport = 0\ndata_dir = ${join(dir, 'data')}\noutbox_dir = ${outbox}\n`);
    const child = spawn(server, ['--config', config], { stdio: ['ignore', 'pipe', 'pipe'] });
    let log = '';
    child.stdout.on('data', (chunk: Buffer) => (log += chunk.toString()));
    child.stderr.on('data', (chunk: Buffer) => (log += chunk.toString()));
    const exited = new Promise<number | null>((resolve) => child.on('exit', (code) => resolve(code)));
    try {
      const base = await vi.waitFor(() => {
        const found = /listening on (http:\/\/127\.0\.0\.1:\d+)/.exec(log)?.[1];
        if (!found) throw new Error(`the server is not listening yet: ${log}`);
        return found;
      }, { timeout: 20_000, interval: 50 });
      const post = (path: string, body: unknown, headers: Record<string, string> = {}) =>
        fetch(`${base}${path}`, { method: 'POST', headers: { 'content-type': 'application/json', ...headers }, body: JSON.stringify(body) });
      const email = 'installed@example.com';

      const asked = await post('/auth/code', { email, language: 'en' });
      expect(asked.status).toBe(200);
      expect(await asked.json()).toMatchObject({ type: 'otp', email });
      const code = await vi.waitFor(() => {
        const mail = existsSync(outbox) ? readdirSync(outbox).find((name) => name.endsWith(`-${email}.eml`)) : undefined;
        const found = mail && /Subject: Your Tarnwick sign-in code: (\d{8})/.exec(readFileSync(join(outbox, mail), 'utf8'))?.[1];
        if (!found) throw new Error('no code in the outbox yet');
        return found;
      }, { timeout: 20_000, interval: 50 });

      const wrong = await post('/auth/token', { grant_type: 'otp', email, otp: code === '00000000' ? '11111111' : '00000000' });
      expect(wrong.status).toBe(401);
      const granted = await post('/auth/token', { grant_type: 'otp', email, otp: code });
      expect(granted.status).toBe(200);
      const { access_token: token } = (await granted.json()) as { access_token: string };
      const me = await fetch(`${base}/auth/me`, { headers: { authorization: `Bearer ${token}` } });
      expect(await me.json()).toMatchObject({ email });

      child.kill('SIGTERM');
      expect(await exited).toBe(0);
    } finally {
      child.kill('SIGKILL');
      await exited;
    }
  });
});
