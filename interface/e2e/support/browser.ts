// Debian's Chromium driven through playwright-core, each launch with a fresh profile directory that is
// removed again on close (unless the caller supplied the directory, to start a second run on it).
import { mkdtemp, rm } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { chromium, type BrowserContext } from 'playwright-core';

export const chromiumPath = process.env.TARNWICK_CHROMIUM ?? '/usr/bin/chromium';

// Playwright adds --headless itself for a headless launch.
export const chromiumFlags = [
  '--no-sandbox',
  '--disable-gpu',
  '--disable-background-networking',
  '--disable-component-update',
  '--disable-sync',
  '--no-first-run',
  '--disable-quic',
];

/** A running browser with its one persistent context. `close` ends the browser and its profile. */
export interface LaunchedBrowser {
  context: BrowserContext;
  userDataDir: string;
  close(): Promise<void>;
}

/**
 * Starts headless Chromium on `userDataDir`, or on a new temporary directory when none is given.
 * Rejects when the browser cannot be started (no executable at TARNWICK_CHROMIUM or /usr/bin/chromium).
 */
export async function launchChromium(options: { userDataDir?: string } = {}): Promise<LaunchedBrowser> {
  const ownsDir = options.userDataDir === undefined;
  const userDataDir = options.userDataDir ?? (await mkdtemp(join(tmpdir(), 'tarnwick-chromium-')));
  let context: BrowserContext;
  try {
    context = await chromium.launchPersistentContext(userDataDir, {
      executablePath: chromiumPath,
      headless: true,
      args: chromiumFlags,
      viewport: { width: 1300, height: 750 },
    });
  } catch (error) {
    if (ownsDir) await rm(userDataDir, { recursive: true, force: true });
    throw error;
  }
  return {
    context,
    userDataDir,
    async close() {
      await context.close();
      if (ownsDir) await rm(userDataDir, { recursive: true, force: true });
    },
  };
}
