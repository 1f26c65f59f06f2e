// Automatic backups: an archive of the whole database in the backups folder of the data directory,
// made once a day after the dashboard shows, keeping the newest few (a setting, 7 by default). The
// day of a backup is read from its name, tarnwick-backup-YYYYMMDD-HHMMSS[-reason].tarnwick, in local
// time. Backups need the desktop program's file commands; in a plain browser nothing is made.
import * as hostFiles from '../core/host-files';
import type { BackupEntry, OpenSource, SaveTarget } from '../core/host-files';
import { archiveExtension } from './archive-format';
import { exportArchive } from './archive-worker-client';
import { writeArchive, type WriteOptions } from './export-archive';
import type { RecordSource } from './record-sources';

/** The backups folder as the host offers it; tests give one in memory. */
export interface BackupFolder {
  beginBackup(name: string): Promise<SaveTarget>;
  listBackups(): Promise<BackupEntry[]>;
  openBackup(name: string): Promise<OpenSource>;
  removeBackup(name: string): Promise<void>;
}

export const hostBackupFolder: BackupFolder = hostFiles;

/** Key of the number of backups kept, in the key-value storage. */
export const backupsToKeepKey = 'backupsToKeep';
export const defaultBackupsToKeep = 7;
export const fewestBackupsToKeep = 1;
export const mostBackupsToKeep = 30;

const backupPattern = /^tarnwick-backup-(\d{4})(\d{2})(\d{2})-(\d{2})(\d{2})(\d{2})(?:-[a-z0-9-]+)?\.tarnwick$/;

type KeyValueStorage = Pick<Storage, 'getItem' | 'setItem'>;

/** The number of backups to keep: the stored whole number from 1 to 30, else 7. */
export function readBackupsToKeep(storage: KeyValueStorage | undefined = globalThis.localStorage): number {
  try {
    const stored = Number(storage?.getItem(backupsToKeepKey));
    return Number.isInteger(stored) && stored >= fewestBackupsToKeep && stored <= mostBackupsToKeep ? stored : defaultBackupsToKeep;
  } catch {
    return defaultBackupsToKeep;
  }
}

/** Stores the number of backups to keep, clamped to 1 to 30; gives the stored number. Throws the storage's error. */
export function storeBackupsToKeep(count: number, storage: KeyValueStorage = globalThis.localStorage): number {
  const kept = Math.min(mostBackupsToKeep, Math.max(fewestBackupsToKeep, Math.round(Number.isFinite(count) ? count : defaultBackupsToKeep)));
  storage.setItem(backupsToKeepKey, String(kept));
  return kept;
}

const two = (value: number) => String(value).padStart(2, '0');

/** The name of a backup made at `date` (local time), with an optional reason ("before-restore"). */
export function backupName(date: Date, reason?: string): string {
  const day = `${date.getFullYear()}${two(date.getMonth() + 1)}${two(date.getDate())}`;
  const time = `${two(date.getHours())}${two(date.getMinutes())}${two(date.getSeconds())}`;
  return `tarnwick-backup-${day}-${time}${reason ? `-${reason}` : ''}${archiveExtension}`;
}

/** The local time a backup's name gives, or undefined for a name that is no backup's. */
export function backupDate(name: string): Date | undefined {
  const match = backupPattern.exec(name);
  if (!match) return undefined;
  const [year, month, day, hours, minutes, seconds] = match.slice(1).map(Number) as [number, number, number, number, number, number];
  return new Date(year, month - 1, day, hours, minutes, seconds);
}

/** The program's backups in `entries`, newest first (by the time in their names). */
export function programBackups(entries: readonly BackupEntry[]): BackupEntry[] {
  return entries
    .filter((entry) => backupDate(entry.name) !== undefined)
    .sort((a, b) => backupDate(b.name)!.getTime() - backupDate(a.name)!.getTime() || b.name.localeCompare(a.name));
}

function sameDay(a: Date, b: Date): boolean {
  return a.getFullYear() === b.getFullYear() && a.getMonth() === b.getMonth() && a.getDate() === b.getDate();
}

export interface BackupOptions extends Omit<WriteOptions, 'now'> {
  folder?: BackupFolder;
  now?: Date;
  /** Where the records come from; the whole database of the run (read in the archive worker) by default. */
  source?: RecordSource;
  reason?: string;
}

/**
 * Writes a backup of the whole database and then removes the oldest backups beyond `keep`. Resolves
 * with the new backup's name; rejects with the folder's or the store's error, leaving no partial file.
 */
export async function makeBackup(keep: number, options: BackupOptions): Promise<string> {
  const folder = options.folder ?? hostBackupFolder;
  const now = options.now ?? new Date();
  const existing = new Set((await folder.listBackups()).map((entry) => entry.name));
  let name = backupName(now, options.reason);
  for (let number = 2; existing.has(name); number++) name = backupName(now, `${options.reason ?? 'copy'}-${number}`);
  const target = await folder.beginBackup(name);
  try {
    if (options.source) await writeArchive(options.source, target, { ...options, now });
    else await exportArchive({ scope: 'all' }, target, { ...options, now });
    await target.finish();
  } catch (error) {
    await target.abort();
    throw error;
  }
  await removeOldBackups(keep, folder);
  return name;
}

/** Removes the program's backups beyond the newest `keep`; a removal that fails is logged and skipped. */
export async function removeOldBackups(keep: number, folder: BackupFolder = hostBackupFolder): Promise<void> {
  const backups = programBackups(await folder.listBackups());
  for (const old of backups.slice(Math.max(1, keep))) {
    try {
      await folder.removeBackup(old.name);
    } catch (error) {
      console.warn('---- removing the old backup', old.name, 'failed:', error);
    }
  }
}

/**
 * Makes the day's backup unless the newest backup was made today (local date). Resolves with the new
 * backup's name, or undefined when none was due.
 */
export async function backupIfDue(keep: number, options: BackupOptions): Promise<string | undefined> {
  const folder = options.folder ?? hostBackupFolder;
  const now = options.now ?? new Date();
  const newest = programBackups(await folder.listBackups())[0];
  if (newest && sameDay(backupDate(newest.name)!, now)) return undefined;
  return makeBackup(keep, { ...options, folder, now });
}
