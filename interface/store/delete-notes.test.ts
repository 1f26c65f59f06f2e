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
