// Helpers shared by the end-to-end suites: serving the built site, starting Chromium, the fake host
// bridge, and `openApp`, which puts the three together.
export { isShownInWindow } from './visibility.ts';
export { openApp, type OpenAppOptions, type PageProblems, type RunningApp } from './app.ts';
export { chromiumFlags, chromiumPath, launchChromium, type LaunchedBrowser } from './browser.ts';
export { builtSiteDir, contentTypeFor, readSite, serveSite, type SiteServer } from './site-server.ts';
export {
  defaultHostCommands,
  installTestHostBridge,
  type CommandHandler,
  type SentCommand,
} from './test-host-bridge.ts';
export { readTable, type StoredRecord } from './stored-records.ts';
