// The backups as the program runs them: the day's backup a while after the dashboard shows (never in
// the way of the start), a backup on request, and a restore that ends with a reload of the page so
// every view reads the restored notes. Backups need the desktop program; without it these do nothing.
import { hostFilesAvailable } from '../core/host-files';
import { setStateDialog, stateAppIsSetUp } from '../core/state';
import { translate } from '../i18n';
import { appVersionForArchive } from './archive-actions';
import { archiveFailureKey } from './archive-messages';
import { withArchiveProgress } from './archive-progress';
import { backupIfDue, makeBackup, readBackupsToKeep } from './backups';
import { restoreBackup } from './restore-backup';

/** How long after the dashboard shows the day's backup starts. */
export const dailyBackupDelayMs = 5000;

function showFailure(titleKey: string, error: unknown): void {
  console.error(`---- ${titleKey}:`, error);
  setStateDialog('dialogInfo', { title: translate(titleKey), text: translate(archiveFailureKey(error)) });
}

/**
 * Once the start-up is done, waits `dailyBackupDelayMs` and makes the day's backup if none was made
 * today. A failure is logged, never shown: the backup runs again at the next start.
 */
export function startDailyBackups(): void {
  if (!hostFilesAvailable()) return;
  let started = false;
  stateAppIsSetUp.subscribe((isSetUp) => {
    if (!isSetUp || started) return;
    started = true;
    setTimeout(() => {
      void (async () => {
        try {
          const made = await backupIfDue(readBackupsToKeep(), { appVersion: await appVersionForArchive() });
          if (made) console.log('---- backup made:', made);
        } catch (error) {
          console.warn('---- the daily backup failed:', error);
        }
      })();
    }, dailyBackupDelayMs);
  });
}

/** Makes a backup now under the progress layer; resolves with its name, or undefined on failure (shown). */
export async function backupNow(): Promise<string | undefined> {
  try {
    return await withArchiveProgress('PROGRESS_BACKING_UP', async (report) =>
      makeBackup(readBackupsToKeep(), {
        appVersion: await appVersionForArchive(),
        onProgress: (_phase, done, total) => report(done / total),
      }),
    );
  } catch (error) {
    showFailure('BACKUP_FAILED', error);
    return undefined;
  }
}

/** Restores the backup `name` (the current state backed up first), then reloads the page. Failures are shown. */
export async function restoreChosenBackup(name: string, reload: () => void = () => location.reload()): Promise<void> {
  try {
    const done = await withArchiveProgress('PROGRESS_RESTORING', async (report) => {
      await restoreBackup(name, { appVersion: await appVersionForArchive(), keep: readBackupsToKeep(), onProgress: report });
      return true;
    });
    if (done) reload();
  } catch (error) {
    showFailure('RESTORE_FAILED', error);
  }
}
