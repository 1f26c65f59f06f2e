// Settings of the build for the sync binding. This build has no synchronisation service: the device
// works without an account (./no-account-client.ts), so there is no database address yet.

/** The HTTPS address of the program's database at the synchronisation service; null: none. */
export const syncDatabaseUrl: string | null = null;

/** The e-mail address of the demo account, signed in with the demo grant. */
export const demoAccountEmail = 'demo@tarnwick.app';
