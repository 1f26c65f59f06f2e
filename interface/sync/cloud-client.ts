// The synchronisation client bound to our sync service. Attached to the database before it opens, it
// declares its bookkeeping tables next to the program's six, records every local write as a queued
// change, runs the sign-in flow as part of the opening when nobody is signed in, and on request pushes
// the queue and pulls the account's changes. The account's token is kept in the client's own table,
// sent only to the service and never logged.
import type Dexie from 'dexie';
import { databaseVersion } from '../store/schema';
import {
  unauthorizedUserId,
  type CurrentUser,
  type LoginInteraction,
  type SignInHints,
  type SyncClient,
  type SyncConfiguration,
  type SyncState,
} from './client';
import { bookkeepingTables, createChangeRecorder, metaTable, queueTable } from './change-recorder';
import { ServiceApi, ServiceError, type TokenAnswer } from './service-api';
import { checkServiceUrl } from './service-url';
import { listSetAsideChanges, setAsideNotices, type SetAsideChange } from './set-aside';
import { runSignInFlow } from './sign-in-flow';
import { synchronise } from './synchroniser';
import { ValueStream } from './value-stream';

interface Session {
  key: 'session';
  token: string;
  email: string;
}

/** What the end-to-end suites may reach of a client (see ./test-hooks.ts). */
export interface CloudClientInternals {
  database(): Dexie | undefined;
  queuedChanges(): Promise<number>;
  setAsideChanges(): Promise<SetAsideChange[]>;
}

/** The row of the client's table that names the service its sign-in, cursor and queue belong to. */
interface ServiceRow {
  key: 'service';
  url: string;
}

