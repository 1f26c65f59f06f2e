// Restoring a backup: the six tables are made to hold exactly the backup's records, under their own
// ids, in one transaction (all or nothing). Records the backup lacks are deleted and the backup's
// records are written over the current ones; both go through the store's middleware like any local
// write, so the synchronisation client sends the restored state to the account as local changes (the
// service merges them field by field like any other). Records that are the same in the backup and now
// are not written; the client's bookkeeping fields of a record that exists now are kept, so its queue
// and revisions stay consistent.
import { getDatabase } from '../store';
import { archiveTables, bookkeepingFields } from './archive-format';
import type { ReadArchive } from './read-archive';
import { batchSizeOf } from './record-sources';
import type { ProgressReport } from './yield-to-page';

type StoredRecord = Record<string, unknown> & { id: string };

/** Whether two stored values are equal member by member (bytes by their contents). */
export function sameValue(a: unknown, b: unknown, depth = 0): boolean {
  if (a === b) return true;
  if (depth > 100 || typeof a !== 'object' || typeof b !== 'object' || a === null || b === null) {
    return typeof a === 'number' && typeof b === 'number' && Number.isNaN(a) && Number.isNaN(b);
  }
  if (a instanceof ArrayBuffer || ArrayBuffer.isView(a)) {
    if (!(b instanceof ArrayBuffer || ArrayBuffer.isView(b)) || a.constructor !== b.constructor) return false;
    const left = a instanceof ArrayBuffer ? new Uint8Array(a) : new Uint8Array(a.buffer, a.byteOffset, a.byteLength);
    const right = b instanceof ArrayBuffer ? new Uint8Array(b) : new Uint8Array(b.buffer, b.byteOffset, b.byteLength);
    return left.length === right.length && left.every((byte, index) => byte === right[index]);
  }
  if (a instanceof Date || b instanceof Date) return a instanceof Date && b instanceof Date && a.getTime() === b.getTime();
  if (Array.isArray(a) !== Array.isArray(b) || Object.getPrototypeOf(a) !== Object.getPrototypeOf(b)) return false;
  const keys = Object.keys(a);
  if (keys.length !== Object.keys(b).length) return false;
  return keys.every((key) => key in b && sameValue((a as Record<string, unknown>)[key], (b as Record<string, unknown>)[key], depth + 1));
}

/**
 * Replaces the contents of the six tables with the records of `archive`. Resolves with the number of
 * records of the backup; rejects with the store's error, and then nothing was changed.
 */
export async function restoreArchive(archive: ReadArchive, onProgress?: ProgressReport): Promise<number> {
  const db = getDatabase();
  const total = archiveTables.reduce((sum, table) => sum + archive.tables[table].length, 0);
  let written = 0;
  await db.transaction('rw', archiveTables.map((table) => db.table(table)), async () => {
    for (const table of archiveTables) {
      const store = db.table(table);
      const records = archive.tables[table];
      const keep = new Set<unknown>(records.map((record) => record.id));
      const gone = ((await store.toCollection().primaryKeys()) as unknown[]).filter((key) => !keep.has(key));
      if (gone.length > 0) await store.bulkDelete(gone as never[]);
      const size = batchSizeOf(table);
      for (let start = 0; start < records.length; start += size) {
        const batch = records.slice(start, start + size);
        const existing = (await store.bulkGet(batch.map((record) => record.id))) as (StoredRecord | undefined)[];
        const merged: StoredRecord[] = [];
        batch.forEach((record, index) => {
          const current = existing[index];
          if (!current) return void merged.push(record);
          const copy: StoredRecord = { ...record };
          for (const field of bookkeepingFields) if (field in current) copy[field] = current[field];
          // A record the backup holds as it is now is not written, so it is not sent again either.
          if (!sameValue(copy, current)) merged.push(copy);
        });
        if (merged.length > 0) await store.bulkPut(merged);
        written += batch.length;
        onProgress?.('writing', written, total);
      }
    }
  });
  return written;
}
