// The program's sync schedule against a client that records its calls: two synchronisations 500 ms
// apart, the polling that skips while offline or signed out, and the online state following the
// window's events. Fake timers stand in for the clock; the window is an EventTarget.
import { get } from 'svelte/store';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { setStateIsOnline, stateIsOnline } from '../core/state';
import {
  createNoAccountClient,
  getStateUser,
  setIsOnlineListener,
  setStateUser,
  startCloudSyncPolling,
  syncCloudTwice,
  useSyncClient,
} from './index';

let syncs: number[];
let failures: (Error | undefined)[];
let userId: string;

beforeEach(() => {
  vi.useFakeTimers();
  syncs = [];
  failures = [];
  userId = 'someone@example.com';
  useSyncClient({
    ...createNoAccountClient(),
    sync: async () => {
      syncs.push(Date.now());
      const failure = failures.shift();
      if (failure) throw failure;
    },
    currentUser: () => ({ userId }),
  });
  vi.spyOn(console, 'error').mockImplementation(() => {});
  vi.spyOn(console, 'warn').mockImplementation(() => {});
});

afterEach(() => {
  vi.clearAllTimers();
  vi.useRealTimers();
  vi.unstubAllGlobals();
  vi.restoreAllMocks();
  setStateIsOnline(true);
});

describe('syncCloudTwice', () => {
  it('returns after the first synchronisation and runs the second 500 ms later', async () => {
    const start = Date.now();
    await syncCloudTwice();
    expect(syncs).toEqual([start]);
    await vi.advanceTimersByTimeAsync(500);
    expect(syncs).toEqual([start, start + 500]);
  });

  it('logs a failed first synchronisation and schedules no second', async () => {
    const down = new Error('service down');
    failures = [down];
    await syncCloudTwice();
    await vi.advanceTimersByTimeAsync(2000);
    expect(syncs).toHaveLength(1);
    expect(console.error).toHaveBeenCalledWith('---sync error: ', down);
  });

  // An unhandled rejection fails the test run, so dropping means catching.
  it('drops a failed second synchronisation without an unhandled rejection', async () => {
    failures = [undefined, new Error('second failed')];
    await syncCloudTwice();
    await vi.advanceTimersByTimeAsync(500);
    expect(syncs).toHaveLength(2);
    await vi.advanceTimersByTimeAsync(1);
    expect(console.error).not.toHaveBeenCalled();
  });
});

describe('startCloudSyncPolling', () => {
  it.each([
    ['online and signed in', true, 'someone@example.com', 2],
    ['offline', false, 'someone@example.com', 0],
    ['signed out', true, 'unauthorized', 0],
  ])('%s: a tick synchronises %s', async (_case, online, user, expected) => {
    setStateIsOnline(online);
    setStateUser({ userId: user });
    startCloudSyncPolling(120000);
    await vi.advanceTimersByTimeAsync(119999);
    expect(syncs).toHaveLength(0);
    await vi.advanceTimersByTimeAsync(1 + 500);
    expect(syncs).toHaveLength(expected);
  });

  it('refreshes the user after the synchronisation, and does not wait for a slow tick', async () => {
    setStateUser({ userId: 'someone@example.com' });
    userId = 'other@example.com';
    let finishFirst!: () => void;
    let first = true;
    useSyncClient({
      ...createNoAccountClient(),
      currentUser: () => ({ userId }),
      sync: () => {
        syncs.push(Date.now());
        if (!first) return Promise.resolve();
        first = false;
        return new Promise<void>((resolve) => (finishFirst = resolve));
      },
    });
    startCloudSyncPolling(1000);
    // The first tick hangs in its synchronisation: the user is not refreshed yet.
    await vi.advanceTimersByTimeAsync(1500);
    expect(syncs).toHaveLength(1);
    expect(getStateUser()).toEqual({ userId: 'someone@example.com' });
    // The second tick starts anyway, and refreshes the user once its synchronisation is done.
    await vi.advanceTimersByTimeAsync(500);
    expect(syncs).toHaveLength(2);
    expect(getStateUser()).toEqual({ userId: 'other@example.com' });
    finishFirst();
  });
});

describe('setIsOnlineListener', () => {
  it('starts from the online indicator and follows the window events, synchronising on coming online', async () => {
    const target = new EventTarget();
    vi.stubGlobal('window', target);
    vi.stubGlobal('navigator', { onLine: false });
    setStateUser({ userId: 'unauthorized' });
    setIsOnlineListener();
    expect(get(stateIsOnline)).toBe(false);

    target.dispatchEvent(new Event('online'));
    expect(get(stateIsOnline)).toBe(true);
    await vi.advanceTimersByTimeAsync(500);
    // Coming online synchronises even while nobody is signed in, and publishes the user again.
    expect(syncs).toHaveLength(2);
    expect(getStateUser()).toEqual({ userId: 'someone@example.com' });

    target.dispatchEvent(new Event('offline'));
    expect(get(stateIsOnline)).toBe(false);
  });
});
