// The interface starting in Chromium: the page and its files load, the main script runs, the loading
// overlay plays its animation unless a dialog covers it, and a host that answers nothing does not stop
// the start.
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { isShownInWindow, openApp, type RunningApp } from './support/index.ts';

describe('start with a host that answers', () => {
  let app: RunningApp;
  beforeAll(async () => {
    app = await openApp();
  });
  afterAll(async () => {
    await app?.close();
  });

  it('loads the page as built, with its icon, viewport and mount element', async () => {
    const page = await app.page.evaluate(() => ({
      lang: document.documentElement.lang,
      charset: document.characterSet,
      title: document.title,
      icon: document.querySelector('link[rel="icon"]')?.getAttribute('href'),
      viewport: document.querySelector('meta[name="viewport"]')?.getAttribute('content'),
      mounted: document.getElementById('app')?.childElementCount ?? 0,
    }));
    expect(page).toEqual({
      lang: 'en',
      charset: 'UTF-8',
      title: 'Tarnwicks',
      icon: '/iconColor5.png',
      viewport:
        'viewport-fit=cover, width=device-width, initial-scale=1.0, minimum-scale=1.0, maximum-scale=1.0, user-scalable=no',
      mounted: 1,
    });
  });

  it('plays the loading animation in a 300 by 300 box in the middle of the window, unless a dialog covers it', async () => {
    // The first-start language dialog covers the overlay: nothing animates under it.
    await app.page.getByText('English', { exact: true }).first().waitFor();
    expect(await app.page.locator('.dialog-loader').count()).toBe(1);
    expect(await app.page.locator('.dialog-loader svg').count()).toBe(0);
    expect(await app.page.evaluate(() => document.getAnimations().length)).toBe(0);

    // With the dialog gone (the start-up still waits for its answer) the animation plays.
    await app.page.evaluate(() =>
      (
        window as unknown as { __tarnwickTestHooks: { setStateDialog(name: string): void } }
      ).__tarnwickTestHooks.setStateDialog('false'),
    );
    const box = app.page.locator('.dialog-loader-animation');
    await box.locator('svg').first().waitFor({ state: 'attached' });
    const rect = await box.boundingBox();
    const viewport = app.page.viewportSize()!;
    expect(rect).toMatchObject({ width: 300, height: 300 });
    expect(rect!.x + rect!.width / 2).toBeCloseTo(viewport.width / 2, 0);
    expect(rect!.y + rect!.height / 2).toBeCloseTo(viewport.height / 2, 0);
    await expect.poll(() => app.page.evaluate(() => document.getAnimations().filter((a) => a.playState === 'running').length)).toBeGreaterThan(0);
    const layer = await app.page.locator('.dialog-loader').evaluate((element) => {
      const style = getComputedStyle(element);
      return { zIndex: style.zIndex, background: style.backgroundColor, position: style.position };
    });
    expect(layer).toEqual({ zIndex: '20000', background: 'rgba(0, 0, 0, 0)', position: 'fixed' });
  });

  it('swallows clicks: nothing under the overlay or on the page body sees them', async () => {
    await app.page.evaluate(() => {
      const scope = window as unknown as { seenClicks: number };
      scope.seenClicks = 0;
      document.body.addEventListener('click', () => scope.seenClicks++);
    });
    await app.page.mouse.click(10, 10);
    await app.page.mouse.click(650, 375);
    expect(await app.page.evaluate(() => (window as unknown as { seenClicks: number }).seenClicks)).toBe(0);
  });

  it('loads the second file of a font face only for a character outside the four languages', async () => {
    const loadedFaces = () =>
      app.page.evaluate(() =>
        [...document.fonts]
          .filter((font) => font.status === 'loaded')
          .map((font) => `${font.style} ${font.weight} ${font.unicodeRange.startsWith('U+0') ? 'Latin' : 'rest'}`),
      );
    // The language dialog, shown earlier in this run, drew its Latin text.
    await app.page.evaluate(() => document.fonts.ready);
    const before = await loadedFaces();
    expect(before).toContain('normal 400 Latin');
    expect(before.filter((face) => face.endsWith('rest'))).toEqual([]);

    await app.page.evaluate(async () => {
      const line = document.createElement('p');
      line.textContent = 'Καλημέρα, привет';
      document.body.append(line);
      await document.fonts.ready;
    });
    await expect.poll(loadedFaces).toContain('normal 400 rest');
  });

  it('finds every file it asks for, the page icon and every font face included', async () => {
    const loaded = await app.page.evaluate(async () => {
      const icon = await fetch(document.querySelector('link[rel="icon"]')!.getAttribute('href')!);
      const fonts = await Promise.all(
        [...document.fonts].map((font) => {
          const face = `${font.family.replaceAll('"', '')} ${font.style} ${font.weight} ${font.unicodeRange.startsWith('U+0') ? 'Latin' : 'rest'}`;
          return font.load().then(
            () => `${face}: loaded`,
            () => `${face}: failed`,
          );
        }),
      );
      return { icon: `${icon.status} ${icon.headers.get('content-type')}`, fonts: fonts.sort() };
    });
    expect(loaded.icon).toBe('200 image/png');
    expect(loaded.fonts).toEqual([
      ...['400', '700', '900'].flatMap((weight) => ['Latin', 'rest'].map((part) => `Inter Variable italic ${weight} ${part}: loaded`)),
      ...['400', '600', '700', '900'].flatMap((weight) => ['Latin', 'rest'].map((part) => `Inter Variable normal ${weight} ${part}: loaded`)),
    ]);
    expect(app.server.fallbacks).toEqual([]);
    expect(app.problems).toEqual({ failedResponses: [], failedRequests: [], errors: [] });
  });
});

describe('start without an answer from the host', () => {
  it('still reaches the first-start language dialog without a page error', async () => {
    const app = await openApp({ hostCommands: {} });
    try {
      await app.page.getByText('English', { exact: true }).first().waitFor();
      expect(await app.page.locator('.dialog-loader').count()).toBe(1);
      expect(app.problems.errors).toEqual([]);
    } finally {
      await app.close();
    }
  });
});
