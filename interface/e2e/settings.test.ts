// The dashboard's settings pane as a person uses it in Chromium: the connection status while signed
// out and offline, the update notice with its download button handed to the host's link opener, the
// sections opening and closing on their own and collapsing when the user is published again, and the
// recycle-bin period stored at the click.
import { readFile } from 'node:fs/promises';
import type { Page } from 'playwright-core';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { defaultHostCommands, openApp, type RunningApp } from './support/index.ts';

/** The host's link-interception script, taken from the host's own source so both stay the same. */
async function linkInterceptionScript(): Promise<string> {
  const source = await readFile(new URL('../../host/link_interception.cpp', import.meta.url), 'utf8');
  const script = /R"js\(([\s\S]*?)\)js"/.exec(source)?.[1];
  if (!script) throw new Error('the link-interception script was not found in host/link_interception.cpp');
  return script;
}

const section = (page: Page, id: string) => page.locator(`#${id}`);

async function isOpen(page: Page, id: string): Promise<boolean> {
  return (await section(page, id).locator('.section_content').count()) === 1;
}

async function openSections(page: Page): Promise<string[]> {
  const open: string[] = [];
  for (const id of ['infoSection', 'languagesSection', 'recycleBinSection']) if (await isOpen(page, id)) open.push(id);
  return open;
}

const ring = (page: Page, days: string) => page.getByRole('radio', { name: `${days} days` });

