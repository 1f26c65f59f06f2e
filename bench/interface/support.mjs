// What the interface benchmarks share: serving a built site on loopback, Chromium with the stand-in for
// the native host's commands and the first-start dialogs answered, and medians.
import { readFile, readdir } from 'node:fs/promises';
import { createServer } from 'node:http';
import { extname, join, relative, sep } from 'node:path';
import { chromium } from 'playwright-core';

export const chromiumPath = process.env.TARNWICK_CHROMIUM ?? '/usr/bin/chromium';
export const chromiumFlags = [
  '--no-sandbox',
  '--disable-gpu',
  '--disable-background-networking',
  '--disable-component-update',
  '--disable-sync',
  '--no-first-run',
  '--disable-quic',
];
const contentTypes = {
  '.html': 'text/html',
  '.js': 'text/javascript',
  '.css': 'text/css',
  '.json': 'application/json',
  '.svg': 'image/svg+xml',
  '.png': 'image/png',
  '.jpg': 'image/jpeg',
  '.ttf': 'font/ttf',
};

/** Serves the built interface in `dir` on a free loopback port; unknown paths get the page. */
export async function serve(dir) {
  const files = new Map();
  for (const entry of await readdir(dir, { recursive: true, withFileTypes: true })) {
    if (!entry.isFile()) continue;
    const path = join(entry.parentPath, entry.name);
    files.set('/' + relative(dir, path).split(sep).join('/'), await readFile(path));
  }
  if (!files.has('/index.html')) throw new Error(`${dir} holds no index.html: is it a built interface?`);
  const server = createServer((request, response) => {
    const path = new URL(request.url ?? '/', 'http://site').pathname;
    const key = files.has(path) ? path : '/index.html';
    response.writeHead(200, { 'Content-Type': contentTypes[extname(key)] ?? 'application/octet-stream' });
    response.end(files.get(key));
  });
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  return { url: `http://127.0.0.1:${server.address().port}`, close: () => new Promise((r) => server.close(r)) };
}

/** A headless Chromium with a persistent profile, the host's stand-in and the first start done. */
export async function launch(profile, { width = 1300, height = 750 } = {}) {
  const context = await chromium.launchPersistentContext(profile, {
    executablePath: chromiumPath,
    headless: true,
    args: chromiumFlags,
    viewport: { width, height },
  });
  const answers = { app_version: '1.0.2', get_wp_version: '1.0.2' };
  await context.exposeBinding('__tarnwickTestHost', (_source, message) =>
    message.command in answers ? { ok: true, value: answers[message.command] } : { ok: false, error: 'unknown command' },
  );
  await context.addInitScript(() => {
    window.webkit = {
      messageHandlers: {
        tarnwick: {
          async postMessage(message) {
            const reply = await window.__tarnwickTestHost(message);
            if (!reply.ok) throw new Error(reply.error);
            return reply.value;
          },
        },
      },
    };
    localStorage.setItem('languageSelected', 'true');
    localStorage.setItem('accepttedTerms', 'true');
  });
  return context;
}

export const median = (list) => {
  const sorted = [...list].sort((a, b) => a - b);
  const middle = Math.floor(sorted.length / 2);
  return sorted.length % 2 ? sorted[middle] : (sorted[middle - 1] + sorted[middle]) / 2;
};
