// The start page loaded by the host after the web process ended (`?recovered=1`): once the dashboard
// is up the notice says the display was restarted and nothing was lost, the query is gone from the
// address, and a reload does not show the notice again.
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { defaultHostCommands, openApp, type RunningApp } from './support/index.ts';

describe('the notice after the display was restarted', () => {
  let app: RunningApp;

  beforeAll(async () => {
    app = await openApp({ hostCommands: { ...defaultHostCommands, get_wp_version: () => '1.0.2' } });
    await app.page.evaluate(() => {
      localStorage.setItem('languageSelected', 'true');
      localStorage.setItem('accepttedTerms', 'true');
    });
  });
  afterAll(async () => {
    await app?.close();
  });

  it('shows once over the dashboard and leaves the address clean', async () => {
    const { page } = app;
    await page.goto(`${app.server.url}/?recovered=1`);
    await page.locator('#notebooks_list').waitFor();
    await expect(page.locator('#dialogInfoTitle').textContent()).resolves.toBe('The display was restarted');
    await expect(page.locator('#dialogInfoText').textContent()).resolves.toContain('Nothing was lost.');
    expect(new URL(page.url()).search).toBe('');

    await page.locator('#dialogInfoText').click();
    await page.locator('#dialogInfoText').waitFor({ state: 'detached' });
    await page.reload();
    await page.locator('#notebooks_list').waitFor();
    await page.waitForFunction(() => document.documentElement.dataset.started === 'true');
    await expect(page.locator('.dialog_info').count()).resolves.toBe(0);
  });
});
