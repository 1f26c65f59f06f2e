// The start-up sequence in Node: the real store on fake-indexeddb, the client of a device without an
// account (or a variant of it that fails where a case needs it), and stand-ins for the steps that need
// the page (dialogs, storage, timers, host). Every case loads the modules afresh, so no holder carries
// over from one case to the next.
import 'fake-indexeddb/auto';
import { IDBFactory } from 'fake-indexeddb';
import { get } from 'svelte/store';
import { afterEach, beforeEach, describe, expect, it, vi, type MockInstance } from 'vitest';
import type { LoginInteraction, SyncClient } from '../sync';
import type { StartupSteps } from './setup-app';

async function load() {
  const [setup, state, sync, store] = await Promise.all([
    import('./setup-app'),
    import('./state'),
    import('../sync'),
    import('../store'),
  ]);
  return { ...setup, ...state, ...sync, ...store };
}
type Modules = Awaited<ReturnType<typeof load>>;

/** Stand-ins for the page's steps that record the order they ran in; `stored` is the key-value storage. */
function makeSteps(m: Modules, stored: Record<string, string> = {}, online = true) {
  const order: string[] = [];
  const steps: StartupSteps = {
    readStoredText: (key) => stored[key] ?? null,
    isOnline: () => online,
    chooseLanguage: async () => (order.push('chooseLanguage'), true),
    confirmTerms: async () => (order.push('confirmTerms'), true),
    openDatabase: async (options) => {
      order.push('openDatabase');
      return m.openDatabase(options);
    },
    cleanupTrash: async () => {
      order.push(`cleanupTrash db open=${m.getDatabase().isOpen()}`);
    },
    readFirstView: async () => {
      order.push(`readFirstView user=${m.getStateUser()?.userId}`);
    },
    setIsOnlineListener: () => {
      order.push(`setIsOnlineListener user=${m.getStateUser()?.userId}`);
    },
    startCloudSyncPolling: (intervalMs) => {
      order.push(`startCloudSyncPolling ${intervalMs} myId=${m.getStateMyId() !== ''}`);
    },
    compareVersions: async () => {
      order.push(`compareVersions setUp=${get(m.stateAppIsSetUp)}`);
    },
  };
  return { steps, order };
}

function loggedTexts(spy: MockInstance): unknown[] {
  return spy.mock.calls.map((call) => call[0]);
}

let errors: MockInstance;

beforeEach(() => {
  vi.resetModules();
  globalThis.indexedDB = new IDBFactory();
  errors = vi.spyOn(console, 'error').mockImplementation(() => {});
  vi.spyOn(console, 'log').mockImplementation(() => {});
  // The dialog state registers its closing listeners on the window.
  vi.stubGlobal('window', Object.assign(new EventTarget(), { innerWidth: 1300 }));
});

afterEach(() => {
  vi.unstubAllGlobals();
  vi.restoreAllMocks();
});

