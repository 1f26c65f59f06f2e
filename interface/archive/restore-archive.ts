// Restoring a backup: the six tables are made to hold exactly the backup's records, under their own
// ids, in one transaction (all or nothing). Records the backup lacks are deleted and the backup's
// records are written over the current ones; both go through the store's middleware like any local
// write, so the synchronisation client sends the restored state to the account as local changes (the
// service merges them field by field like any other). The client's bookkeeping fields of a record
// that exists now are kept, so its queue and revisions stay consistent.
import { getDatabase } from '../store';
import { archiveTables, bookkeepingFields } from './archive-format';
import type { ReadArchive } from './read-archive';
import { batchSizeOf } from './record-sources';
import type { ProgressReport } from './yield-to-page';

type StoredRecord = Record<string, unknown> & { id: string };

/**
 * Replaces the contents of the six tables with the records of `archive`. Resolves with the number of
 * records written; rejects with the store's error, and then nothing was changed.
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
        const merged = batch.map((record, index) => {
          const current = existing[index];
          if (!current) return record;
          const copy: StoredRecord = { ...record };
          for (const field of bookkeepingFields) if (field in current) copy[field] = current[field];
          return copy;
        });
        await store.bulkPut(merged);
        written += batch.length;
        onProgress?.('writing', written, total);
      }
    }
  });
  return written;
}
