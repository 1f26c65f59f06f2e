// Where an archive's records come from, read in batches so the page stays responsive: the whole
// database, one notebook with everything it owns, or (before a schema upgrade) the stored database
// through plain IndexedDB at the version it has on disk.
import { getDatabase, type TableName } from '../store';
import type { ArchiveScope } from './archive-format';

type StoredRecord = Record<string, unknown>;

/** The records an archive is written from. */
export interface RecordSource {
  readonly scope: ArchiveScope;
  /** The number of records that will be given, for the progress shown (may be an estimate). */
  total(): Promise<number>;
  /** The records of `table`, batch by batch, each batch in one read. */
  batches(table: TableName): AsyncIterable<StoredRecord[]>;
}

/** Records per read; pictures are read a few at a time. */
export function batchSizeOf(table: TableName): number {
  return table === 'images' || table === 'audios' ? 50 : 500;
}

async function* wholeTable(table: TableName): AsyncIterable<StoredRecord[]> {
  const store = getDatabase().table(table);
  let last: unknown;
  for (;;) {
    const query = last === undefined ? store.orderBy(':id') : store.where(':id').above(last);
    const batch = (await query.limit(batchSizeOf(table)).toArray()) as StoredRecord[];
    if (batch.length === 0) return;
    yield batch;
    last = batch[batch.length - 1]!.id;
  }
}

/** Every record of the six tables of the database of the run. */
export function wholeDatabase(): RecordSource {
  return {
    scope: 'all',
    async total() {
      const db = getDatabase();
      const counts = await Promise.all((['notebooks', 'notes', 'contents', 'contents_data', 'images', 'audios'] as const).map((name) => db.table(name).count()));
      return counts.reduce((sum, count) => sum + count, 0);
    },
    batches: wholeTable,
  };
}

function* slices<T>(list: readonly T[], size: number): Iterable<T[]> {
  for (let start = 0; start < list.length; start += size) yield list.slice(start, start + size);
}

/**
 * The notebook `notebookId` and what it owns: its notes whatever their status (the bin included),
 * their contents, and the payloads, pictures and audio records of those contents. Ownership is by
 * `notebook_id`, `note_id` and `content_id` alone, as the store defines it.
 */
export function oneNotebook(notebookId: string): RecordSource {
  let owned: Promise<{ noteIds: Set<unknown>; contentIds: string[] }> | undefined;
  const ownership = () =>
    (owned ??= (async () => {
      const db = getDatabase();
      const noteIds = new Set<unknown>(await db.notes.filter((note) => note.notebook_id === notebookId).primaryKeys());
      const contentIds = (await db.contents.filter((content) => noteIds.has(content.note_id)).primaryKeys()) as string[];
      return { noteIds, contentIds };
    })());
  return {
    scope: 'notebook',
    async total() {
      const { noteIds, contentIds } = await ownership();
      // Payloads and pictures are not counted ahead: about nine payloads per card, one per other item.
      return 1 + noteIds.size + contentIds.length * 3;
    },
    async *batches(table) {
      const db = getDatabase();
      const { noteIds, contentIds } = await ownership();
      const contentSet = new Set<unknown>(contentIds);
      const size = batchSizeOf(table);
      if (table === 'notebooks') {
        const notebook = await db.notebooks.get(notebookId);
        if (notebook) yield [notebook as unknown as StoredRecord];
      } else if (table === 'notes') {
        for (const ids of slices([...noteIds], size)) yield (await db.notes.bulkGet(ids as string[])).filter(Boolean) as unknown as StoredRecord[];
      } else if (table === 'contents') {
        for (const ids of slices(contentIds, size)) yield (await db.contents.bulkGet(ids)).filter(Boolean) as unknown as StoredRecord[];
      } else if (table === 'contents_data') {
        const ids = (await db.contents_data.filter((data) => contentSet.has(data.content_id)).primaryKeys()) as string[];
        for (const slice of slices(ids, size)) yield (await db.contents_data.bulkGet(slice)).filter(Boolean) as unknown as StoredRecord[];
      } else {
        const ids = (await db.table(table).where('content_id').anyOf(contentIds).primaryKeys()) as string[];
        for (const slice of slices(ids, size)) yield (await db.table(table).bulkGet(slice)).filter(Boolean) as StoredRecord[];
      }
    },
  };
}

function request<T>(made: IDBRequest<T>): Promise<T> {
  return new Promise((resolve, reject) => {
    made.onsuccess = () => resolve(made.result);
    made.onerror = () => reject(made.error);
  });
}

/**
 * Every record of the six tables of an open plain IndexedDB connection, at whatever version it was
 * opened (tables it lacks give nothing). Used before the database is upgraded, when the program's
 * own connection must not open it yet.
 */
export function rawDatabase(db: IDBDatabase): RecordSource {
  const present = (table: TableName) => db.objectStoreNames.contains(table);
  return {
    scope: 'all',
    async total() {
      let sum = 0;
      for (const table of ['notebooks', 'notes', 'contents', 'contents_data', 'images', 'audios'] as const) {
        if (present(table)) sum += await request(db.transaction(table).objectStore(table).count());
      }
      return sum;
    },
    async *batches(table) {
      if (!present(table)) return;
      let last: IDBValidKey | undefined;
      for (;;) {
        const store = db.transaction(table).objectStore(table);
        const range = last === undefined ? undefined : IDBKeyRange.lowerBound(last, true);
        const batch = (await request(store.getAll(range, batchSizeOf(table)))) as StoredRecord[];
        if (batch.length === 0) return;
        yield batch;
        last = store.keyPath === null ? undefined : (batch[batch.length - 1]![store.keyPath as string] as IDBValidKey);
        if (last === undefined) return;
      }
    },
  };
}