describe('setupApp with the client of a device without an account', () => {
  it('runs every step in order on a first start and ends set up, with the writer id and the user', async () => {
    const m = await load();
    const { steps, order } = makeSteps(m);
    await m.runStartup(steps);
    expect(order).toEqual([
      'chooseLanguage',
      'confirmTerms',
      'openDatabase',
      'setIsOnlineListener user=unauthorized',
      'readFirstView user=unauthorized',
      'cleanupTrash db open=true',
      'startCloudSyncPolling 120000 myId=true',
      'compareVersions setUp=true',
    ]);
    expect(m.getStateUser()).toEqual({ userId: 'unauthorized' });
    expect(m.getStateMyId()).toMatch(/^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$/);
    expect(get(m.stateSyncState)).toEqual({});
    expect(get(m.stateDialog)).toBe('false');
    expect(errors).not.toHaveBeenCalled();
  });

  it.each([
    ['nothing stored', {}, ['chooseLanguage', 'confirmTerms']],
    ['only the language chosen', { languageSelected: 'true' }, ['confirmTerms']],
    ['both stored', { languageSelected: 'true', accepttedTerms: 'true' }, []],
  ])('with %s it shows only the first-start dialogs still due', async (_case, stored, dialogs) => {
    const m = await load();
    const { steps, order } = makeSteps(m, stored);
    await m.runStartup(steps);
    expect(order.filter((step) => step === 'chooseLanguage' || step === 'confirmTerms')).toEqual(dialogs);
  });

  it('waits for the user in each first-start dialog before going on', async () => {
    const m = await load();
    const { steps, order } = makeSteps(m);
    let continueLanguage!: (value: boolean) => void;
    steps.chooseLanguage = () => {
      order.push('chooseLanguage');
      return new Promise((resolve) => (continueLanguage = resolve));
    };
    const run = m.runStartup(steps);
    await new Promise((resolve) => setTimeout(resolve, 20));
    expect(order).toEqual(['chooseLanguage']);
    continueLanguage(true);
    await run;
    expect(order.slice(0, 3)).toEqual(['chooseLanguage', 'confirmTerms', 'openDatabase']);
  });

  it('makes a different writer id at every start', async () => {
    const ids: string[] = [];
    for (let start = 0; start < 2; start++) {
      vi.resetModules();
      const m = await load();
      await m.runStartup(makeSteps(m, { languageSelected: 'true', accepttedTerms: 'true' }).steps);
      ids.push(m.getStateMyId());
    }
    expect(ids[0]).not.toBe(ids[1]);
  });
});

describe('a failed step is logged with its text and the sequence goes on', () => {
  type Case = [text: string, breakIt: (m: Modules, steps: StartupSteps, client: SyncClient) => SyncClient];
  const cases: Case[] = [
    ['cloudSync error: ', (_m, _s, client) => ({ ...client, sync: () => Promise.reject(new Error('offline')) })],
    [
      'syncState error: ',
      (_m, _s, client) => ({ ...client, syncState: { subscribe: (o) => (o.error?.(new Error('broken')), { unsubscribe() {} }) } }),
    ],
    [
      'userinteraction error: ',
      (_m, _s, client) => ({
        ...client,
        userInteraction: {
          subscribe() {
            throw new Error('no stream');
          },
        },
      }),
    ],
    ['waitForDbConnection: ', (_m, _s, client) => ({ ...client, ready: () => Promise.reject(new Error('closed')) })],
    [
      'error cleanupTrash: ',
      (_m, steps, client) => {
        steps.cleanupTrash = () => Promise.reject(new Error('daysToKeep'));
        return client;
      },
    ],
    [
      'Demo login failed:',
      (m, _s, client) => {
        m.setStateIsDemoUser(true);
        return client;
      },
    ],
  ];

  it.each(cases)('%s', async (text, breakIt) => {
    const m = await load();
    const { steps, order } = makeSteps(m, { languageSelected: 'true', accepttedTerms: 'true' });
    m.useSyncClient(breakIt(m, steps, m.createNoAccountClient()));
    await m.runStartup(steps);
    expect(loggedTexts(errors)).toEqual([text]);
    expect(order.at(-1)).toBe('compareVersions setUp=true');
    expect(m.getStateMyId()).not.toBe('');
  });

  it('does not synchronise at start for the demo user', async () => {
    const m = await load();
    const { steps } = makeSteps(m, { languageSelected: 'true', accepttedTerms: 'true' });
    const client = m.createNoAccountClient();
    const sync = vi.fn(() => Promise.resolve());
    m.useSyncClient({ ...client, sync });
    m.setStateIsDemoUser(true);
    await m.runStartup(steps);
    expect(sync).not.toHaveBeenCalled();
  });

  it('ends at a store that cannot be opened: the failure shown, no later step run', async () => {
    const m = await load();
    const { steps, order } = makeSteps(m, { languageSelected: 'true', accepttedTerms: 'true' });
    steps.openDatabase = () => Promise.reject(new DOMException('no space left on the disk', 'QuotaExceededError'));
    await m.runStartup(steps);
    expect(get(m.stateStorageFailure)).toEqual({ kind: 'full', reason: 'QuotaExceededError: no space left on the disk' });
    expect(loggedTexts(errors)).toEqual(['error db.open: ']);
    expect(order).toEqual([]);
    expect(get(m.stateAppIsSetUp)).toBe(false);
    expect(m.getStateMyId()).toBe('');
  });

  it('leaves a store written by a newer build untouched and ends with its failure', async () => {
    const m = await load();
    await new Promise<void>((resolve, reject) => {
      const request = indexedDB.open(m.databaseName, (m.databaseVersion + 1) * 10);
      request.onupgradeneeded = () => request.result.createObjectStore('notes', { keyPath: 'id' });
      request.onsuccess = () => (request.result.close(), resolve());
      request.onerror = () => reject(request.error);
    });
    const { steps, order } = makeSteps(m, { languageSelected: 'true', accepttedTerms: 'true' });
    await m.runStartup(steps);
    expect(get(m.stateStorageFailure)?.kind).toBe('newer');
    expect(get(m.stateStorageFailure)?.reason).toMatch(/^VersionError: .*version 38/);
    expect(order).toEqual([]);
    const [stored] = await indexedDB.databases();
    expect(stored).toEqual({ name: m.databaseName, version: (m.databaseVersion + 1) * 10 });
  });
});

