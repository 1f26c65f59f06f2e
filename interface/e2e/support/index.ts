// Helpers shared by the end-to-end suites: serving the built site, starting Chromium, the fake host
// bridge, `openApp`, which puts the three together, and the real sync server with a fault-injecting proxy.
export { isShownInWindow } from './visibility.ts';
export { openApp, passFirstStart, type OpenAppOptions, type PageProblems, type RunningApp } from './app.ts';
export { chromiumFlags, chromiumPath, launchChromium, type LaunchedBrowser } from './browser.ts';
export { builtSiteDir, contentTypeFor, readSite, serveSite, type SiteServer } from './site-server.ts';
export {
  defaultHostCommands,
  installTestHostBridge,
  type CommandHandler,
  type SentCommand,
} from './test-host-bridge.ts';
export { putRecords, readTable, type StoredRecord } from './stored-records.ts';
export { putNoteWithItem, type NoteWithItem } from './note-with-item.ts';
export {
  SyncServer,
  demoEmail,
  latestOutboxCode,
  loginStep,
  pullEverything,
  serverBinary,
  signInThroughDialog,
  type ServerRow,
} from './sync-server.ts';
export { startFaultProxy, type FaultProxy } from './fault-proxy.ts';
export { seededRandom } from '../../store/ordering/testing/random-lists.ts';
export {
  applyOperations,
  closeDevice,
  convergenceTable,
  devicePayloads,
  openDevice,
  serverPayloads,
  settle,
  signInDevice,
  syncDevice,
  type Device,
  type Operation,
} from './converging-devices.ts';
