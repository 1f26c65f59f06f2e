// Settings of the build for the sync binding. The service's address comes from the build environment
// (VITE_TARNWICK_SYNC_URL); a development build can point at another service by storing its address
// under "tarnwickSyncServiceUrl" in the key-value storage (./service-url.ts). Without an address the
// device works without an account (./no-account-client.ts).
import { chooseServiceUrl } from './service-url';

/** The address of the program's database at the synchronisation service; null: none. */
export const syncDatabaseUrl: string | null = chooseServiceUrl(import.meta.env.VITE_TARNWICK_SYNC_URL);

/** The e-mail address of the demo account, signed in with the demo grant. */
export const demoAccountEmail = 'demo@tarnwick.app';
