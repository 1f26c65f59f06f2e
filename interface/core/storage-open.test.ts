// Opening the store at start-up on fake-indexeddb: what counts as a store that cannot be opened (the
// engine's errors, a store of a newer build, an open blocked past the bound) and what is only waited
// for (an open blocked for a moment).
import Dexie from 'dexie';
import { IDBFactory, IDBKeyRange } from 'fake-indexeddb';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { closeDatabase, databaseName, openDatabase, type OpenDatabaseOptions } from '../store';
import { describeOpenError, openStorage } from './storage-open';

afterEach(() => {
  closeDatabase();
  vi.restoreAllMocks();
});

/** A connection of an older program to the store, which does not close when asked to. */
function holdOlderStore(factory: IDBFactory): Promise<IDBDatabase> {
  return new Promise((resolve, reject) => {
    const request = factory.open(databaseName, 10);
    request.onsuccess = () => resolve(request.result);
    request.onerror = () => reject(request.error);
  });
}

function freshOptions(factory: IDBFactory): OpenDatabaseOptions {
  Dexie.dependencies.indexedDB = factory;
  Dexie.dependencies.IDBKeyRange = IDBKeyRange;
  return { indexedDB: factory, IDBKeyRange };
}

describe('describeOpenError', () => {
  it.each([
    [new DOMException('The requested version (370) is less than the existing version (380).', 'VersionError'), 'newer'],
    [new DOMException('no space', 'QuotaExceededError'), 'full'],
    [new DOMException('storage is disabled', 'InvalidStateError'), 'refused'],
    [new DOMException('Internal error opening backing store', 'UnknownError'), 'unreadable'],
    [Object.assign(new Error('open failed'), { name: 'OpenFailedError', inner: new DOMException('disk full', 'QuotaExceededError') }), 'full'],
    ['a bare text', 'unreadable'],
  ])('%s is a store that is %s', (error, kind) => {
    const failure = describeOpenError(error);
    expect(failure.kind).toBe(kind);
    expect(failure.reason).not.toBe('');
  });
});

describe('openStorage', () => {
  it('opens a store that is free, and the database is usable', async () => {
    const factory = new IDBFactory();
    await expect(openStorage(openDatabase, freshOptions(factory))).resolves.toBeUndefined();
  });

  it('gives up on an open blocked past the bound and cancels it, so this run cannot write', async () => {
    vi.spyOn(console, 'warn').mockImplementation(() => {});
    const factory = new IDBFactory();
    const older = await holdOlderStore(factory);
    let lateOutcome: unknown;
    const failure = await openStorage(
      (options) =>
        openDatabase(options).then(
          (db) => ((lateOutcome = db), db),
          (error: unknown) => {
            lateOutcome = error;
            throw error;
          },
        ),
      freshOptions(factory),
      { blockedBoundMs: 50 },
    );
    expect(failure).toEqual({ kind: 'blocked', reason: expect.stringContaining('blocked') });
    expect(console.warn).toHaveBeenCalledWith('---- opening the database is blocked by another connection');
    await vi.waitFor(() => expect((lateOutcome as Error | undefined)?.name).toBe('DatabaseClosedError'));
    older.close();
  });

  it('waits for an open blocked only for a moment', async () => {
    vi.spyOn(console, 'warn').mockImplementation(() => {});
    const factory = new IDBFactory();
    const older = await holdOlderStore(factory);
    older.onversionchange = () => setTimeout(() => older.close(), 30);
    await expect(openStorage(openDatabase, freshOptions(factory), { blockedBoundMs: 10_000 })).resolves.toBeUndefined();
  });
});