describe('the settings pane', () => {
  let app: RunningApp;
  let page: Page;
  let publishedVersion = '1.0.2';

  beforeAll(async () => {
    app = await openApp({
      hostCommands: { ...defaultHostCommands, get_wp_version: () => publishedVersion, open_link: () => null },
    });
    page = app.page;
    await app.browser.context.addInitScript({ content: await linkInterceptionScript() });
    await page.evaluate(() => {
      localStorage.setItem('languageSelected', 'true');
      localStorage.setItem('accepttedTerms', 'true');
    });
    await page.reload();
    await page.locator('#settingsCard').waitFor();
  });
  afterAll(async () => {
    await app?.close();
  });

  it('shows the signed-out status without an account section, and no notice for the same version', async () => {
    await page.locator('#cloudStatusInfo [data-state="not-connected"]').waitFor();
    expect(await page.locator('#accountSection').count()).toBe(0);
    await expect.poll(() => app.sentCommands.some((sent) => sent.command === 'get_wp_version')).toBe(true);
    expect(await page.locator('#update_wrapper').count()).toBe(0);
    expect(await openSections(page)).toEqual([]);
  });

  it('opens and closes each section on its own', async () => {
    await section(page, 'infoSection').locator('.section_title_row').click();
    await section(page, 'languagesSection').locator('.section_title_row').click();
    expect(await openSections(page)).toEqual(['infoSection', 'languagesSection']);
    expect(await section(page, 'infoSection').locator('.section_arrow').getAttribute('src')).toBe('/icons/arrow_up.svg');
    expect(await page.locator('#tutorialsLink').getAttribute('target')).toBe('_blank');
    expect(await page.locator('#contactLink').textContent()).toBe('Contact');

    // The title stands 40 px right of the row's left edge; the "open in new" picture is raised by 5 px.
    const titleIndent = await section(page, 'infoSection').evaluate(
      (element) => element.querySelector('.section_title')!.getBoundingClientRect().left - element.getBoundingClientRect().left,
    );
    expect(titleIndent).toBe(40);
    const raisedBy = await page.locator('#tutorialsLink + .open_in_new, #tutorialsLink .open_in_new').first().evaluate((picture) => {
      const raised = picture.getBoundingClientRect().top;
      (picture as HTMLElement).style.top = '0px';
      const resting = picture.getBoundingClientRect().top;
      (picture as HTMLElement).style.top = '';
      return resting - raised;
    });
    expect(raisedBy).toBe(5);

    await section(page, 'infoSection').locator('.section_title_row').click();
    expect(await openSections(page)).toEqual(['languagesSection']);
    expect(await section(page, 'infoSection').locator('.section_arrow').getAttribute('src')).toBe('/icons/arrow_down.svg');
  });

  it('stores the recycle-bin period at the click', async () => {
    await section(page, 'recycleBinSection').locator('.section_title_row').click();
    expect((await section(page, 'recycleBinSection').locator('.days_label').textContent())?.trim()).toBe(
      'Delete notes in recycle bin automatically after:',
    );
    expect(await ring(page, '30').getAttribute('aria-checked')).toBe('true');
    await ring(page, '10').click();
    expect(await page.evaluate(() => localStorage.getItem('daysToKeep'))).toBe('10');
    expect(await ring(page, '10').getAttribute('aria-checked')).toBe('true');
    // The click went no further: the section is still open.
    expect(await isOpen(page, 'recycleBinSection')).toBe(true);
    await ring(page, '30').click();
    expect(await page.evaluate(() => localStorage.getItem('daysToKeep'))).toBe('30');
    await ring(page, '60').click();
    expect(await page.evaluate(() => localStorage.getItem('daysToKeep'))).toBe('60');
  });

  it('scrolls the whole pane into view with every section open, at each window size', async () => {
    await section(page, 'infoSection').locator('.section_title_row').click();
    expect(await openSections(page)).toEqual(['infoSection', 'languagesSection', 'recycleBinSection']);
    // The last row of the card, scrolled as far as the pane goes, ends inside the scrolling area and the window.
    const lastRowCut = () =>
      page.locator('#settings .settings_scroll').evaluate((area) => {
        area.scrollTop = area.scrollHeight;
        const rows = [...area.querySelectorAll('#recycleBinSection .section_content *')].filter((row) => row.getClientRects().length > 0);
        const bottom = Math.max(...rows.map((row) => row.getBoundingClientRect().bottom));
        return bottom - Math.min(area.getBoundingClientRect().bottom, window.innerHeight);
      });
    for (const size of [{ width: 1300, height: 750 }, { width: 700, height: 420 }, { width: 1000, height: 360 }]) {
      await page.setViewportSize(size);
      if (size.width <= 800) await page.locator('.settings_button').click();
      await expect.poll(lastRowCut).toBeLessThanOrEqual(0);
      if (size.width <= 800) await page.locator('.home_button').click();
    }
    await page.setViewportSize({ width: 1300, height: 750 });
    await section(page, 'infoSection').locator('.section_title_row').click();
  });

  it('shows the offline status, and collapses every section when the user is published on coming online', async () => {
    expect(await openSections(page)).toEqual(['languagesSection', 'recycleBinSection']);
    // The web view's offline and online events; cutting Chromium's network would also cut the loopback
    // server that stands in for the assets the host serves from inside the program.
    await page.evaluate(() => window.dispatchEvent(new Event('offline')));
    await page.locator('#cloudStatusInfo [data-state="offline"]').waitFor();
    expect(await openSections(page)).toEqual(['languagesSection', 'recycleBinSection']);

    await page.evaluate(() => window.dispatchEvent(new Event('online')));
    await page.locator('#cloudStatusInfo [data-state="not-connected"]').waitFor();
    await expect.poll(() => openSections(page)).toEqual([]);
    await section(page, 'recycleBinSection').locator('.section_title_row').click();
    expect(await ring(page, '60').getAttribute('aria-checked')).toBe('true');
  });

  it('shows the update notice when the published version differs, and hands its link to the host', async () => {
    publishedVersion = '1.0.3';
    await page.reload();
    await page.locator('#update_wrapper').waitFor();
    expect((await page.locator('#update_wrapper p').textContent())?.trim()).toBe('A new version of the app is available.');
    const button = page.locator('#get_update_button');
    expect((await button.textContent())?.trim()).toBe('Download');
    expect(await button.getAttribute('target')).toBe('_blank');

    const pagesBefore = app.browser.context.pages().length;
    const url = page.url();
    await button.click();
    await expect
      .poll(() => app.sentCommands.filter((sent) => sent.command === 'open_link').map((sent) => sent.args))
      .toEqual([{ path: 'https://tarnwick.app/get-app' }]);
    expect(page.url()).toBe(url);
    expect(app.browser.context.pages().length).toBe(pagesBefore);
    expect(app.problems).toEqual({ failedResponses: [], failedRequests: [], errors: [] });
  });
});
