// The client's record of local changes on a real Dexie database (fake-indexeddb stands in for the web
// view's IndexedDB): what the table functions queue, how changes of one record fold together, and how
// queued changes are laid over records pulled from the service.
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import {
  addImage,
  addNote,
  closeDatabase,
  deleteAllImagesFromContent,
  deleteNote,
  getDatabase,
  modifyContent_data_timestamp,
  addContent_data,
  modifyNote,
} from '../store';
import { openFreshDatabase } from '../store/testing/fresh-database';
import { contentDataRecord, imageRecord, noteRecord } from '../store/testing/records';
import { mergeFields, rebaseOnPulled, type QueuedChange } from './change-queue';
import { createCloudClient } from './cloud-client';
import { decodeReceivedRecord, encodeRecord } from './record-codec';

function queued(): Promise<QueuedChange[]> {
  return getDatabase().table('_syncQueue').orderBy('seq').toArray();
}

beforeEach(async () => {
  vi.spyOn(console, 'log').mockImplementation(() => {});
  const client = createCloudClient();
  // No service: the client records changes but never signs in or synchronises.
  client.configure({ databaseUrl: null, customLoginGui: true, requireAuth: true });
  await openFreshDatabase([(db) => client.attachTo(db)]);
  await client.ready();
});

afterEach(() => {
  closeDatabase();
  vi.restoreAllMocks();
});

describe('recording local writes', () => {
  it('keeps the program tables as they were and adds the queue next to them', async () => {
    const db = getDatabase();
    expect(db.verno).toBe(37.1);
    expect(db.tables.map((table) => table.name).sort()).toEqual(
      ['_syncMeta', '_syncQueue', 'audios', 'contents', 'contents_data', 'images', 'notebooks', 'notes'].sort(),
    );
  });

  it('queues an added record as one put and folds later edits of the unsent record into it', async () => {
    await addNote(noteRecord('n1', { name: 'first' }));
    await modifyNote('n1', 'name', 'renamed');
    await modifyNote('n1', 'settings.bold', true);
    const changes = await queued();
    expect(changes).toHaveLength(1);
    expect(changes[0]).toMatchObject({ op: 'put', table: 'notes', id: 'n1', base_revision: 0 });
    expect(changes[0]!.record).toMatchObject({ name: 'renamed', settings: { bold: true, color: 'none' } });
  });

  it('queues field-path updates of a pulled record, merged into one update', async () => {
    // A record as a pull writes it: not recorded, carrying the revision it came with.
    const db = getDatabase();
    await db.transaction('rw', db.notes, db.table('_syncQueue'), async () => {
      await db.notes.put({ ...noteRecord('n2'), syncRevision: 7 } as never);
    });
    await db.table('_syncQueue').clear();
    await modifyNote('n2', 'settings.color', 'red');
    await modifyNote('n2', 'name', 'new name');
    await modifyNote('n2', 'settings', { bold: true, strike: false, color: 'blue', font_color: 'none' });
    await modifyNote('n2', 'settings.strike', true);
    const changes = await queued();
    expect(changes).toHaveLength(1);
    expect(changes[0]).toMatchObject({ op: 'update', base_revision: 7 });
    expect(changes[0]!.fields).toEqual({
      name: 'new name',
      settings: { bold: true, strike: true, color: 'blue', font_color: 'none' },
    });
  });

  it('queues deletes, also of records found through an index, with the base of each record', async () => {
    await addImage(imageRecord('i1', { content_id: 'c1', img_base64: new Uint8Array([1, 2, 3]).buffer }));
    await addImage(imageRecord('i2', { content_id: 'c1' }));
    await addNote(noteRecord('n3'));
    await deleteAllImagesFromContent('c1');
    await deleteNote('n3');
    await deleteNote('missing');
    const changes = await queued();
    expect(changes.map((change) => [change.op, change.table, change.id])).toEqual([
      ['delete', 'images', 'i1'],
      ['delete', 'images', 'i2'],
      ['delete', 'notes', 'n3'],
    ]);
  });

  it('folds editor saves into the unsent change under a new change id', async () => {
    await addContent_data(contentDataRecord('d1', { data: '<p>a</p>' }));
    const [first] = await queued();
    // A new id: an earlier push of the first change may have been applied without its answer arriving.
    await modifyContent_data_timestamp('d1', '<p>b</p>');
    await modifyContent_data_timestamp('d1', '<p>c</p>');
    const changes = await queued();
    expect(changes).toHaveLength(1);
    expect(changes[0]!.seq).toBe(first!.seq);
    expect(changes[0]!.change_id).not.toBe(first!.change_id);
    expect(changes[0]!.record).toMatchObject({ data: '<p>c</p>' });
  });

  it('stamps owner and realmId only while someone is signed in', async () => {
    await addNote(noteRecord('n4'));
    expect(await getDatabase().notes.get('n4')).not.toHaveProperty('owner');
  });
});

