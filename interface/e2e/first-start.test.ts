// The first start as a person meets it in Chromium: the language dialog, then the terms dialog, both
// deaf to Escape and to a change of the window width, then the dashboard; a second start on the same
// profile goes straight to the dashboard. Also the page-wide listeners, the closings of an ordinary
// dialog, the progress overlay and the loader's synchronisation text. Where nothing in this build opens
// a dialog or sets a flag, the suite uses the handles the page exposes to the test stand-in of the host.
import { mkdtemp, rm } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import type { Page } from 'playwright-core';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import {
  defaultHostCommands,
  installTestHostBridge,
  isShownInWindow,
  launchChromium,
  openApp,
  type RunningApp,
} from './support/index.ts';

const hostCommands = { ...defaultHostCommands, get_wp_version: () => '1.0.2' };

interface Hooks {
  setStateDialog(name: string, data?: Record<string, unknown>, closeOnWidthChange?: boolean, closeOnEscape?: boolean): void;
  setStateIsProgressing(value: boolean): void;
  setStateSyncState(value: Record<string, unknown>): void;
  stateAppIsSetUp: { subscribe(run: (value: boolean) => void): () => void };
}
type HookScope = Window & { __tarnwickTestHooks: Hooks };

/** Lets the page handle what was sent to it and draw the result. */
async function settle(page: Page): Promise<void> {
  await page.evaluate(() => new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(resolve))));
}

async function visibleText(page: Page, selector: string): Promise<string> {
  return page.locator(selector).evaluate((element) => (element as HTMLElement).innerText.replace(/\s+/g, ' ').trim());
}

const storedKeys = (page: Page) =>
  page.evaluate(() => ({
    languageSelected: localStorage.getItem('languageSelected'),
    accepttedTerms: localStorage.getItem('accepttedTerms'),
    userLanguage: localStorage.getItem('userLanguage'),
  }));

/** Escape and a width change leave the open first-start dialog, marked by `text`, on screen. */
async function expectSurvivesClosings(page: Page, text: string): Promise<void> {
  await page.keyboard.press('Escape');
  await page.setViewportSize({ width: 900, height: 750 });
  await settle(page);
  await page.setViewportSize({ width: 1300, height: 750 });
  await page.mouse.click(5, 5);
  await settle(page);
  expect(await page.locator('.first_start_dialog').innerText()).toContain(text);
}

describe('first start and second start on the same profile', () => {
  // Both runs use one site server: its address is the page's origin, which owns the stored keys.
  let first: RunningApp;
  let profile: string;
  beforeAll(async () => {
    profile = await mkdtemp(join(tmpdir(), 'tarnwick-first-start-'));
    first = await openApp({ userDataDir: profile, hostCommands });
  });
  afterAll(async () => {
    await first?.close();
    await rm(profile, { recursive: true, force: true });
  });

  it('asks for the language, then for the terms, and only then shows the dashboard', async () => {
    const { page } = first;
    const dialog = page.locator('.first_start_dialog');
    await dialog.waitFor();
    expect(await visibleText(page, '#confirm_language_button')).toBe('continue');
    expect(await page.getByRole('radio', { name: 'English' }).getAttribute('aria-checked')).toBe('true');
    await expectSurvivesClosings(page, 'continue');
    expect(await page.locator('.ti_view').count()).toBe(0);
    expect(await page.locator('.dialog-loader').count()).toBe(1);

    await page.locator('#confirm_language_button').click();
    await page.getByText('I have read and agree to the Terms of Service and Privacy Policy.').waitFor();
    await expectSurvivesClosings(page, 'confirm');
    expect(await storedKeys(page)).toEqual({ languageSelected: 'true', accepttedTerms: null, userLanguage: null });

    // Unticked, the confirm button is dimmed and a click on it does nothing.
    const confirm = page.locator('#confirm_language_button');
    expect(await confirm.evaluate((element) => getComputedStyle(element).opacity)).toBe('0.5');
    const box = (await confirm.boundingBox())!;
    await page.mouse.click(box.x + box.width / 2, box.y + box.height / 2);
    await settle(page);
    expect(await page.locator('.first_start_dialog').count()).toBe(1);
    expect((await storedKeys(page)).accepttedTerms).toBeNull();
    // Ticked, it confirms.
    await page.getByRole('checkbox').click();
    await confirm.click();

    await page.locator('#notebooksWrapper').waitFor();
    expect(await page.locator('.first_start_dialog, .dialog-loader').count()).toBe(0);
    expect(await storedKeys(page)).toEqual({ languageSelected: 'true', accepttedTerms: 'true', userLanguage: null });
    expect(first.problems).toEqual({ failedResponses: [], failedRequests: [], errors: [] });
  });

  it('shows neither dialog on the second start', async () => {
    await first.browser.close();
    const browser = await launchChromium({ userDataDir: profile });
    try {
      await installTestHostBridge(browser.context, hostCommands);
      const page = browser.context.pages()[0] ?? (await browser.context.newPage());
      await page.goto(first.server.url);
      await page.locator('#notebooksWrapper').waitFor();
      await settle(page);
      expect(await page.locator('.first_start_dialog').count()).toBe(0);
      expect(await isShownInWindow(page.locator('.ti_view'))).toBe(true);
    } finally {
      await browser.close();
    }
  });
});

