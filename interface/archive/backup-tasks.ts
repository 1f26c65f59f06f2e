// The backups the person asks for in the settings pane: a backup now, and a restore that ends with a
// reload of the page so every view reads the restored notes. Both show their progress and failures.
// (The day's own backup is started by daily-backup.ts.)
import { setStateDialog } from '../core/state';
import { translate } from '../i18n';
import { appVersionForArchive } from './archive-actions';
import { archiveFailureKey } from './archive-messages';
import { withArchiveProgress } from './archive-progress';
import { makeBackup, readBackupsToKeep } from './backups';
import { restoreBackup } from './restore-backup';

function showFailure(titleKey: string, error: unknown): void {
  console.error(`---- ${titleKey}:`, error);
  setStateDialog('dialogInfo', { title: translate(titleKey), text: translate(archiveFailureKey(error)) });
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
