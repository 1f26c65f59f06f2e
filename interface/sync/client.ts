// What the program asks of a synchronisation client: a configuration given once, the opening of the
// database with the client's own opening work and ready signal, the sign-in steps it hands to the
// program, the demo sign-in, one synchronisation on request, the sync state and the current user.
// The start-up sequence and the sync schedule speak only to this interface; which client stands
// behind it is chosen in ./active-client.ts. Everything runs on the page's one script thread.
import type Dexie from 'dexie';

/** Receives the values of a `Stream`; `error` ends the stream. */
export interface StreamObserver<T> {
  next(value: T): void;
  error?(error: unknown): void;
}

/** A subscription to a `Stream`; `unsubscribe` stops further deliveries. */
export interface StreamSubscription {
  unsubscribe(): void;
}

/** A stream of values over time, delivered to each subscriber in order. */
export interface Stream<T> {
  subscribe(observer: StreamObserver<T>): StreamSubscription;
}

/**
 * One step of the client's sign-in flow, handed to the program to show (the login dialog). The
 * dialog of the login Part reads the further members of each step; the start-up needs only `cancel`,
 * which answers the step by giving up and ends the flow, nobody being signed in.
 */
export interface LoginInteraction {
  /** What the step asks for ("email", "otp", a message to show). */
  readonly type: string;
  cancel(): void;
  readonly [member: string]: unknown;
}

/** The sync state as the client reports it; the program reads `phase` only. */
export interface SyncState {
  phase?: 'initial' | 'not-in-sync' | 'pushing' | 'pulling' | 'in-sync' | 'error' | 'offline' | string;
  readonly [member: string]: unknown;
}

/** The user id of the current user while nobody is signed in. */
export const unauthorizedUserId = 'unauthorized';

/** The signed-in user as the client holds it; `userId` is the account's e-mail address. */
export interface CurrentUser {
  userId: string;
  readonly [member: string]: unknown;
}

/** The configuration of the binding, given once before the database first opens. */
export interface SyncConfiguration {
  /** Address of the program's database at the synchronisation service; null: there is none. */
  databaseUrl: string | null;
  /** Every sign-in step is handed to the program (`userInteraction`) instead of screens of the client. */
  customLoginGui: boolean;
  /** Opening the database with nobody signed in starts the sign-in flow first. */
  requireAuth: boolean;
}

/** Hints for a sign-in that needs no interaction: the demo grant with the demo account's address. */
export interface SignInHints {
  grantType: 'demo';
  email: string;
}

export interface SyncClient {
  /** Takes the configuration; called once, before `attachTo`. Throws on a configuration it cannot use. */
  configure(configuration: SyncConfiguration): void;
  /**
   * Binds the client to the database object before it first opens (an attachment of the store's
   * `openDatabase`): the client adds its bookkeeping there and, when sign-in is required and nobody is
   * signed in, runs its sign-in flow as part of the opening, which completes whether the flow ends signed
   * in or cancelled. Rejects when the client cannot bind, which fails the opening.
   */
  attachTo(db: Dexie): void | Promise<void>;
  /**
   * The ready signal: resolves once the database is open and the client has done its opening work (at
   * once when that already happened); never settles after a failed opening.
   */
  ready(): Promise<void>;
  /** The steps of the sign-in flow; after each step is answered, `undefined`. */
  readonly userInteraction: Stream<LoginInteraction | undefined>;
  /** Signs in without any interaction; rejects when the service refuses or cannot be reached. */
  signInWithHints(hints: SignInHints): Promise<void>;
  /** One synchronisation with the service; rejects with the reason when it fails. */
  sync(): Promise<void>;
  /** The sync states, the current one first. */
  readonly syncState: Stream<SyncState>;
  /** The current user at this moment; `userId` is `unauthorizedUserId` while nobody is signed in. */
  currentUser(): CurrentUser;
}
