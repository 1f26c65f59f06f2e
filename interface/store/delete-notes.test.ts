// Deleting notes with all they own, also when deleting pictures or a note record fails.
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import {
  addContent,
  addContent_data,
  addImage,
  addNote,
  closeDatabase,
  deleteNotesAndContents,
  getDatabase,
} from './index.ts';
import { createCloudClient } from '../sync/cloud-client.ts';
import type { QueuedChange } from '../sync/change-queue.ts';
import {
  deleteAllImagesFromContent,
  deleteContent,
  deleteContent_data,
  deleteNote,
  getContentArrayFromNote,
  type ContentDataRecord,
  type ContentRecord,
  type ImageRecord,
  type NoteRecord,
} from './index.ts';
import { failingDeletesOn, injectedFailure } from './testing/fault-injection.ts';
import { openFreshDatabase } from './testing/fresh-database.ts';
import { contentDataRecord, contentRecord, imageRecord, noteRecord } from './testing/records.ts';

const cardParts = ['q_text', 'q_code', 'q_img', 'q_sketch', 'a_text', 'a_code', 'a_img', 'a_sketch'];

/** Note `id` with a gallery (2 pictures), a flash card (8 parts, 2 pictures) and a rich text. */
async function addNoteWithContents(id: string): Promise<void> {
  await addNote(noteRecord(id));
  await addContent(contentRecord(`${id}-gallery`, { note_id: id, type: 'img' }));
  await addContent_data(contentDataRecord(`${id}-gallery-data`, { content_id: `${id}-gallery` }));
  await addImage(imageRecord(`${id}-picture-1`, { content_id: `${id}-gallery` }));
  await addImage(imageRecord(`${id}-picture-2`, { content_id: `${id}-gallery` }));
  await addContent(contentRecord(`${id}-card`, { note_id: id, type: 'flashcard' }));
  for (const part of cardParts) {
    await addContent_data(contentDataRecord(`${id}-card-${part}`, { content_id: `${id}-card`, type: part }));
  }
  await addImage(imageRecord(`${id}-card-q`, { content_id: `${id}-card`, type: 'q_img' }));
  await addImage(imageRecord(`${id}-card-a`, { content_id: `${id}-card`, type: 'a_img' }));
  await addContent(contentRecord(`${id}-text`, { note_id: id, type: 'text' }));
  await addContent_data(contentDataRecord(`${id}-text-data`, { content_id: `${id}-text` }));
}

/** The ids left in each table that belong to note `id` (all fixture ids start with it). */
async function remainingOf(id: string): Promise<Record<string, string[]>> {
  const db = getDatabase();
  const tables = { notes: db.notes, contents: db.contents, contents_data: db.contents_data, images: db.images };
  const remaining: Record<string, string[]> = {};
  for (const [name, table] of Object.entries(tables)) {
    const keys = (await table.toCollection().primaryKeys()) as string[];
    remaining[name] = keys.filter((key) => key.startsWith(id)).sort();
  }
  return remaining;
}

const nothing = { notes: [], contents: [], contents_data: [], images: [] };

describe('deleteNotesAndContents', () => {
  beforeEach(() => {
    vi.spyOn(console, 'log').mockImplementation(() => {});
    vi.spyOn(console, 'error').mockImplementation(() => {});
  });
  afterEach(() => {
    closeDatabase();
    vi.restoreAllMocks();
  });

  it('removes each note with its contents, payloads and pictures, and nothing else', async () => {
    await openFreshDatabase();
    await addNoteWithContents('a');
    await addNoteWithContents('b');
    await addNoteWithContents('keep');
    const kept = await remainingOf('keep');

    await deleteNotesAndContents(['a', 'b']);

    expect(await remainingOf('a')).toEqual(nothing);
    expect(await remainingOf('b')).toEqual(nothing);
    expect(await remainingOf('keep')).toEqual(kept);
    expect(console.error).not.toHaveBeenCalled();
  });

  it('still deletes contents and payloads when deleting the pictures fails', async () => {
    await openFreshDatabase([failingDeletesOn('images')]);
    await addNoteWithContents('a');

    await deleteNotesAndContents(['a']);

    expect(await remainingOf('a')).toEqual({
      ...nothing,
      images: ['a-card-a', 'a-card-q', 'a-picture-1', 'a-picture-2'],
    });
    const logged = vi.mocked(console.error).mock.calls;
    expect(logged).toHaveLength(2); // the gallery and the card
    for (const [prefix, error] of logged) {
      expect(prefix).toBe('deleteAllImagesError: ');
      expect(String(error)).toContain(injectedFailure);
    }
  });

  it('keeps the contents of a note it cannot delete, finishes the others, then rejects', async () => {
    await openFreshDatabase([failingDeletesOn('notes', ['a'])]);
    await addNoteWithContents('a');
    await addNoteWithContents('b');
    const before = await remainingOf('a');

    await expect(deleteNotesAndContents(['a', 'b'])).rejects.toThrow(injectedFailure);
    expect(await remainingOf('a')).toEqual(before);
    expect(await remainingOf('b')).toEqual(nothing);
  });
});

