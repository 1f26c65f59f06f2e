// The real host on an X display: the page served from the embedded table, the command channel,
// the window, link opening through the desktop's handler, storage that outlives the process,
// and a configuration that cannot be built.
import { describe, expect, inject, it } from 'vitest';
import { readFileSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { createServer } from 'node:http';
import type { AddressInfo } from 'node:net';
import {
  execFileAsync,
  findWindow,
  installStandInLinkHandler,
  makeTempDir,
  requiredEnv,
  startHost,
  xdotool,
} from './support/run-host.ts';
import { pageScript } from './support/page-script.ts';

const display = inject('display');
const harness = requiredEnv('TARNWICK_TEST_HOST');
const shipped = requiredEnv('TARNWICK_HOST');

describe('the host', () => {
  it('serves the interface from its table and answers exactly its commands', async () => {
    // The published version comes from a stand-in of the maker's endpoint on loopback.
    const endpoint = createServer((request, response) => {
      response.writeHead(request.url === '/wp-json/my-varnu-app/v1/version' ? 200 : 404, {
        'content-type': 'application/json',
      });
      response.end(request.url === '/wp-json/my-varnu-app/v1/version' ? '{"version":"1.0.3"}' : '{"code":"rest_no_route"}');
    });
    await new Promise<void>((resolve) => endpoint.listen(0, '127.0.0.1', resolve));
    const port = (endpoint.address() as AddressInfo).port;
    const run = startHost({
      binary: harness,
      display,
      dataDir: makeTempDir('commands'),
      env: { TARNWICK_VERSION_URL: `http://127.0.0.1:${port}/wp-json/my-varnu-app/v1/version` },
      script: pageScript(`
        const rejection = (promise) => promise.then((v) => ({ resolved: v }), (e) => ({ rejected: String(e && e.message || e) }));
        const bin = await fetch('/icons/bin.svg');
        const fallback = await fetch('/notes/123');
        report({
          origin: location.origin,
          title: document.title,
          mounted: document.getElementById('app').childElementCount > 0,
          version: await invoke('app_version', {}),
          published: await invoke('get_wp_version', {}),
          unknown: await rejection(invoke('no_such_command', {})),
          badLink: await rejection(invoke('open_link', { path: 'mailto:' })),
          namedProgram: await rejection(invoke('open_link', { path: 'https://example.com', with: '/bin/sh' })),
          binType: bin.headers.get('content-type'),
          binText: await bin.text(),
          fallbackHasApp: (await fallback.text()).includes('<div id="app">'),
        });
        quit();
      `),
    });
    const report = await run.waitForReport(() => true);
    expect(report).toMatchObject({
      origin: 'tarnwick://app',
      title: 'Tarnwicks',
      mounted: true,
      version: '1.0.2',
      published: '1.0.3',
      binType: 'image/svg+xml',
      fallbackHasApp: true,
    });
    expect(report.binText).toBe(readFileSync(new URL('../../web/icons/bin.svg', import.meta.url), 'utf8'));
    expect(report.unknown).toHaveProperty('rejected');
    expect(report.badLink).toHaveProperty('rejected');
    expect(report.namedProgram).toHaveProperty('rejected');
    expect((await run.exited).code).toBe(0);
    endpoint.close();
  });

  it('opens one centred 1300 by 750 window titled Tarnwick with the program icon', async () => {
    const run = startHost({ binary: shipped, display, dataDir: makeTempDir('window') });
    try {
      const id = await findWindow(display, 'Tarnwick');
      // The window is mapped before it is moved to the middle: wait for the move (or a while).
      let geometry = '';
      const value = (key: string) => Number(new RegExp(`${key}=(\\d+)`).exec(geometry)?.[1]);
      const deadline = Date.now() + 10_000;
      do {
        geometry = await xdotool(display, 'getwindowgeometry', '--shell', id);
      } while ((value('X') !== (1920 - 1300) / 2 || value('Y') !== (1080 - 750) / 2) && Date.now() < deadline);
      expect([value('WIDTH'), value('HEIGHT')]).toEqual([1300, 750]);
      expect(value('X')).toBe((1920 - 1300) / 2);
      expect(value('Y')).toBe((1080 - 750) / 2);

      // The icon comes a moment after the page has loaded: wait for it (or a while).
      // GTK hands X11 every size of the icon that fits in one request; Xvfb's request limit keeps
      // the 256-pixel one out (its presence in the resources is checked by a unit test).
      let sizes = new Set<number>();
      const iconDeadline = Date.now() + 20_000;
      do {
        const { stdout } = await execFileAsync('xprop', ['-id', id, '-notype', '_NET_WM_ICON'], {
          env: { ...process.env, DISPLAY: display },
          maxBuffer: 64 * 1024 * 1024,
        });
        sizes = new Set([...stdout.matchAll(/Icon \((\d+) x (\d+)\)/g)].map((m) => Number(m[1])));
      } while (sizes.size === 0 && Date.now() < iconDeadline);
      for (const size of [16, 24, 32, 48, 64]) expect(sizes).toContain(size);
    } finally {
      run.kill();
      await run.exited;
    }
  });

  it('hands clicked external links to the desktop and keeps the view where it is', async () => {
    const dataDir = makeTempDir('links');
    const opened = installStandInLinkHandler(dataDir, ['https', 'http', 'ftp', 'mailto']);
    const run = startHost({
      binary: harness,
      display,
      dataDir,
      script: pageScript(`
        const box = document.createElement('div');
        box.style.cssText = 'position:fixed;left:0;top:0;z-index:100000;background:white';
        box.innerHTML =
          '<p><a id="web" target="_blank" href="https://example.com/web">web link</a></p>' +
          '<p><a id="icon" target="_blank" href="https://example.com/icon"><img src="/icons/open_in_new.svg" width="40" height="40"></a></p>' +
          '<p><a id="ftp" target="_blank" href="ftp://example.com/ftp">ftp link</a></p>' +
          '<p><a id="same" href="https://example.com/same-window">same window</a></p>';
        document.body.appendChild(box);
        window.addEventListener('click', (event) => {
          const anchor = event.target.closest('a');
          report({ clicked: anchor && anchor.id, prevented: event.defaultPrevented, href: location.href });
          if (anchor) event.preventDefault();
        });
        await new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)));
        const rect = (id) => {
          const element = document.getElementById(id).querySelector('img') || document.getElementById(id);
          const r = element.getBoundingClientRect();
          return { x: Math.round(r.left + r.width / 2), y: Math.round(r.top + r.height / 2) };
        };
        report({ rects: { web: rect('web'), icon: rect('icon'), ftp: rect('ftp') } });
      `),
    });
    try {
      const { rects } = (await run.waitForReport((r) => 'rects' in r)) as {
        rects: Record<string, { x: number; y: number }>;
      };
      const id = await findWindow(display, 'Tarnwick');
      for (const name of ['web', 'icon', 'ftp']) {
        const { x, y } = rects[name]!;
        await xdotool(display, 'mousemove', '--window', id, String(x), String(y), 'click', '1');
        await run.waitForReport((r) => r.clicked === name);
      }
      const clicks = run.reports.filter((r) => 'clicked' in r);
      expect(clicks.map((c) => [c.clicked, c.prevented])).toEqual([
        ['web', true],
        ['icon', true],
        ['ftp', false],
      ]);
      expect(clicks.every((c) => c.href === 'tarnwick://app/index.html')).toBe(true);

      // The desktop starts the handler asynchronously.
      const deadline = Date.now() + 10_000;
      while (readFileSync(opened, 'utf8').split('\n').filter(Boolean).length < 2 && Date.now() < deadline) {
        await new Promise((r) => setTimeout(r, 100));
      }
      await new Promise((r) => setTimeout(r, 500));
      expect(readFileSync(opened, 'utf8').split('\n').filter(Boolean).sort()).toEqual([
        'https://example.com/icon',
        'https://example.com/web',
      ]);
    } finally {
      run.kill();
      await run.exited;
    }
  });

  it('keeps key-value storage and the indexed database from one run to the next', async () => {
    const dataDir = makeTempDir('storage');
    const openDb = `
      const openDb = () => new Promise((resolve, reject) => {
        const request = indexedDB.open('persistence-check', 1);
        request.onupgradeneeded = () => request.result.createObjectStore('things', { keyPath: 'id' });
        request.onsuccess = () => resolve(request.result);
        request.onerror = () => reject(request.error);
      });`;
    const first = startHost({
      binary: harness,
      display,
      dataDir,
      script: pageScript(`${openDb}
        localStorage.setItem('languageSelected', 'true');
        const db = await openDb();
        await new Promise((resolve, reject) => {
          const tx = db.transaction('things', 'readwrite');
          tx.objectStore('things').put({ id: 'a', text: 'kept' });
          tx.oncomplete = resolve;
          tx.onerror = () => reject(tx.error);
        });
        db.close();
        report({ written: true });
        quit();
      `),
    });
    await first.waitForReport((r) => r.written === true);
    expect((await first.exited).code).toBe(0);

    const second = startHost({
      binary: harness,
      display,
      dataDir,
      script: pageScript(`${openDb}
        const db = await openDb();
        const record = await new Promise((resolve, reject) => {
          const request = db.transaction('things').objectStore('things').get('a');
          request.onsuccess = () => resolve(request.result);
          request.onerror = () => reject(request.error);
        });
        report({ language: localStorage.getItem('languageSelected'), record });
        quit();
      `),
    });
    const report = await second.waitForReport(() => true);
    expect(report).toEqual({ language: 'true', record: { id: 'a', text: 'kept' } });
    await second.exited;
  });

  it('ends with a failure status and one line on standard error when its configuration fails', async () => {
    const dataDir = makeTempDir('config');
    const notADirectory = join(dataDir, 'a-file');
    writeFileSync(notADirectory, '');
    const run = startHost({ binary: shipped, display, dataDir: notADirectory });
    const exit = await run.exited;
    expect(exit.code).not.toBe(0);
    expect(exit.code).not.toBeNull();
    const lines = exit.stderr.trim().split('\n');
    expect(lines).toHaveLength(1);
    expect(lines[0]).toMatch(/^tarnwick: building the generated configuration failed: .*a-file/);
  });
});
