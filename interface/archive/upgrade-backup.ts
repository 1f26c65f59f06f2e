// The backup made before the database is upgraded to a newer schema: the stored tables are read with
// plain IndexedDB at the version they have on disk (the program's own connection would upgrade them
// first) and written as a backup named "…-before-upgrade". Runs at start-up before the database opens.
import { storedEngineVersion } from '../core/storage-open';
import { databaseName, databaseVersion } from '../store';
import { hostFilesAvailable } from '../core/host-files';
import { makeBackup, readBackupsToKeep, type BackupFolder } from './backups';
import { rawDatabase } from './record-sources';

function openAsStored(factory: IDBFactory): Promise<IDBDatabase> {
  return new Promise((resolve, reject) => {
    const request = factory.open(databaseName);
    request.onsuccess = () => resolve(request.result);
    request.onerror = () => reject(request.error);
    // No version is asked for, so no upgrade can start; a missing database would be made empty.
    request.onupgradeneeded = () => request.transaction?.abort();
  });
}

export interface UpgradeBackupOptions {
  folder?: BackupFolder;
  appVersion?: string;
  now?: Date;
  /** Whether the backups folder can be written; the host's answer by default. */
  available?: boolean;
  /** The stored version when the caller has listed the databases already. */
  storedVersion?: number;
}

/**
 * When the stored database is older than the schema this program opens, backs it up first. Resolves
 * with the backup's name, or undefined when none was needed or possible. Never rejects: a failure is
 * logged and the start goes on, since a failed backup must not keep the notes from opening.
 */
export async function backupBeforeUpgrade(factory: IDBFactory | undefined, options: UpgradeBackupOptions = {}): Promise<string | undefined> {
  try {
    if (!factory || !(options.available ?? hostFilesAvailable())) return undefined;
    const stored = options.storedVersion ?? (await storedEngineVersion(factory));
    if (stored === undefined || stored === 0 || stored >= databaseVersion * 10) return undefined;
    const db = await openAsStored(factory);
    try {
      return await makeBackup(readBackupsToKeep() + 1, {
        appVersion: options.appVersion ?? 'unknown',
        source: rawDatabase(db),
        schemaVersion: stored / 10,
        reason: 'before-upgrade',
        ...(options.folder ? { folder: options.folder } : {}),
        ...(options.now ? { now: options.now } : {}),
      });
    } finally {
      db.close();
    }
  } catch (error) {
    console.error('---- the backup before the upgrade failed; the database opens all the same:', error);
    return undefined;
  }
}
