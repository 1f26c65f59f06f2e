// The synchronisation client the program talks to, one for the whole page: the client of our sync
// service when the build (or a development override) names one, else the client of a device without
// an account. Tests may put their own in its place before the start-up runs.
import type { SyncClient } from './client';
import { createCloudClient } from './cloud-client';
import { createNoAccountClient } from './no-account-client';
import { syncDatabaseUrl } from './settings';
import { installSyncTestHooks } from './test-hooks';

let active: SyncClient | undefined;

function clientForBuild(): SyncClient {
  if (syncDatabaseUrl === null) return createNoAccountClient();
  const client = createCloudClient();
  installSyncTestHooks({ database: client.database, queuedChanges: client.queuedChanges, sync: () => client.sync() });
  return client;
}

/** The client of this page, made on first use. */
export function getSyncClient(): SyncClient {
  active ??= clientForBuild();
  return active;
}

/** Puts `client` in place of the current one; only before the start-up has used it. */
export function useSyncClient(client: SyncClient): void {
  active = client;
}
