// The day's backup, started from the page's entry: a while after the dashboard shows, if no backup was
// made today, the whole database is archived into the backups folder. Only this trigger is part of the
// start-up bundle; the archive code is loaded when the backup runs. Without the desktop program (no
// backups folder) it does nothing.
import { hostFilesAvailable } from '../core/host-files';
import { stateAppIsSetUp } from '../core/state';

/** How long after the dashboard shows the day's backup starts. */
export const dailyBackupDelayMs = 5000;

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
          const [{ backupIfDue, readBackupsToKeep }, { appVersionForArchive }] = await Promise.all([
            import('./backups'),
            import('./archive-actions'),
          ]);
          const made = await backupIfDue(readBackupsToKeep(), { appVersion: await appVersionForArchive() });
          if (made) console.log('---- backup made:', made);
        } catch (error) {
          console.warn('---- the daily backup failed:', error);
        }
      })();
    }, dailyBackupDelayMs);
  });
}
