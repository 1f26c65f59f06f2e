// The one Dexie instance of the run. Start-up opens it with `openDatabase`, passing the
// synchronisation client's attachment, which gets the instance after the schema is declared and
// before it opens (to add middleware, hooks or its own bookkeeping). The table functions reach the
// instance through `getDatabase`; nothing else in the interface should touch the tables.
import Dexie, { type EntityTable, type Table } from 'dexie';
import type {
  ContentDataRecord,
  ContentRecord,
  ImageRecord,
  NoteRecord,
  NotebookRecord,
} from './records.ts';
import { databaseName, databaseVersion, tableDeclarations } from './schema.ts';

/** The database with its six typed tables. */
export type TarnwickDatabase = Dexie & {
  notebooks: EntityTable<NotebookRecord, 'id'>;
  notes: EntityTable<NoteRecord, 'id'>;
  contents: EntityTable<ContentRecord, 'id'>;
  contents_data: EntityTable<ContentDataRecord, 'id'>;
  images: EntityTable<ImageRecord, 'id'>;
  audios: Table<Record<string, unknown>, string>;
};

/**
 * Called with the not yet opened database: the place where the synchronisation client attaches
 * (middleware through `db.use`, table hooks, `db.on('ready')`). May be asynchronous; a rejection
 * fails `openDatabase` before the database is opened.
 */
export type DatabaseAttachment = (db: TarnwickDatabase) => void | Promise<void>;

export interface OpenDatabaseOptions {
  /** Attachments run in order before the database opens. */
  attachments?: DatabaseAttachment[];
  /** The IndexedDB factory and key-range constructor; the page's own by default. */
  indexedDB?: IDBFactory;
  IDBKeyRange?: typeof IDBKeyRange;
}

let current: TarnwickDatabase | undefined;

/**
 * The page's IndexedDB behind an object of its own. Dexie asks for the database list, and waits for
 * it, before every open on the page's own factory when the browser calls itself Safari (a cure for
 * an old Safari whose first open could hang), and WebKitGTK does: one more round trip to the storage
 * process on the way to the first notebook row. The engines this page runs in do not have that fault
 * (and the start-up lists the databases itself just before it opens), so Dexie gets this forwarder,
 * for which it skips the wait.
 */
function pageIndexedDB(): IDBFactory | undefined {
  const factory = globalThis.indexedDB as IDBFactory | undefined;
  if (!factory) return undefined;
  return {
    open: (name, version) => (version === undefined ? factory.open(name) : factory.open(name, version)),
    deleteDatabase: (name) => factory.deleteDatabase(name),
    cmp: (first, second) => factory.cmp(first, second),
    databases: () => factory.databases(),
  };
}

function createDatabase(options: OpenDatabaseOptions): TarnwickDatabase {
  const dependencies: { indexedDB?: IDBFactory; IDBKeyRange?: typeof IDBKeyRange } = {};
  const factory = options.indexedDB ?? pageIndexedDB();
  if (factory) dependencies.indexedDB = factory;
  if (options.IDBKeyRange) dependencies.IDBKeyRange = options.IDBKeyRange;
  const db = new Dexie(databaseName, dependencies) as TarnwickDatabase;
  db.version(databaseVersion).stores(tableDeclarations);
  return db;
}

/**
 * Opens "TarnwicksDBcloud" at version 37, creating it when it does not exist; a database stored at
 * version 37 elsewhere opens unchanged. Closes the instance opened before, if any, so every later table
 * function uses the new one. Resolves with the open database; rejects with the attachment's or the
 * store's error (a newer version on disk, storage unavailable), leaving the instance in place so that
 * a later table call tries to open it again.
 */
export async function openDatabase(options: OpenDatabaseOptions = {}): Promise<TarnwickDatabase> {
  current?.close();
  const db = createDatabase(options);
  current = db;
  for (const attach of options.attachments ?? []) await attach(db);
  await db.open();
  return db;
}

/**
 * The database of the run. Before `openDatabase` has been called this is an instance on the page's
 * own IndexedDB without attachments, which Dexie opens on its first use.
 */
export function getDatabase(): TarnwickDatabase {
  current ??= createDatabase({});
  return current;
}

/** Closes the database of the run; the next `getDatabase` or `openDatabase` makes a new instance. */
export function closeDatabase(): void {
  current?.close();
  current = undefined;
}
