// The program's own use of the synchronisation client: waiting for the database, synchronising twice,
// publishing the current user, the periodic synchronisation, the online state and the demo sign-in.
// None of them coordinates with another: a tick, an online event and the second half of
// `syncCloudTwice` may overlap, and the client receives the requests as they come.
import { get } from 'svelte/store';
import { setStateIsOnline, stateIsOnline } from '../core/state';
import { getSyncClient } from './active-client';
import { unauthorizedUserId } from './client';
import { demoAccountEmail } from './settings';
import { getStateUser, setStateUser } from './state';

/** Pause between the two synchronisations of `syncCloudTwice`. */
export const secondSyncDelayMs = 500;

/** Completes with the database's ready signal; never settles when the opening failed. */
export function waitForDbConnection(): Promise<void> {
  return getSyncClient().ready();
}

/**
 * Synchronises and waits for it, then schedules a second synchronisation 500 ms later without waiting
 * for it. A failure of the first is logged and the second is then not scheduled; a failure of the
 * second is dropped. Never rejects.
 */
export async function syncCloudTwice(): Promise<void> {
  const client = getSyncClient();
  try {
    await client.sync();
  } catch (error) {
    console.error('---sync error: ', error);
    return;
  }
  setTimeout(() => {
    client.sync().catch(() => {});
  }, secondSyncDelayMs);
}

/** Publishes the client's current user to `stateUser`; a failure is logged. Never rejects. */
export async function refreshUserStatus(): Promise<void> {
  try {
    setStateUser(getSyncClient().currentUser());
  } catch (error) {
    console.error('---- refreshUserStatus error: ', error);
  }
}

function isSignedOut(): boolean {
  const user = getStateUser();
  return user === undefined || user.userId === unauthorizedUserId;
}

/**
 * Starts the periodic synchronisation: every `intervalMs`, unless the device is offline or nobody is
 * signed in, `syncCloudTwice` and then `refreshUserStatus`. A tick does not wait for the one before.
 * The timer runs until the page is unloaded.
 */
export function startCloudSyncPolling(intervalMs = 20000): void {
  setInterval(async () => {
    try {
      if (!get(stateIsOnline) || isSignedOut()) return;
      await syncCloudTwice();
      await refreshUserStatus();
    } catch (error) {
      console.warn('Error Poling user Statuses:', error);
    }
  }, intervalMs);
}

/**
 * Sets `stateIsOnline` from the web view's online indicator and follows it: going online sets it,
 * synchronises twice and publishes the user; going offline clears it. The listeners stay for the page.
 */
export function setIsOnlineListener(): void {
  setStateIsOnline(navigator.onLine);
  window.addEventListener('online', async () => {
    setStateIsOnline(true);
    await syncCloudTwice();
    await refreshUserStatus();
  });
  window.addEventListener('offline', () => setStateIsOnline(false));
}

/** Signs in as the demo account without any interaction. Rejects with the client's reason. */
export async function signInDemoUser(): Promise<void> {
  await getSyncClient().signInWithHints({ grantType: 'demo', email: demoAccountEmail });
  console.log('Logged in as a demo user!');
}
