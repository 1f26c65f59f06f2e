// Opening the database at start-up, and telling a store that cannot be opened from one that is only
// slow. A store written by a newer build is refused before anything touches it (the database wrapper
// would otherwise open it at its own version and even add what it misses); an open that fails is a
// definite failure; an open held up by another connection (`blocked`) counts as failed only after a
// generous bound, and an open that is merely slow is waited for however long it takes.
import type { DatabaseAttachment, OpenDatabaseOptions, TarnwickDatabase } from '../store';
import { databaseName, databaseVersion } from '../store';

/** Why the store cannot be used, as the message shown to the user groups it. */
export type StorageFailureKind = 'newer' | 'blocked' | 'full' | 'refused' | 'unreadable';

/** A store that cannot be opened: the kind of failure and the technical reason ("VersionError: …"). */
export interface StorageFailure {
  kind: StorageFailureKind;
  reason: string;
}

/** How long an open reported as blocked by another connection is waited for before giving up. */
export const blockedBoundMs = 30_000;

export interface OpenStorageSettings {
  /** The IndexedDB factory whose databases are looked at first; the page's own by default. */
  indexedDB?: IDBFactory;
  /** Bound after a `blocked` report; `blockedBoundMs` by default. */
  blockedBoundMs?: number;
}

// The database wrapper stores version n as the engine version n * 10 (and n * 10 + 1 after a repair).
const newestReadableEngineVersion = (databaseVersion + 1) * 10 - 1;

/** The version IndexedDB reports for the stored database (ten times the schema's), or undefined. */
export async function storedEngineVersion(factory: IDBFactory | undefined): Promise<number | undefined> {
  if (typeof factory?.databases !== 'function') return undefined;
  return (await factory.databases()).find((info) => info.name === databaseName)?.version;
}

function innermost(error: unknown): { name: string; message: string } {
  let current = error as { name?: unknown; message?: unknown; inner?: unknown } | null | undefined;
  // The wrapper wraps the engine's error in its own (OpenFailedError with `inner`).
  while (current && typeof current === 'object' && current.inner && typeof current.inner === 'object') {
    current = current.inner as typeof current;
  }
  const name = typeof current?.name === 'string' ? current.name : 'Error';
  const message = typeof current?.message === 'string' ? current.message : String(error);
  return { name, message };
}

/** The failure an error of the open stands for, with the engine's name and text as the reason. */
export function describeOpenError(error: unknown): StorageFailure {
  const { name, message } = innermost(error);
  const reason = message === '' ? name : `${name}: ${message}`;
  switch (name) {
    case 'VersionError':
      return { kind: 'newer', reason };
    case 'QuotaExceededError':
      return { kind: 'full', reason };
    case 'InvalidStateError':
    case 'SecurityError':
    case 'MissingAPIError':
      return { kind: 'refused', reason };
    default:
      return { kind: 'unreadable', reason };
  }
}

/**
 * Opens the database with `open` (the start-up's step, given `options` plus an attachment that watches
 * for `blocked`). Resolves with undefined once it is open, or with the failure: a store of a newer
 * build (nothing opened), an open that rejected, or an open still blocked `blockedBoundMs` after the
 * first `blocked` report (the open is then cancelled, so nothing of this run writes). Never rejects.
 */
export async function openStorage(
  open: (options: OpenDatabaseOptions) => Promise<unknown>,
  options: OpenDatabaseOptions,
  settings: OpenStorageSettings = {},
): Promise<StorageFailure | undefined> {
  const factory = settings.indexedDB ?? options.indexedDB ?? globalThis.indexedDB;
  let stored: number | undefined;
  try {
    stored = await storedEngineVersion(factory);
    if (stored !== undefined && stored > newestReadableEngineVersion) {
      return { kind: 'newer', reason: `VersionError: the stored database has version ${stored / 10}, this program reads up to ${databaseVersion}` };
    }
  } catch (error) {
    // A store that cannot even be listed fails the open below with its own error.
    console.warn('---- could not list the stored databases:', error);
  }
  // A store older than this program's schema is backed up as it is before the open upgrades it.
  // Its code is loaded only then, not with the start-up bundle.
  if (stored !== undefined && stored > 0 && stored < databaseVersion * 10) {
    const { backupBeforeUpgrade } = await import('../archive/upgrade-backup');
    await backupBeforeUpgrade(factory, { storedVersion: stored });
  }

  let database: TarnwickDatabase | undefined;
  let gaveUp = false;
  let onBlockedBound: (() => void) | undefined;
  const blockedTooLong = new Promise<StorageFailure>((resolve) => {
    onBlockedBound = () => resolve({ kind: 'blocked', reason: 'blocked: another connection holds the database' });
  });
  let boundTimer: ReturnType<typeof setTimeout> | undefined;
  const watchBlocked: DatabaseAttachment = (db) => {
    database = db;
    db.on('blocked', () => {
      console.warn('---- opening the database is blocked by another connection');
      boundTimer ??= setTimeout(() => onBlockedBound?.(), settings.blockedBoundMs ?? blockedBoundMs);
    });
  };

  const opened = open({ ...options, attachments: [watchBlocked, ...(options.attachments ?? [])] }).then(
    () => {
      if (gaveUp) database?.close();
      return undefined;
    },
    (error: unknown) => describeOpenError(error),
  );
  const outcome = await Promise.race([opened, blockedTooLong]);
  clearTimeout(boundTimer);
  if (outcome !== undefined) {
    gaveUp = true;
    database?.close();
  }
  return outcome;
}
