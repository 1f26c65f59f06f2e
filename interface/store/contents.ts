// Table functions of `contents`.
import Dexie from 'dexie';
import { getDatabase } from './database.ts';
import { updateField } from './field-update.ts';
import type { ContentRecord } from './records.ts';
import { required } from './results.ts';

/** Adds a complete content record; gives its key. Rejects with the store's error. */
export async function addContent(content: ContentRecord): Promise<string> {
  const key = required('addContent', await getDatabase().contents.add(content));
  console.log('---- content added:', key);
  return key;
}

/** The content with this id; rejects with `getContent returned "undefined"` when there is none. */
export async function getContent(id: string): Promise<ContentRecord> {
  return required('getContent', await getDatabase().contents.get(id));
}

/**
 * The contents of one note whose `status` is empty, ordered by `type`, then `id`; with `type`, only
 * those of that type, by `id`. An empty list when the note has none. Contents whose `type` or `status`
 * is no valid key (missing, boolean) are not in the index and never listed; a numeric `type` is listed
 * before all text types.
 */
export async function getContentArrayFromNote(noteId: string, type?: string): Promise<ContentRecord[]> {
  const index = getDatabase().contents.where('[note_id+status+type]');
  const query =
    type === undefined
      ? index.between([noteId, '', Dexie.minKey], [noteId, '', Dexie.maxKey], true, true)
      : index.equals([noteId, '', type]);
  return required('getContentArrayFromNote', await query.toArray());
}

/** Above this many notes one read of the whole table beats one index read per note. */
const perNoteReadsUpTo = 100;

/**
 * The live contents of type `type` of every note in `noteIds`, ordered by note id, then content id; an
 * empty list for no notes. A few notes are read through the index one by one; many notes (a whole
 * notebook for the study list) in one read of the table, since thousands of index requests cost more.
 */
export async function getContentsOfTypeFromNotes(noteIds: readonly string[], type: string): Promise<ContentRecord[]> {
  if (noteIds.length === 0) return [];
  const db = getDatabase();
  if (noteIds.length <= perNoteReadsUpTo) {
    const keys = noteIds.map((id) => [id, '', type]);
    return required('getContentsOfTypeFromNotes', await db.contents.where('[note_id+status+type]').anyOf(keys).toArray());
  }
  const wanted = new Set(noteIds);
  const all = required('getContentsOfTypeFromNotes', await db.contents.toArray());
  return all
    .filter((content) => content.type === type && content.status === '' && wanted.has(content.note_id))
    .sort((a, b) => (a.note_id < b.note_id ? -1 : a.note_id > b.note_id ? 1 : a.id < b.id ? -1 : a.id > b.id ? 1 : 0));
}

/** Deletes the content record with this id (not its payloads or pictures); no error when there is none. */
export async function deleteContent(id: string): Promise<void> {
  await getDatabase().contents.delete(id);
}

/**
 * Sets one field or a dotted path ("data.register", "data.q_img") of the content with this id; only
 * that member changes. Gives the number changed, 0 when there is none (no error). Rejects, changing
 * nothing, when the path runs through a member that is not an object (a text `data`).
 */
export async function modifyContent(id: string, field: string, value: unknown): Promise<number> {
  return updateField(getDatabase().contents, id, field, value, 'modifyContent');
}