// The same large bin deleted twice on databases with the sync recorder attached: once through
// `deleteNotesAndContents`, once record by record through the single-record table functions. Both
// must leave the same records and queue the same deletions.
describe('deleteNotesAndContents on a large bin, against record-by-record deletion', () => {
  const binSize = 260; // enough for the deletes by key ranges
  const revision = 5;

  /** Stores the fixture as pulled from the service (each record at `revision`), then clears the queue. */
  async function seed(): Promise<string[]> {
    const db = getDatabase();
    const pulled = <T extends object>(record: T): T => ({ ...record, syncRevision: revision });
    const notes: NoteRecord[] = [];
    const contents: ContentRecord[] = [];
    const payloads: ContentDataRecord[] = [];
    const images: ImageRecord[] = [];
    for (let i = 0; i < binSize; i++) {
      const id = `n${String(i).padStart(4, '0')}`;
      notes.push(pulled(noteRecord(id, { status: 'deleted' })));
      if (i % 7 === 3) continue; // a note without contents
      const type = ['text', 'img', 'flashcard', 'code', 'sketch'][i % 5]!;
      contents.push(pulled(contentRecord(`${id}-c`, { note_id: id, type })));
      payloads.push(pulled(contentDataRecord(`${id}-c-d`, { content_id: `${id}-c`, type: type === 'flashcard' ? 'q_text' : '' })));
      // Pictures under a rich text are not its own: deleting record by record leaves them.
      images.push(pulled(imageRecord(`${id}-c-p`, { content_id: `${id}-c` })));
      if (i % 11 === 0) {
        // A content that is not live and a payload without a valid type: neither is reached through the indexes.
        contents.push(pulled(contentRecord(`${id}-gone`, { note_id: id, status: 'deleted' })));
        payloads.push(pulled(contentDataRecord(`${id}-c-untyped`, { content_id: `${id}-c`, type: true })));
      }
    }
    await db.transaction('rw', [db.notes, db.contents, db.contents_data, db.images], async () => {
      await db.notes.bulkPut(notes);
      await db.contents.bulkPut(contents);
      await db.contents_data.bulkPut(payloads);
      await db.images.bulkPut(images);
    });
    await db.table('_syncQueue').clear();
    // Unsent local edits of a few records fold into their deletion.
    await db.notes.update('n0001', { name: 'edited' });
    await db.contents_data.update('n0002-c-d', { data: '<p>edited</p>' });
    // Kept notes lie between binned ones in the table's key order.
    return notes.filter((_note, i) => i % 50 !== 7).map((note) => note.id);
  }

  async function deleteRecordByRecord(noteIds: readonly string[]): Promise<void> {
    for (const noteId of noteIds) {
      await deleteNote(noteId);
      for (const content of await getContentArrayFromNote(noteId)) {
        await deleteContent(content.id);
        if (content.type === 'img' || content.type === 'flashcard') await deleteAllImagesFromContent(content.id);
        await deleteContent_data(content.id);
      }
    }
  }

  async function outcome(remove: (noteIds: readonly string[]) => Promise<void>) {
    const client = createCloudClient();
    client.configure({ databaseUrl: null, customLoginGui: true, requireAuth: true });
    await openFreshDatabase([(db) => client.attachTo(db)]);
    await client.ready();
    await remove(await seed());
    const db = getDatabase();
    const left: Record<string, string[]> = {};
    for (const table of [db.notes, db.contents, db.contents_data, db.images]) {
      left[table.name] = ((await table.toCollection().primaryKeys()) as string[]).sort();
    }
    const queue = (await db.table('_syncQueue').orderBy('seq').toArray()) as QueuedChange[];
    closeDatabase();
    return {
      left,
      queue: queue.map(({ op, table, id, base_revision }) => `${op} ${table} ${id} ${base_revision}`).sort(),
    };
  }

  beforeEach(() => {
    vi.spyOn(console, 'log').mockImplementation(() => {});
  });
  afterEach(() => {
    closeDatabase();
    vi.restoreAllMocks();
  });

  it('leaves the same records and queues the same deletions, one per record', async () => {
    const expected = await outcome(deleteRecordByRecord);
    const actual = await outcome(deleteNotesAndContents);
    expect(actual).toEqual(expected);
    // The kept notes, the untouched pictures of rich texts and what the indexes do not reach remain.
    expect(actual.left.notes).toEqual(['n0007', 'n0057', 'n0107', 'n0157', 'n0207', 'n0257']);
    expect(actual.left.contents).toContain('n0000-gone');
    expect(actual.left.contents_data).toContain('n0000-c-untyped');
    expect(actual.left.images).toContain('n0000-c-p');
    expect(actual.left.images).not.toContain('n0001-c-p');
    expect(actual.queue).toContain(`delete notes n0001 ${revision}`);
    expect(actual.queue).toContain(`delete contents_data n0002-c-d ${revision}`);
    expect(actual.queue.every((entry) => entry.startsWith('delete '))).toBe(true);
    expect(new Set(actual.queue).size).toBe(actual.queue.length);
  });
});
