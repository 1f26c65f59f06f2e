// One running interface for an end-to-end test: the built site on loopback, Chromium with a fresh
// profile, the fake host bridge, and a record of everything that went wrong while loading.
import type { Page } from 'playwright-core';
import { launchChromium, type LaunchedBrowser } from './browser.ts';
import { builtSiteDir, serveSite, type SiteServer } from './site-server.ts';
import { defaultHostCommands, installTestHostBridge, type CommandHandler, type SentCommand } from './test-host-bridge.ts';

/** Problems seen while the page ran; a clean start leaves every list empty. */
export interface PageProblems {
  /** Responses with status 400 or more, as "STATUS URL". */
  failedResponses: string[];
  /** Requests that got no response at all, as "URL (reason)". */
  failedRequests: string[];
  /** Uncaught exceptions and console errors of the page. */
  errors: string[];
}

export interface RunningApp {
  page: Page;
  browser: LaunchedBrowser;
  server: SiteServer;
  /** Every host command the page sent. */
  sentCommands: SentCommand[];
  problems: PageProblems;
  close(): Promise<void>;
}

export interface OpenAppOptions {
  /** Handlers of the fake host; defaults to `defaultHostCommands`. */
  hostCommands?: Record<string, CommandHandler>;
  /** Profile directory to reuse, to see what a previous run stored. */
  userDataDir?: string;
  /** Path to open, "/" by default. */
  path?: string;
}

/**
 * Serves the built site (TARNWICK_WEB_DIST), opens it in a new Chromium and waits until the main
 * script has run (the root element's data-started). Rejects when the site is missing, the browser
 * does not start or the script never runs; whatever was started is closed again then.
 */
export async function openApp(options: OpenAppOptions = {}): Promise<RunningApp> {
  const server = await serveSite(builtSiteDir());
  let browser: LaunchedBrowser | undefined;
  try {
    browser = await launchChromium({ userDataDir: options.userDataDir });
    const sentCommands = await installTestHostBridge(browser.context, options.hostCommands ?? defaultHostCommands);
    const page = browser.context.pages()[0] ?? (await browser.context.newPage());
    const problems: PageProblems = { failedResponses: [], failedRequests: [], errors: [] };
    page.on('response', (response) => {
      if (response.status() >= 400) problems.failedResponses.push(`${response.status()} ${response.url()}`);
    });
    page.on('requestfailed', (request) => {
      const reason = request.failure()?.errorText ?? 'failed';
      // Given up by the page itself, as a reload does with the parts it is loading in idle time.
      if (reason === 'net::ERR_ABORTED') return;
      problems.failedRequests.push(`${request.url()} (${reason})`);
    });
    page.on('pageerror', (error) => problems.errors.push(error.message));
    page.on('console', (message) => {
      if (message.type() === 'error') problems.errors.push(message.text());
    });
    await page.goto(server.url + (options.path ?? '/'));
    await page.waitForSelector('html[data-started="true"]', { state: 'attached' });
    const launched = browser;
    return {
      page,
      browser: launched,
      server,
      sentCommands,
      problems,
      async close() {
        await launched.close();
        await server.close();
      },
    };
  } catch (error) {
    await browser?.close();
    await server.close();
    throw error;
  }
}

/**
 * Marks the first-start questions (language, terms) as answered and reloads, as a returning person
 * finds the program: resolves once the dashboard's notebook list is shown.
 */
export async function passFirstStart(page: Page): Promise<void> {
  await page.evaluate(() => {
    localStorage.setItem('languageSelected', 'true');
    localStorage.setItem('accepttedTerms', 'true');
  });
  await page.reload();
  await page.locator('#notebooks_list').waitFor();
}