describe('choosing Deutsch in the first-start dialog', () => {
  it('changes every visible text at once, and the choice survives a reload', async () => {
    const app = await openApp({ hostCommands });
    try {
      const { page } = app;
      await page.locator('.first_start_dialog').waitFor();
      const before = await visibleText(page, '.first_start_dialog');
      await page.getByRole('radio', { name: 'Deutsch' }).click();
      await page.getByRole('button', { name: 'weiter' }).waitFor();
      const after = await visibleText(page, '.first_start_dialog');
      expect(before).toBe('English Deutsch Français Español continue');
      expect(after).toBe('English Deutsch Français Español weiter');
      expect(await page.evaluate(() => document.documentElement.lang)).toBe('de');

      await page.getByRole('button', { name: 'weiter' }).click();
      const german = 'Ich habe die Nutzungsbedingungen und die Datenschutzerklärung gelesen und stimme ihnen zu.';
      await page.getByText(german).waitFor();
      expect(await visibleText(page, '#confirm_language_button')).toBe('bestätigen');

      // Terms not yet confirmed: the reload comes back to the terms dialog, still in German.
      await page.reload();
      await page.getByText(german).waitFor();
      expect(await visibleText(page, '.first_start_dialog')).toBe(
        `Nutzungsbedingungen & Datenschutzerklärung ${german} bestätigen`,
      );
      expect(await storedKeys(page)).toEqual({ languageSelected: 'true', accepttedTerms: null, userLanguage: 'de' });
    } finally {
      await app.close();
    }
  });
});

