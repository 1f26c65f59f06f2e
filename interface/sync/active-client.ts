// The synchronisation client the program talks to, one for the whole page: the client of our sync
// service when the device has an address for one (./settings.ts), else the client of a device without
// an account. Tests may put their own in its place before the start-up runs.
import type { SyncClient } from './client';
import { createCloudClient } from './cloud-client';
import { createNoAccountClient } from './no-account-client';
import { resolveServiceUrls } from './settings';
import { installSyncTestHooks } from './test-hooks';

let active: SyncClient | undefined;

function clientFor(url: string | null): SyncClient {
  if (url === null) return createNoAccountClient();
  const client = createCloudClient();
  installSyncTestHooks({
    database: client.database,
    queuedChanges: client.queuedChanges,
    setAsideChanges: client.setAsideChanges,
    sync: () => client.sync(),
  });
  return client;
}

/**
 * Chooses the page's client from the device's address, unless one is already in place, and gives it
 * with the address to configure it with. The start-up calls it first. Never rejects.
 */
export async function prepareSyncClient(): Promise<{ client: SyncClient; serviceUrl: string | null }> {
  const { url } = await resolveServiceUrls();
  active ??= clientFor(url);
  return { client: active, serviceUrl: url };
}

/** The client of this page; a client without an account when none was prepared. */
export function getSyncClient(): SyncClient {
  active ??= createNoAccountClient();
  return active;
}

/** Puts `client` in place of the current one; only before the start-up has used it. */
export function useSyncClient(client: SyncClient): void {
  active = client;
}
