// The on-disk form of the database: what our schema creates, and that a database stored at version 37
// by another device or an earlier run (IndexedDB version 370, since Dexie stores ten times its own
// number) opens unchanged with its records intact.
import { IDBFactory, IDBKeyRange } from 'fake-indexeddb';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import {
  closeDatabase,
  getAllNotesFromNotebook,
  getContentArrayFromNote,
  getContentData,
  getImagesByContentID,
  getNotebookList,
  openDatabase,
} from './index.ts';
import { contentDataRecord, contentRecord, imageRecord, noteRecord, notebookRecord } from './testing/records.ts';

// Written out by hand, independently of the schema module: stores, key paths and indexes as they are
// on disk for version 37. [index name, key path]
const storedLayout: Record<string, [string, string | string[]][]> = {
  notebooks: [
    ['timestamp', 'timestamp'], ['version', 'version'], ['name', 'name'], ['selected_note', 'selected_note'],
    ['selected_register', 'selected_register'], ['status', 'status'], ['sibling_of', 'sibling_of'], ['settings', 'settings'],
  ],
  notes: [
    ['timestamp', 'timestamp'], ['timestamp_deleted', 'timestamp_deleted'],
    ['[notebook_id+status]', ['notebook_id', 'status']], ['name', 'name'], ['sibling_of', 'sibling_of'],
    ['show_children', 'show_children'], ['selected', 'selected'], ['child_of', 'child_of'], ['settings', 'settings'],
  ],
  contents: [
    ['timestamp', 'timestamp'], ['[note_id+status+type]', ['note_id', 'status', 'type']], ['data', 'data'],
    ['sibling_of', 'sibling_of'], ['selected', 'selected'], ['selected_item', 'selected_item'],
    ['show_content', 'show_content'], ['files', 'files'], ['settings', 'settings'],
  ],
  contents_data: [
    ['[content_id+type]', ['content_id', 'type']], ['timestamp', 'timestamp'], ['data', 'data'], ['my_id', 'my_id'],
  ],
  images: [
    ['timestamp', 'timestamp'], ['img_base64', 'img_base64'], ['content_id', 'content_id'], ['selected', 'selected'],
    ['sibling_of', 'sibling_of'], ['type', 'type'], ['settings', 'settings'],
  ],
  audios: [
    ['timestamp', 'timestamp'], ['data', 'data'], ['content_id', 'content_id'], ['selected', 'selected'],
    ['sibling_of', 'sibling_of'], ['type', 'type'], ['settings', 'settings'],
  ],
};

const storedRecords: Record<string, object[]> = {
  notebooks: [notebookRecord('b1', { name: 'Stored', timestamp: 10, selected_register: '3' })],
  notes: [
    noteRecord('n1', { notebook_id: 'b1', showChildren: true, sync_revision: 9 }),
    noteRecord('n2', { notebook_id: 'b1', status: 'deleted', timestamp_deleted: 20, sibling_of: 'n1' }),
  ],
  contents: [contentRecord('c1', { note_id: 'n1', type: 'img' })],
  contents_data: [contentDataRecord('d1', { content_id: 'c1', data: '<p>kept</p>' })],
  images: [imageRecord('i1', { content_id: 'c1', img_base64: new Uint8Array([1, 2, 3]).buffer })],
  audios: [{ id: 'a1', data: 'never read' }],
};

function request<T>(req: IDBRequest<T>): Promise<T> {
  return new Promise((resolve, reject) => {
    req.onsuccess = () => resolve(req.result);
    req.onerror = () => reject(req.error);
  });
}

/** Creates the version-37 database with raw IndexedDB calls, as it lies on disk, with records. */
async function createStoredDatabase(factory: IDBFactory): Promise<void> {
  const open = factory.open('TarnwicksDBcloud', 370);
  open.onupgradeneeded = () => {
    for (const [table, indexes] of Object.entries(storedLayout)) {
      const store = open.result.createObjectStore(table, { keyPath: 'id' });
      for (const [name, keyPath] of indexes) store.createIndex(name, keyPath, { unique: false, multiEntry: false });
      for (const record of storedRecords[table] ?? []) store.add(record);
    }
  };
  const db = await request(open);
  db.close();
}

/** Reads stores and indexes back with raw IndexedDB, in the shape of `storedLayout`. */
async function readLayout(factory: IDBFactory): Promise<{ version: number; layout: typeof storedLayout }> {
  const db = await request(factory.open('TarnwicksDBcloud'));
  const layout: typeof storedLayout = {};
  const transaction = db.transaction([...db.objectStoreNames], 'readonly');
  for (const table of db.objectStoreNames) {
    const store = transaction.objectStore(table);
    expect([table, store.keyPath, store.autoIncrement]).toEqual([table, 'id', false]);
    layout[table] = [...store.indexNames].map((name) => {
      const index = store.index(name);
      expect([name, index.unique, index.multiEntry]).toEqual([name, false, false]);
      return [name, index.keyPath] as [string, string | string[]];
    });
  }
  const version = db.version;
  db.close();
  return { version, layout };
}

function sortedLayout(layout: typeof storedLayout): typeof storedLayout {
  return Object.fromEntries(
    Object.entries(layout)
      .sort(([a], [b]) => a.localeCompare(b))
      .map(([table, indexes]) => [table, [...indexes].sort(([a], [b]) => a.localeCompare(b))]),
  );
}

describe('the stored database', () => {
  beforeEach(() => {
    vi.spyOn(console, 'warn');
    vi.spyOn(console, 'log').mockImplementation(() => {});
  });
  afterEach(() => {
    closeDatabase();
    vi.restoreAllMocks();
  });

  it('is created by our schema exactly in the version-37 layout', async () => {
    const factory = new IDBFactory();
    const db = await openDatabase({ indexedDB: factory, IDBKeyRange });
    expect(db.verno).toBe(37);
    closeDatabase();
    const { version, layout } = await readLayout(factory);
    expect(version).toBe(370);
    expect(sortedLayout(layout)).toEqual(sortedLayout(storedLayout));
  });

  it('opens unchanged when another device stored it at version 37, with its records intact', async () => {
    const factory = new IDBFactory();
    await createStoredDatabase(factory);

    const db = await openDatabase({ indexedDB: factory, IDBKeyRange });
    expect(db.verno).toBe(37);
    expect(console.warn).not.toHaveBeenCalled(); // Dexie warns when it has to patch the schema
    expect(await getNotebookList()).toEqual(storedRecords.notebooks);
    expect(await getAllNotesFromNotebook('b1')).toEqual(storedRecords.notes);
    expect(await getContentArrayFromNote('n1')).toEqual(storedRecords.contents);
    expect(await getContentData('c1', '')).toEqual(storedRecords.contents_data![0]);
    const [image] = await getImagesByContentID('c1');
    expect(new Uint8Array(image!.img_base64)).toEqual(new Uint8Array([1, 2, 3]));
    expect(await db.audios.toArray()).toEqual(storedRecords.audios);
    closeDatabase();

    const { version, layout } = await readLayout(factory);
    expect(version).toBe(370);
    expect(sortedLayout(layout)).toEqual(sortedLayout(storedLayout));
  });
});