describe('sign-in requests of the client', () => {
  function clientWithRequest(m: Modules, request: LoginInteraction): SyncClient {
    return {
      ...m.createNoAccountClient(),
      userInteraction: { subscribe: (observer) => (observer.next(request), { unsubscribe() {} }) },
    };
  }

  it.each([
    ['online, login dialog allowed', 'shown in dialogCloudLogin', true, {}],
    ['offline at start', 'cancelled', false, {}],
    ['online, "doNotShowCloudLoginAgain" stored', 'cancelled', true, { doNotShowCloudLoginAgain: 'true' }],
  ])('%s: the request is %s', async (_case, outcome, online, stored) => {
    const m = await load();
    const cancel = vi.fn();
    const request: LoginInteraction = { type: 'email', cancel };
    m.useSyncClient(clientWithRequest(m, request));
    const { steps } = makeSteps(m, { languageSelected: 'true', accepttedTerms: 'true', ...stored }, online);
    await m.runStartup(steps);
    if (outcome === 'cancelled') {
      expect(cancel).toHaveBeenCalledOnce();
      expect(get(m.stateDialog)).toBe('false');
    } else {
      expect(cancel).not.toHaveBeenCalled();
      expect(get(m.stateDialog)).toBe('dialogCloudLogin');
      expect(get(m.stateDialogData)).toEqual({ ui: request, isDemoUser: false });
      // Neither Escape nor a width change closes the login dialog.
      window.dispatchEvent(Object.assign(new Event('keydown'), { key: 'Escape' }));
      (window as unknown as { innerWidth: number }).innerWidth = 700;
      window.dispatchEvent(new Event('resize'));
      expect(get(m.stateDialog)).toBe('dialogCloudLogin');
    }
  });

  it.each([
    ['a signed-in user after a code was submitted', 'dialogCloudLoginSuccess', 'someone@example.com'],
    ['nobody signed in after a code was submitted', 'false', 'unauthorized'],
  ])('%s: dialog "%s", the attempt flag cleared', async (_case, dialog, userId) => {
    const m = await load();
    m.useSyncClient({ ...m.createNoAccountClient(), currentUser: () => ({ userId }) });
    m.setStateLoginAttemptCloud(true);
    await m.runStartup(makeSteps(m, { languageSelected: 'true', accepttedTerms: 'true' }).steps);
    expect(get(m.stateDialog)).toBe(dialog);
    expect(get(m.stateLoginAttemptCloud)).toBe(false);
    expect(m.getStateUser()).toEqual({ userId });
  });
});
