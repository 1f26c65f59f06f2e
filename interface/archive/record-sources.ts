// Where an archive's records come from, handed out in batches: the whole database or one notebook
// with everything it owns, each read in one transaction (a snapshot), or (before a schema upgrade) the
// stored database through plain IndexedDB at the version it has on disk.
import { getDatabase, type TableName, type TarnwickDatabase } from '../store';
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

type Snapshot = Record<TableName, StoredRecord[]>;

/** The reads of a snapshot, each table's records as they arrive, and the number of records. */
interface SnapshotReads {
  tables: Record<TableName, Promise<StoredRecord[]>>;
  total: Promise<number>;
}

const sixTables = ['notebooks', 'notes', 'contents', 'contents_data', 'images', 'audios'] as const;

/**
 * A source over the records `read` gives, read once on first use inside one read-only transaction over
 * the six tables, so the archive is one state the database was in: a write made meanwhile is either
 * wholly in it or wholly not. Each table is handed out as soon as its read is done, so the first
 * tables are written while the pictures are still being read. Pictures stored as Blobs are references
 * until they are written out.
 */
function snapshotSource(scope: ArchiveScope, read: (db: TarnwickDatabase) => SnapshotReads): RecordSource {
  let reads: SnapshotReads | undefined;
  const taken = (): SnapshotReads => {
    if (reads) return reads;
    // Dexie may run the transaction's function later (once the database is open): the reads are
    // handed out at once and settled from inside it, or all fail with the transaction.
    const settle: ((made: SnapshotReads) => void)[] = [];
    const fail: ((error: unknown) => void)[] = [];
    const later = <T>(pick: (made: SnapshotReads) => Promise<T>): Promise<T> =>
      new Promise<T>((resolve, reject) => {
        settle.push((made) => pick(made).then(resolve, reject));
        fail.push(reject);
      });
    reads = {
      total: later((made) => made.total),
      tables: Object.fromEntries(sixTables.map((table) => [table, later((made) => made.tables[table])])) as SnapshotReads['tables'],
    };
    const db = getDatabase();
    db.transaction('r', sixTables.map((table) => db.table(table)), () => {
      const made = read(db);
      for (const forward of settle) forward(made);
      return Promise.all([made.total, ...Object.values(made.tables)]);
    }).catch((error: unknown) => {
      for (const reject of fail) reject(error);
    });
    return reads;
  };
  return {
    scope,
    total: () => taken().total,
    async *batches(table) {
      yield* slices(await taken().tables[table], batchSizeOf(table));
    },
  };
}

/** Per-table reads from one read of everything. */
function fromWhole(whole: Promise<Snapshot>): SnapshotReads {
  return {
    total: whole.then((records) => sixTables.reduce((sum, table) => sum + records[table].length, 0)),
    tables: Object.fromEntries(sixTables.map((table) => [table, whole.then((records) => records[table])])) as SnapshotReads['tables'],
  };
}

/** Every record of the six tables of the database of the run. */
export function wholeDatabase(): RecordSource {
  return snapshotSource('all', (db) => {
    const counts = sixTables.map((table) => db.table(table).count());
    return {
      total: Promise.all(counts).then((list) => list.reduce((sum, count) => sum + count, 0)),
      tables: Object.fromEntries(sixTables.map((table) => [table, db.table(table).toArray()])) as unknown as SnapshotReads['tables'],
    };
  });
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
  return snapshotSource('notebook', (db) => fromWhole(ownedBy(db, notebookId)));
}

async function ownedBy(db: TarnwickDatabase, notebookId: string): Promise<Snapshot> {
  {
    const notebook = (await db.notebooks.get(notebookId)) as unknown as StoredRecord | undefined;
    const notes = (await db.notes.filter((note) => note.notebook_id === notebookId).toArray()) as unknown as StoredRecord[];
    const noteIds = new Set<unknown>(notes.map((note) => note.id));
    const contents = (await db.contents.filter((content) => noteIds.has(content.note_id)).toArray()) as unknown as StoredRecord[];
    const contentIds = contents.map((content) => content.id as string);
    const contentSet = new Set<unknown>(contentIds);
    const [contentsData, images, audios] = await Promise.all([
      db.contents_data.filter((data) => contentSet.has(data.content_id)).toArray(),
      db.table('images').where('content_id').anyOf(contentIds).toArray(),
      db.table('audios').where('content_id').anyOf(contentIds).toArray(),
    ]);
    return {
      notebooks: notebook ? [notebook] : [],
      notes,
      contents,
      contents_data: contentsData as unknown as StoredRecord[],
      images: images as StoredRecord[],
      audios: audios as StoredRecord[],
    };
  }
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