/** Makes a client for the service named in `configure`. Each call gives an independent client. */
export function createCloudClient(): SyncClient & CloudClientInternals {
  let configuration: SyncConfiguration | undefined;
  let api: ServiceApi | undefined;
  let serviceUrl: string | undefined;
  let configurationError: Error | undefined;
  let db: Dexie | undefined;
  let session: Session | undefined;
  let deviceId = '';
  const inFlight = new Set<number>();
  const pullTransactions = new WeakSet<object>();
  const interactions = new ValueStream<LoginInteraction | undefined>(undefined);
  const syncState = new ValueStream<SyncState>({ phase: 'initial', status: 'not-started' });
  let markReady!: () => void;
  const readySignal = new Promise<void>((resolve) => (markReady = resolve));
  let running: Promise<void> | undefined;
  let waiting: Promise<void> | undefined;

  function storeSession(answer: TokenAnswer, database: Pick<Dexie, 'table'>): Promise<unknown> {
    session = { key: 'session', token: answer.access_token, email: answer.email };
    return database.table(metaTable).put(session);
  }

  async function forgetSession(): Promise<void> {
    session = undefined;
    try {
      await db?.table(metaTable).delete('session');
    } catch (error) {
      console.error('---- sync: could not forget the sign-in:', error);
    }
  }

  /**
   * When the device's address now names another service than its bookkeeping belongs to, signs the
   * device out and forgets the old service's cursor and queue; the data stays, and the first
   * synchronisation with the new service merges all of it in (as for any device that already has data).
   */
  async function forgetAnotherService(database: Pick<Dexie, 'table'>): Promise<void> {
    if (serviceUrl === undefined) return;
    const metaRows = database.table(metaTable);
    const stored = (await metaRows.get('service')) as ServiceRow | undefined;
    if (stored?.url === serviceUrl) return;
    if (stored !== undefined) {
      await metaRows.bulkDelete(['session', 'cursor']);
      await database.table(queueTable).clear();
      console.warn(`---- sync: the service address changed from ${stored.url} to ${serviceUrl}: signed out, the data on this device stays`);
    }
    await metaRows.put({ key: 'service', url: serviceUrl } satisfies ServiceRow);
  }

  /** The client's part of opening: the service, the device id, the stored sign-in, and the sign-in flow. */
  async function openingWork(database: Pick<Dexie, 'table'>): Promise<void> {
    await forgetAnotherService(database);
    const metaRows = database.table(metaTable);
    const device = (await metaRows.get('device')) as { id?: string } | undefined;
    deviceId = device?.id ?? crypto.randomUUID();
    if (!device?.id) await metaRows.put({ key: 'device', id: deviceId });
    const stored = (await metaRows.get('session')) as Session | undefined;
    if (stored && typeof stored.token === 'string' && typeof stored.email === 'string') session = stored;
    if (session || !api || !configuration?.requireAuth) return;
    const answer = await runSignInFlow(api, interactions);
    if (answer) await storeSession(answer, database);
  }

  async function runOnce(): Promise<void> {
    if (!db || !api || !session) return;
    const signedIn = session;
    let setAside = 0;
    try {
      await synchronise({
        db,
        api,
        token: signedIn.token,
        user: signedIn.email,
        deviceId,
        inFlight,
        pullTransactions,
        setPhase: (phase) => syncState.next({ phase, status: 'connected' }),
        noteSetAside: (amount) => (setAside += amount),
      });
      syncState.next({ phase: 'in-sync', status: 'connected' });
    } catch (error) {
      if (error instanceof ServiceError && error.status === 401) {
        // The token expired or was revoked: this device is signed out; its data stays.
        await forgetSession();
        syncState.next({ phase: 'error', status: 'error', error: error.code });
        throw new Error(`the sign-in is no longer valid (${error.code}); sign in again`, { cause: error });
      }
      const offline = typeof navigator !== 'undefined' && navigator.onLine === false;
      syncState.next({ phase: offline ? 'offline' : 'error', status: offline ? 'offline' : 'error' });
      throw error;
    } finally {
      if (setAside > 0) setAsideNotices.next(setAside);
    }
  }

  return {
    configure(value: SyncConfiguration): void {
      if (configuration) throw new Error('the synchronisation client is already configured');
      configuration = { ...value };
      if (value.databaseUrl === null) return;
      try {
        serviceUrl = checkServiceUrl(value.databaseUrl);
        api = new ServiceApi(serviceUrl);
      } catch (error) {
        // The device then works without the service; every synchronisation reports why.
        configurationError = error as Error;
        console.error('---- sync:', configurationError.message);
      }
    },

    attachTo(database: Dexie): void {
      db = database;
      // The client's tables come one step after the program's version, so a database stored by a
      // build without them is upgraded in place and keeps all its data.
      database.version(databaseVersion + 0.1).stores(bookkeepingTables);
      database.use(
        createChangeRecorder({
          owner: () => session?.email,
          isInFlight: (seq) => inFlight.has(seq),
          pullTransactions,
        }),
      );
      database.on('ready', async (vip: Dexie) => {
        try {
          await openingWork(vip);
        } catch (error) {
          console.error('---- sync: the opening work failed:', error);
        }
        markReady();
      });
    },

    ready: () => readySignal,

    userInteraction: interactions,

    async signInWithHints(hints: SignInHints): Promise<void> {
      if (configurationError) throw configurationError;
      if (!api || !db) throw new Error('the synchronisation client has no service to sign in to');
      const answer = await api.requestToken({ grant_type: hints.grantType, email: hints.email });
      await storeSession(answer, db);
    },

    sync(): Promise<void> {
      if (configurationError) return Promise.reject(configurationError);
      // A request that comes while one runs waits for it; requests that pile up meanwhile share one run.
      if (waiting) return waiting;
      if (!running) {
        running = runOnce().finally(() => (running = undefined));
        return running;
      }
      const next = running
        .catch(() => {})
        .then(() => {
          waiting = undefined;
          running = runOnce().finally(() => (running = undefined));
          return running;
        });
      waiting = next;
      return next;
    },

    syncState,

    currentUser(): CurrentUser {
      return session ? { userId: session.email, email: session.email, isLoggedIn: true } : { userId: unauthorizedUserId, isLoggedIn: false };
    },

    database: () => db,

    async queuedChanges(): Promise<number> {
      return db ? db.table(queueTable).count() : 0;
    },

    async setAsideChanges(): Promise<SetAsideChange[]> {
      return db ? listSetAsideChanges(db) : [];
    },
  };
}
