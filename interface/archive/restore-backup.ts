// Restoring a backup: the current state is backed up first (a restore never loses what is there now),
// then the chosen backup is read and checked completely, and only then are the six tables replaced in
// one transaction. A failure at any step leaves the store as it was.
import { readArchive } from './read-archive';
import { restoreArchive } from './restore-archive';
import { hostBackupFolder, makeBackup, type BackupFolder } from './backups';
import type { ProgressReport } from './yield-to-page';

export interface RestoreOptions {
  appVersion: string;
  keep: number;
  folder?: BackupFolder;
  onProgress?: (fraction: number) => void;
  now?: Date;
}

/**
 * Backs up the current state (named "…-before-restore"), then replaces the database with the backup
 * `name`. Resolves with the name of the safety backup; rejects with the folder's error, an ArchiveError
 * or the store's error, and then the store is unchanged.
 */
export async function restoreBackup(name: string, options: RestoreOptions): Promise<string> {
  const folder = options.folder ?? hostBackupFolder;
  const report = options.onProgress ?? (() => {});
  const phase = (from: number, share: number): ProgressReport => (_phase, done, total) => report(from + (share * done) / Math.max(1, total));
  // The chosen backup must survive the rotation the safety backup triggers.
  const safety = await makeBackup(options.keep + 1, {
    folder,
    appVersion: options.appVersion,
    reason: 'before-restore',
    onProgress: phase(0, 0.4),
    ...(options.now ? { now: options.now } : {}),
  });
  const source = await folder.openBackup(name);
  try {
    const archive = await readArchive(source, phase(0.4, 0.3));
    await restoreArchive(archive, phase(0.7, 0.3));
  } finally {
    await source.close();
  }
  return safety;
}
