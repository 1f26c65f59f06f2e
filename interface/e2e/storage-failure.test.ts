// A store the program cannot open, in Chromium: the database was written by a newer build (created here
// at a higher version before the interface loads). The message shows in the user's language with the
// reason and the data folder the host names, the loading overlay is gone, and nothing is written: the
// store keeps its version, tables and records, and no later start-up step leaves a trace.
import type { Page } from 'playwright-core';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { expectNoSeriousA11yViolations } from './support/axe.ts';
import {
  builtSiteDir,
  defaultHostCommands,
  installTestHostBridge,
  launchChromium,
  serveSite,
  type LaunchedBrowser,
  type SiteServer,
} from './support/index.ts';

const newerVersion = 380;

/** Creates "TarnwicksDBcloud" at `version` with one table and one record, as a newer build might. */
function createNewerStore(page: Page, version: number): Promise<void> {
  return page.evaluate(
    (version) =>
      new Promise<void>((resolve, reject) => {
        const request = indexedDB.open('TarnwicksDBcloud', version);
        request.onupgradeneeded = () => {
          const notes = request.result.createObjectStore('notes', { keyPath: 'id' });
          notes.put({ id: 'kept', name: 'written by a newer build' });
        };
        request.onsuccess = () => {
          request.result.close();
          resolve();
        };
        request.onerror = () => reject(request.error);
      }),
    version,
  );
}

/** The stored database as found: its version, tables and the records of "notes". */
function readStore(page: Page) {
  return page.evaluate(async () => {
    const [info] = (await indexedDB.databases()).filter((entry) => entry.name === 'TarnwicksDBcloud');
    const db = await new Promise<IDBDatabase>((resolve, reject) => {
      const request = indexedDB.open('TarnwicksDBcloud');
      request.onsuccess = () => resolve(request.result);
      request.onerror = () => reject(request.error);
    });
    const tables = [...db.objectStoreNames];
    const notes = await new Promise<unknown[]>((resolve, reject) => {
      const read = db.transaction('notes').objectStore('notes').getAll();
      read.onsuccess = () => resolve(read.result);
      read.onerror = () => reject(read.error);
    });
    db.close();
    return { version: info?.version, tables, notes, stored: { ...localStorage } };
  });
}

describe('a store written by a newer build', () => {
  let server: SiteServer;
  let browser: LaunchedBrowser;
  let page: Page;

  beforeAll(async () => {
    server = await serveSite(builtSiteDir());
    browser = await launchChromium();
    await installTestHostBridge(browser.context, defaultHostCommands);
    page = browser.context.pages()[0] ?? (await browser.context.newPage());
    // A file of the same origin that runs no script of the program: the store is made before it loads.
    await page.goto(`${server.url}/loader.json`);
    await createNewerStore(page, newerVersion);
    await page.evaluate(() => {
      localStorage.setItem('languageSelected', 'true');
      localStorage.setItem('accepttedTerms', 'true');
      localStorage.setItem('userLanguage', 'de');
    });
    await page.goto(`${server.url}/`);
  });
  afterAll(async () => {
    await browser?.close();
    await server?.close();
  });

  it('shows why in the user language, with the reason and the data folder, and a way to quit', async () => {
    const dialog = page.locator('#dialogStorageFailure');
    await dialog.waitFor();
    await expect(dialog.locator('#storageFailureTitle').textContent()).resolves.toBe('Deine Notizen können nicht geöffnet werden');
    await expect(dialog.locator('#storageFailureText').textContent()).resolves.toContain('neueren Version');
    await expect(dialog.locator('#storageFailureReason').textContent()).resolves.toMatch(/^VersionError: .*version 38\b/);
    await dialog.locator('#storageFailureLocation', { hasText: '/home/tester/.local/share/tarnwick' }).waitFor();
    await expect(dialog.locator('#storageFailureQuit').textContent()).resolves.toBe('Beenden');
    await expect(page.locator('.dialog-loader').count()).resolves.toBe(0);
    // The box holds the focus and has what a screen reader needs.
    await expect.poll(() => dialog.evaluate((box) => box.contains(document.activeElement))).toBe(true);
    await expectNoSeriousA11yViolations(page, 'the storage failure dialog');
    // Escape and a click beside the box leave it in place.
    await page.keyboard.press('Escape');
    await page.mouse.click(5, 5);
    await expect(dialog.isVisible()).resolves.toBe(true);
  });

  it('writes nothing: the store keeps its version, tables and records, and no later step ran', async () => {
    await page.locator('#dialogStorageFailure').waitFor();
    const found = await readStore(page);
    expect(found.version).toBe(newerVersion);
    expect(found.tables).toEqual(['notes']);
    expect(found.notes).toEqual([{ id: 'kept', name: 'written by a newer build' }]);
    expect(found.stored).toEqual({ languageSelected: 'true', accepttedTerms: 'true', userLanguage: 'de' });
  });
});
