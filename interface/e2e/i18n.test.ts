// The languages and the first-start dialogs in Chromium: the language dialog and the terms dialog as a
// person meets them on a first start, switching languages with catalogues loaded on demand, and the
// choice surviving a restart on the same profile.
import { mkdtemp, rm } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import type { Page } from 'playwright-core';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { isShownInWindow, openApp, type RunningApp } from './support/index.ts';

function stored(page: Page): Promise<Record<string, string>> {
  return page.evaluate(() => ({ ...localStorage }));
}

function catalogueRequests(page: Page): string[] {
  const requests: string[] = [];
  page.on('request', (request) => {
    const name = /\/assets\/((?:terms-)?(?:en|de|es|fr))-[^/]*\.js$/.exec(request.url())?.[1];
    if (name) requests.push(name);
  });
  return requests;
}

/** Counts clicks that reach the page body, to show what the dialogs let through. */
async function countBodyClicks(page: Page): Promise<() => Promise<number>> {
  await page.evaluate(() => {
    const scope = window as unknown as { bodyClicks: number };
    scope.bodyClicks = 0;
    document.body.addEventListener('click', () => scope.bodyClicks++);
  });
  return () => page.evaluate(() => (window as unknown as { bodyClicks: number }).bodyClicks);
}

/** Escape, a change of the window width and a click beside the box: none may close the dialog. */
async function tryToCloseByTheWay(page: Page): Promise<void> {
  await page.keyboard.press('Escape');
  await page.setViewportSize({ width: 1000, height: 750 });
  await page.mouse.click(5, 5);
  await page.setViewportSize({ width: 1300, height: 750 });
}