describe('a set-up interface', () => {
  let app: RunningApp;
  beforeAll(async () => {
    app = await openApp({ hostCommands });
    await app.page.evaluate(() => {
      localStorage.setItem('languageSelected', 'true');
      localStorage.setItem('accepttedTerms', 'true');
    });
    await app.page.reload();
    await app.page.locator('#notebooksWrapper').waitFor();
  });
  afterAll(async () => {
    await app?.close();
  });

  it('keeps the find bar and the context menu closed', async () => {
    const { page } = app;
    await page.evaluate(() => {
      const seen: string[] = [];
      (window as unknown as { seen: string[] }).seen = seen;
      // Registered after the page's own listeners, so each sees what they did.
      window.addEventListener('keydown', (event) => {
        if (['Control', 'Shift', 'Meta'].includes(event.key)) return;
        seen.push(`${event.ctrlKey ? 'Control+' : ''}${event.metaKey ? 'Meta+' : ''}${event.key} ${event.defaultPrevented}`);
      });
      window.addEventListener('contextmenu', (event) => seen.push(`contextmenu ${event.defaultPrevented}`));
    });
    for (const keys of ['Control+f', 'Control+Shift+F', 'Meta+f', 'f', 'Control+g']) await page.keyboard.press(keys);
    await page.mouse.click(200, 300, { button: 'right' });
    await page.mouse.click(900, 100, { button: 'right' });
    const seen = await page.evaluate(() => (window as unknown as { seen: string[] }).seen);
    expect(seen).toEqual([
      'Control+f true',
      'Control+F true',
      'Meta+f true',
      'f false',
      'Control+g false',
      'contextmenu true',
      'contextmenu true',
    ]);
  });

  it('closes a dialog with default closings on Escape, on a width change and on a click, not on a height change', async () => {
    const { page } = app;
    const open = () =>
      page.evaluate(() =>
        (window as unknown as HookScope).__tarnwickTestHooks.setStateDialog('dialogInfo', { title: 'Notice', text: 'Too long.' }),
      );
    const isOpen = async () => {
      await settle(page);
      return (await page.locator('#dialogInfoText').count()) === 1;
    };

    await open();
    expect(await visibleText(page, '.dialog_info')).toBe('Notice Too long.');
    expect(await isShownInWindow(page.locator('#dialogInfoTitle'))).toBe(true);
    await page.keyboard.press('Escape');
    expect(await isOpen()).toBe(false);

    await open();
    await page.setViewportSize({ width: 1300, height: 600 });
    expect(await isOpen()).toBe(true);
    await page.setViewportSize({ width: 1200, height: 600 });
    expect(await isOpen()).toBe(false);
    // Closed by the width: Escape has nothing left to do and lets the key through.
    const escape = await page.evaluate(() => {
      const event = new KeyboardEvent('keydown', { key: 'Escape', cancelable: true });
      window.dispatchEvent(event);
      return event.defaultPrevented;
    });
    expect(escape).toBe(false);

    await open();
    await page.locator('#dialogInfoText').click();
    expect(await isOpen()).toBe(false);
    await page.setViewportSize({ width: 1300, height: 750 });
  });

  it('blocks clicks while the progress flag is set, showing itself only after 500 ms', async () => {
    const { page } = app;
    await page.evaluate(() => {
      const scope = window as unknown as { clicks: number };
      scope.clicks = 0;
      document.getElementById('notebooksWrapper')!.addEventListener('click', () => scope.clicks++);
    });
    const clicks = () => page.evaluate(() => (window as unknown as { clicks: number }).clicks);
    const layer = page.locator('.is_progressing_layer');
    const background = () => layer.evaluate((element) => getComputedStyle(element).backgroundColor);

    await page.evaluate(() => (window as unknown as HookScope).__tarnwickTestHooks.setStateIsProgressing(true));
    await layer.waitFor({ state: 'attached' });
    expect(await background()).toBe('rgba(0, 0, 0, 0)');
    await page.mouse.click(200, 300);
    expect(await clicks()).toBe(0);
    await page.waitForFunction(() => getComputedStyle(document.querySelector('.is_progressing_layer')!).backgroundColor !== 'rgba(0, 0, 0, 0)');
    expect(await background()).toMatch(/^rgba\(192, 192, 192, 0\.70?2?\)$/);
    expect(await page.locator('.is_progressing_layer svg').count()).toBeGreaterThan(0);
    await page.mouse.click(200, 300);
    expect(await clicks()).toBe(0);

    // A picture that cannot be decoded ends in an unhandled rejection, which clears the flag.
    await page.evaluate(() => {
      void Promise.reject(new Error('The source image cannot be decoded: invalid image data'));
    });
    await layer.waitFor({ state: 'detached' });
    await page.mouse.click(200, 300);
    expect(await clicks()).toBe(1);
  });
});

describe('the loading overlay', () => {
  it('says "synchronizing notes" only from one second on, and only while the phase is not in-sync', async () => {
    const app = await openApp({ hostCommands });
    try {
      const { page } = app;
      // Note when the overlay and its text appear, from the first moment of the next load.
      await app.browser.context.addInitScript(() => {
        const times: Record<string, number> = {};
        (window as unknown as { overlayTimes: Record<string, number> }).overlayTimes = times;
        new MutationObserver(() => {
          if (!times.overlay && document.querySelector('.dialog-loader')) times.overlay = performance.now();
          if (!times.text && document.querySelector('.dialog-loader-text')) times.text = performance.now();
        }).observe(document, { childList: true, subtree: true });
      });
      await page.reload();
      await page.waitForSelector('html[data-started="true"]', { state: 'attached' });
      // The first start waits in the language dialog, so the overlay stays.
      await page.evaluate(() => (window as unknown as HookScope).__tarnwickTestHooks.setStateSyncState({ phase: 'pushing' }));
      const text = page.locator('.dialog-loader-text');
      await text.waitFor({ state: 'attached' });
      expect(await text.innerText()).toBe('synchronizing notes');
      const times = await page.evaluate(() => (window as unknown as { overlayTimes: Record<string, number> }).overlayTimes);
      // The observer notes the overlay only once the task that mounted it has ended, a few ms late.
      expect(times.text! - times.overlay!).toBeGreaterThanOrEqual(900);
      expect(times.text! - times.overlay!).toBeLessThan(1500);
      expect(await text.evaluate((element) => getComputedStyle(element).fontWeight)).toBe('700');
      expect(await text.evaluate((element) => getComputedStyle(element).color)).toBe('rgb(2, 167, 158)');

      for (const [state, shown] of [
        [{ phase: 'in-sync' }, false],
        [{}, false],
        [{ phase: 'error' }, true],
      ] as const) {
        await page.evaluate((value) => (window as unknown as HookScope).__tarnwickTestHooks.setStateSyncState(value), state);
        await settle(page);
        expect(await text.count()).toBe(shown ? 1 : 0);
      }
    } finally {
      await app.close();
    }
  });
});
