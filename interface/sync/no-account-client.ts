// The synchronisation client of a device without an account: the program works on the local
// database alone. Nobody is ever signed in, no sign-in step is ever handed out, a synchronisation
// completes at once without doing anything and the sync state never has a phase. It keeps the full
// contract of `SyncClient` (ready signal, streams, failures of the opening), so the start-up treats
// it exactly as a client bound to a service.
import type Dexie from 'dexie';
import {
  unauthorizedUserId,
  type CurrentUser,
  type LoginInteraction,
  type SignInHints,
  type Stream,
  type SyncClient,
  type SyncConfiguration,
  type SyncState,
} from './client';

/** A stream that never delivers anything. */
function silentStream<T>(): Stream<T> {
  return { subscribe: () => ({ unsubscribe() {} }) };
}

/** Makes a client for a device without an account. Each call gives an independent client. */
export function createNoAccountClient(): SyncClient {
  let configuration: SyncConfiguration | undefined;
  let markReady!: () => void;
  const readySignal = new Promise<void>((resolve) => (markReady = resolve));

  return {
    configure(value: SyncConfiguration): void {
      if (configuration) throw new Error('the synchronisation client is already configured');
      configuration = { ...value };
    },

    attachTo(db: Dexie): void {
      // Without a service there is no sign-in flow to run, whatever requireAuth says; the database is
      // ready as soon as it is open. Dexie calls a late listener at once and never after a failed open.
      db.on('ready', () => markReady());
    },

    ready: () => readySignal,

    userInteraction: silentStream<LoginInteraction | undefined>(),

    async signInWithHints(hints: SignInHints): Promise<void> {
      throw new Error(`cannot sign in as ${hints.email}: this device has no synchronisation service`);
    },

    async sync(): Promise<void> {},

    syncState: {
      // The current state, delivered at once: one without a phase, as nothing is ever synchronised.
      subscribe(observer) {
        observer.next({} satisfies SyncState);
        return { unsubscribe() {} };
      },
    },

    currentUser: (): CurrentUser => ({ userId: unauthorizedUserId }),
  };
}
