// The synchronisation client the program talks to, one for the whole page. This build has only the
// client of a device without an account; tests put their own in its place before the start-up runs.
import type { SyncClient } from './client';
import { createNoAccountClient } from './no-account-client';

let active: SyncClient = createNoAccountClient();

/** The client of this page. */
export function getSyncClient(): SyncClient {
  return active;
}

/** Puts `client` in place of the current one; only before the start-up has used it. */
export function useSyncClient(client: SyncClient): void {
  active = client;
}
