// Importing an archive that was read and checked: its notebooks come in as new notebooks (new ids,
// links rewritten), appended to the end of the dashboard's list, and nothing that exists is touched.
// Everything is written in one transaction over the six tables: it all arrives or, on any failure,
// nothing does. Writes go through the store's middleware like any local write, so the synchronisation
// client queues them for the user's other devices.
import { getDatabase, type TableName } from '../store';
import { chainOrder } from '../store/ordering';
import { archiveTables } from './archive-format';
import { batchSizeOf } from './record-sources';
import { newIdsFor, rewriteIds } from './id-mapping';
import type { ReadArchive } from './read-archive';
import type { ProgressReport } from './yield-to-page';

type StoredRecord = Record<string, unknown> & { id: string };

/** What an import added. */
export interface ImportOutcome {
  /** The new notebooks' ids and names, in list order. */
  notebooks: { id: string; name: string }[];
  /** Records written, all tables together. */
  records: number;
  /** Records of the archive that belong to no notebook of it and were left out. */
  leftOut: number;
}


/** The records of the archive that its notebooks own (notebook → notes → contents → the rest). */
function ownedRecords(archive: ReadArchive): Record<TableName, StoredRecord[]> {
  const { tables } = archive;
  const notebookIds = new Set<unknown>(tables.notebooks.map((record) => record.id));
  const notes = tables.notes.filter((record) => notebookIds.has(record.notebook_id));
  const noteIds = new Set<unknown>(notes.map((record) => record.id));
  const contents = tables.contents.filter((record) => noteIds.has(record.note_id));
  const contentIds = new Set<unknown>(contents.map((record) => record.id));
  const byContent = (records: StoredRecord[]) => records.filter((record) => contentIds.has(record.content_id));
  return {
    notebooks: tables.notebooks,
    notes,
    contents,
    contents_data: byContent(tables.contents_data),
    images: byContent(tables.images),
    audios: byContent(tables.audios),
  };
}

function byTimeThenId(a: Record<string, unknown>, b: Record<string, unknown>): number {
  const ta = typeof a.timestamp === 'number' ? a.timestamp : 0;
  const tb = typeof b.timestamp === 'number' ? b.timestamp : 0;
  return ta - tb || String(a.id).localeCompare(String(b.id));
}

/**
 * Adds the notebooks of `archive` and all they own as new records. The archive's notebooks keep their
 * order among themselves and are chained below the last notebook of the dashboard. Resolves with what
 * was added; rejects with the store's error, and then nothing was written.
 */
export async function importArchive(archive: ReadArchive, onProgress?: ProgressReport): Promise<ImportOutcome> {
  const owned = ownedRecords(archive);
  const maps = newIdsFor(owned);
  const tables = rewriteIds(owned, maps);
  const total = archiveTables.reduce((sum, table) => sum + tables[table].length, 0);
  const allRecords = archiveTables.reduce((sum, table) => sum + archive.tables[table].length, 0);
  const ordered = chainOrder([...tables.notebooks].sort(byTimeThenId) as never[]) as StoredRecord[];

  const db = getDatabase();
  const stores = archiveTables.map((table) => db.table(table));
  let written = 0;
  await db.transaction('rw', stores, async () => {
    // The end of the dashboard's list, read inside the transaction so no other write slips between.
    const live = ((await db.notebooks.where('status').equals('').toArray()) as unknown as StoredRecord[]).sort(byTimeThenId);
    let above = (chainOrder(live).at(-1)?.id as string | undefined) ?? '';
    for (const notebook of ordered) {
      notebook.sibling_of = above;
      above = notebook.id;
    }
    for (const table of archiveTables) {
      const records = tables[table];
      const size = batchSizeOf(table);
      for (let start = 0; start < records.length; start += size) {
        const batch = records.slice(start, start + size);
        await db.table(table).bulkAdd(batch);
        written += batch.length;
        onProgress?.('writing', written, total);
      }
    }
  });
  return {
    notebooks: ordered.map((notebook) => ({ id: notebook.id, name: typeof notebook.name === 'string' ? notebook.name : '' })),
    records: total,
    leftOut: allRecords - total,
  };
}