describe('rebasing queued changes over a pulled record', () => {
  const pulled = { id: 'n', name: 'theirs', settings: { bold: true, color: 'red' }, status: '' };
  const change = (fields: Partial<QueuedChange>): QueuedChange => ({
    change_id: 'c',
    op: 'update',
    table: 'notes',
    id: 'n',
    base_revision: 1,
    at: 1,
    ...fields,
  });

  it.each([
    ['no queued change', [], pulled],
    ['a field update keeps the other fields of the pull', [change({ fields: { name: 'mine' } })], { ...pulled, name: 'mine' }],
    [
      'a member update keeps the sibling members of the pull',
      [change({ fields: { 'settings.color': 'blue' } })],
      { ...pulled, settings: { bold: true, color: 'blue' } },
    ],
    [
      'a put lays its fields over the pull, keeping fields it lacks',
      [change({ op: 'put', record: { id: 'n', name: 'mine', status: 'deleted' } })],
      { ...pulled, name: 'mine', status: 'deleted' },
    ],
    ['a queued delete keeps the record deleted', [change({ op: 'delete' })], undefined],
    [
      'a put after a delete brings it back',
      [change({ op: 'delete' }), change({ op: 'put', record: { id: 'n', name: 'again' } })],
      { id: 'n', name: 'again' },
    ],
  ])('%s', (_case, changes, expected) => {
    expect(rebaseOnPulled(pulled, changes)).toEqual(expected);
  });

  it.each([
    ['different fields', { a: 1 }, { b: 2 }, { a: 1, b: 2 }],
    ['the same field', { a: 1 }, { a: 2 }, { a: 2 }],
    ['a member after its object', { s: { x: 1, y: 1 } }, { 's.y': 2 }, { s: { x: 1, y: 2 } }],
    ['an object after its member', { 's.y': 2 }, { s: { x: 3 } }, { s: { x: 3 } }],
  ])('merging field maps: %s', (_case, earlier, later, expected) => {
    expect(mergeFields(earlier, later)).toEqual(expected);
  });
});

describe('records on the wire', () => {
  it('sends picture bytes as base64 and stores them as bytes again', () => {
    const bytes = new Uint8Array([0xff, 0xd8, 0xff, 0x00, 0x10]);
    const wire = JSON.parse(JSON.stringify(encodeRecord({ id: 'i', img_base64: bytes.buffer, syncRevision: 4 })));
    expect(wire).toEqual({ id: 'i', img_base64: { $bytes: '/9j/ABA=' } });
    const stored = decodeReceivedRecord('images', 'i', wire);
    expect(new Uint8Array(stored.img_base64 as ArrayBuffer)).toEqual(bytes);
  });

  it.each([
    ['a record that is no object', 'notes', 'x', 'the record is not an object'],
    ['a name that is a number', 'notes', { name: 5 }, 'field "name" is number, expected text'],
    ['settings that are a text', 'notes', { settings: 'bold' }, 'field "settings" is text'],
    ['picture bytes that are a text', 'images', { img_base64: 'abc' }, 'field "img_base64" is text, expected bytes'],
    ['malformed base64', 'images', { img_base64: { $bytes: '***' } }, 'invalid base64'],
    ['a bytes object with more members', 'images', { img_base64: { $bytes: 'AA==', x: 1 } }, 'malformed bytes'],
    ['another id', 'notebooks', { id: 'other' }, 'holds another id'],
  ] as const)('refuses %s', (_case, table, record, reason) => {
    expect(() => decodeReceivedRecord(table, 'r1', record)).toThrow(reason);
  });

  it('accepts what another device may add: unknown fields and flash-card data objects', () => {
    const record = decodeReceivedRecord('contents', 'c', { data: { register: '3' }, extra: [1] });
    expect(record).toEqual({ id: 'c', data: { register: '3' }, extra: [1] });
  });
});