describe('first start', () => {
  let profile: string;
  let app: RunningApp;
  let requests: string[];
  // Language problems only: the rest of the start-up is other suites' business.
  const languageProblems: string[] = [];

  beforeAll(async () => {
    profile = await mkdtemp(join(tmpdir(), 'tarnwick-i18n-'));
    app = await openApp({ userDataDir: profile });
    requests = catalogueRequests(app.page);
    app.page.on('console', (message) => {
      if (/missing message|catalogue|terms document|language/.test(message.text())) languageProblems.push(message.text());
    });
  });
  afterAll(async () => {
    await app?.close();
    await rm(profile, { recursive: true, force: true });
  });

  it('asks for the language in English, with English chosen, above the loading overlay', async () => {
    const { page } = app;
    const button = page.locator('#confirm_language_button');
    await button.waitFor();
    expect(await button.textContent()).toContain('continue');
    const rings = page.getByRole('radio');
    expect(await rings.evaluateAll((all) => all.map((ring) => ring.getAttribute('aria-label')))).toEqual([
      'English',
      'Deutsch',
      'Français',
      'Español',
    ]);
    expect(await page.getByRole('radio', { name: 'English' }).getAttribute('aria-checked')).toBe('true');
    expect(await page.evaluate(() => document.documentElement.lang)).toBe('en');
    const overlay = await page.locator('.first_start_overlay').evaluate((element) => getComputedStyle(element).zIndex);
    expect(overlay).toBe('20100');
    expect(await isShownInWindow(button)).toBe(true);
  });

  it('switches every text at once on a click on a ring, loading only that catalogue, and stores the code', async () => {
    const { page } = app;
    expect(requests).toEqual([]); // English came with the start
    await page.getByRole('radio', { name: 'Deutsch' }).click();
    await expect.poll(() => page.locator('#confirm_language_button').textContent()).toContain('weiter');
    expect(await page.getByRole('radio', { name: 'Deutsch' }).getAttribute('aria-checked')).toBe('true');
    expect(await page.getByRole('radio', { name: 'English' }).getAttribute('aria-checked')).toBe('false');
    expect(await page.evaluate(() => document.documentElement.lang)).toBe('de');
    expect(requests).toEqual(['de']);
    expect(await stored(page)).toEqual({ userLanguage: 'de' });
  });

  it('reacts only on the ring: a click on a language name does nothing', async () => {
    const { page } = app;
    await page.getByText('Español', { exact: true }).click();
    expect(await page.getByRole('radio', { name: 'Deutsch' }).getAttribute('aria-checked')).toBe('true');
    expect(await stored(page)).toEqual({ userLanguage: 'de' });
  });

  it('stays open through Escape, a width change and a click beside the box, which goes no further', async () => {
    const { page } = app;
    const bodyClicks = await countBodyClicks(page);
    await tryToCloseByTheWay(page);
    await page.locator('.first_start_dialog').click({ position: { x: 5, y: 5 } });
    expect(await page.locator('#confirm_language_button').isVisible()).toBe(true);
    expect(await bodyClicks()).toBe(0);
  });

  it('continues to the terms dialog in the chosen language, storing that the language was chosen', async () => {
    const { page } = app;
    await page.locator('#confirm_language_button').click();
    await page.getByText('Nutzungsbedingungen & Datenschutzerklärung').waitFor();
    expect(await stored(page)).toEqual({ userLanguage: 'de', languageSelected: 'true' });
    expect(await page.locator('#confirm_language_button').textContent()).toContain('bestätigen');
  });

  it('shows the document behind the toggle, in German, with the contact address as a mail link', async () => {
    const { page } = app;
    expect(await page.locator('#terms_of_service').count()).toBe(0);
    await page.getByRole('button', { name: /Nutzungsbedingungen/ }).click();
    await page.locator('#privacy_policy h3').first().waitFor();
    expect(await page.locator('#terms_of_service h2').textContent()).toBe('Nutzungsbedingungen');
    expect(await page.locator('#privacy_policy h2').textContent()).toBe('Datenschutzerklärung');
    expect(await page.locator('#terms_of_service').textContent()).toContain('Deine Notizen gehören dir.');
    const mail = page.locator('#privacy_policy a[href^="mailto:"]').first();
    expect(await mail.getAttribute('href')).toBe('mailto:help@tarnwick.app');
    expect(await mail.textContent()).toBe('help@tarnwick.app');
    expect(requests).toContain('terms-de');
    expect(requests).not.toContain('terms-en');
    const reader = await page.locator('.terms_privacy').evaluate((element) => {
      const style = getComputedStyle(element);
      return { height: style.height, resize: style.resize, overflowY: style.overflowY };
    });
    expect(reader).toEqual({ height: '150px', resize: 'vertical', overflowY: 'auto' });
    await page.getByRole('button', { name: /Nutzungsbedingungen/ }).click();
    expect(await page.locator('#terms_of_service').count()).toBe(0);
  });

  it('keeps the confirm button inert until the box is ticked, and again once it is unticked', async () => {
    const { page } = app;
    const confirm = page.locator('#confirm_language_button');
    const box = page.getByRole('checkbox');
    const opacity = () => confirm.evaluate((element) => getComputedStyle(element).opacity);
    expect(await confirm.isDisabled()).toBe(true);
    expect(await opacity()).toBe('0.5');
    await confirm.click({ force: true });
    await tryToCloseByTheWay(page);
    expect(await confirm.isVisible()).toBe(true);
    expect(await stored(page)).not.toHaveProperty('accepttedTerms');
    await box.click();
    expect(await box.getAttribute('aria-checked')).toBe('true');
    expect(await confirm.isEnabled()).toBe(true);
    expect(await opacity()).toBe('1');
    await box.click();
    expect(await confirm.isDisabled()).toBe(true);
    await box.click();
    await confirm.click();
    await confirm.waitFor({ state: 'detached' });
    expect(await stored(page)).toMatchObject({ userLanguage: 'de', languageSelected: 'true', accepttedTerms: 'true' });
  });

  it('starts again in the chosen language without asking anything', async () => {
    const { page } = app;
    await page.reload();
    await page.waitForSelector('html[data-started="true"]', { state: 'attached' });
    expect(await page.evaluate(() => document.documentElement.lang)).toBe('de');
    await page.waitForTimeout(500);
    expect(await page.locator('.first_start_overlay').count()).toBe(0);
    expect(languageProblems).toEqual([]);
  });
});

describe('other systems', () => {
  it.each([
    ['fr-FR', 'en', 'English', 'continue'],
    ['de-AT', 'de', 'Deutsch', 'weiter'],
  ])('on a system in %s start in %s', async (system, language, chosen, continueText) => {
    const app = await openApp();
    try {
      await app.browser.context.addInitScript((tag) => {
        Object.defineProperty(Navigator.prototype, 'language', { get: () => tag });
        Object.defineProperty(Navigator.prototype, 'languages', { get: () => [tag] });
      }, system);
      await app.page.reload();
      const button = app.page.locator('#confirm_language_button');
      await expect.poll(() => button.textContent()).toContain(continueText);
      expect(await app.page.evaluate(() => document.documentElement.lang)).toBe(language);
      expect(await app.page.getByRole('radio', { name: chosen }).getAttribute('aria-checked')).toBe('true');
      expect(await stored(app.page)).toEqual({});
    } finally {
      await app.close();
    }
  });
});
