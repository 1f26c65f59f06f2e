// The sync binding as the rest of the interface sees it: the client interface, the client in use,
// the program's sync operations and the state holders of the sync and sign-in.
export * from './client';
export { getSyncClient, prepareSyncClient, useSyncClient } from './active-client';
export { createNoAccountClient } from './no-account-client';
export { createCloudClient } from './cloud-client';
export { validateEmail } from './validate-email';
export { doNotShowCloudLoginAgainKey } from './stored-choice';
export { serviceUrlSettingKey } from './service-url';
export { currentServiceUrls, demoAccountEmail } from './settings';
export { showSetAsideNotices } from './set-aside-notice';
export {
  refreshUserStatus,
  secondSyncDelayMs,
  setIsOnlineListener,
  signInDemoUser,
  startCloudSyncPolling,
  syncCloudTwice,
  waitForDbConnection,
} from './schedule';
export * from './state';
