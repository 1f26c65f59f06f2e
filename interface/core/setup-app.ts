// The start-up sequence: from the loaded page to a usable dashboard. The steps run strictly one after
// the other; a step that fails is logged with its own text and the sequence goes on, so the interface
// opens without a network, an account or a reachable synchronisation service. Only a step that waits
// (the first-start dialogs, the database's ready signal) can hold it up. Runs once per page load.
import { get } from 'svelte/store';
import { readStoredText } from '../i18n';
import { makeId, openDatabase, setStateMyId, type OpenDatabaseOptions } from '../store';
import {
  isDemoUser,
  prepareSyncClient,
  setIsOnlineListener,
  setStateLoginAttemptCloud,
  setStateUser,
  showSetAsideNotices,
  signInDemoUser,
  startCloudSyncPolling,
  stateLoginAttemptCloud,
  unauthorizedUserId,
  waitForDbConnection,
  type LoginInteraction,
} from '../sync';
import { cleanupTrash } from '../bin/cleanup-trash';
import { prefetchNotebookList } from '../notebooks/notebook-list';
import { chooseLanguage, confirmTerms } from './first-start';
import { setStateAppIsSetUp, setStateDialog, setStateStorageFailure, setStateSyncState } from './state';
import { openStorage } from './storage-open';
import { compareVersions } from './version-check';

/** Period of the sync polling started by the sequence. */
export const syncPollingIntervalMs = 120000;

/**
 * The parts of the sequence that reach outside the interface's own state: the key-value storage, the
 * online indicator, the dialogs that wait for the user, the database, the recycle bin, the timers and
 * the host. `setupApp` uses the page's own; tests put stand-ins for some of them.
 */
export interface StartupSteps {
  readStoredText(key: string): string | null;
  isOnline(): boolean;
  chooseLanguage(): Promise<boolean>;
  confirmTerms(): Promise<boolean>;
  openDatabase(options: OpenDatabaseOptions): Promise<unknown>;
  cleanupTrash(): Promise<void>;
  /** Reads what the first view shows, so that it draws complete at once; never rejects. */
  readFirstView(): Promise<void>;
  setIsOnlineListener(): void;
  startCloudSyncPolling(intervalMs: number): void;
  compareVersions(): Promise<void>;
}

/** The steps of the page itself. */
export const pageSteps: StartupSteps = {
  readStoredText,
  isOnline: () => navigator.onLine,
  chooseLanguage,
  confirmTerms,
  openDatabase,
  cleanupTrash,
  readFirstView: prefetchNotebookList,
  setIsOnlineListener,
  startCloudSyncPolling,
  compareVersions,
};

/** Runs the start-up sequence on the page. Rejects only with an error that no step catches. */
export function setupApp(): Promise<void> {
  return runStartup(pageSteps);
}

/**
 * The start-up sequence over `steps` and the synchronisation client in use. Resolves once the version
 * comparison, the last step, is done; rejects only with an error that escapes a step without a text of
 * its own (reading the storage, publishing the user, the timers).
 */
export async function runStartup(steps: StartupSteps): Promise<void> {
  // The device's sync server address (stored choice, else the host's, else the build's) picks the client.
  const { client, serviceUrl } = await prepareSyncClient();

  // 1. Read once: later changes do not affect how this run routes sign-in requests.
  const languageSelected = steps.readStoredText('languageSelected');
  const accepttedTerms = steps.readStoredText('accepttedTerms');
  const doNotShowCloudLoginAgain = steps.readStoredText('doNotShowCloudLoginAgain');
  const onlineAtStart = steps.isOnline();

  // 2, 3. First start: wait for the user.
  if (languageSelected === null) await steps.chooseLanguage();
  if (accepttedTerms === null) await steps.confirmTerms();

  // 4. Sign-in requests, for the rest of the run: to the login dialog, or cancelled at once.
  const showLogin = onlineAtStart && doNotShowCloudLoginAgain !== 'true';
  try {
    client.userInteraction.subscribe({
      next(interaction: LoginInteraction | undefined) {
        if (interaction === undefined) return;
        if (showLogin) {
          setStateDialog('dialogCloudLogin', { ui: interaction, isDemoUser: false }, false, false);
        } else {
          interaction.cancel();
        }
      },
      error: (error) => console.error('userinteraction error: ', error),
    });
  } catch (error) {
    console.error('userinteraction error: ', error);
  }

  // 5. The database, with the client bound to it before it opens. A store that cannot be opened ends
  //    the sequence here with its message: no later step runs, so nothing is written.
  try {
    client.configure({ databaseUrl: serviceUrl, customLoginGui: true, requireAuth: true });
  } catch (error) {
    console.error('error db.open: ', error);
  }
  const storageFailure = await openStorage(steps.openDatabase, { attachments: [(db) => client.attachTo(db)] });
  if (storageFailure !== undefined) {
    console.error('error db.open: ', storageFailure.reason);
    setStateStorageFailure(storageFailure);
    return;
  }

  // 6. The login dialog sets the demo flag when the demo address was entered during step 5.
  if (get(isDemoUser)) {
    try {
      await signInDemoUser();
    } catch (error) {
      console.error('Demo login failed:', error);
    }
  }

  // 7. After a failed opening the ready signal never comes and the loading overlay stays.
  try {
    await waitForDbConnection();
  } catch (error) {
    console.error('waitForDbConnection: ', error);
  }

  // 8.
  if (get(stateLoginAttemptCloud) && client.currentUser().userId !== unauthorizedUserId) {
    setStateLoginAttemptCloud(false);
    setStateDialog('dialogCloudLoginSuccess');
  } else {
    setStateLoginAttemptCloud(false);
  }

  // 9.
  try {
    client.syncState.subscribe({
      next: (state) => setStateSyncState(state),
      error: (error) => console.error('syncState error: ', error),
    });
  } catch (error) {
    console.error('syncState error: ', error);
  }
  showSetAsideNotices();

  // 10. The demo account is not synchronised at start.
  if (!get(isDemoUser)) {
    try {
      await client.sync();
    } catch (error) {
      console.error('cloudSync error: ', error);
    }
  }

  // 11, 12.
  setStateUser(client.currentUser());
  steps.setIsOnlineListener();

  // The dashboard's notebooks are read meanwhile, so it shows with its rows in its first frame.
  const firstViewRead = steps.readFirstView();

  // 13. The bin decides itself whether it is due today.
  try {
    await steps.cleanupTrash();
  } catch (error) {
    console.error('error cleanupTrash: ', error);
  }

  // 14. A new writer id at every start, never stored.
  setStateMyId(makeId());

  // 15-17. The version comparison runs while the user already works.
  steps.startCloudSyncPolling(syncPollingIntervalMs);
  await firstViewRead;
  setStateAppIsSetUp(true);
  await steps.compareVersions();
}
