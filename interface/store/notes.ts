// Table functions of `notes`. Each is one store operation; a field-setting function takes a field name
// that may be a dotted path into an object-valued field ("settings.bold").
import Dexie from 'dexie';
import { getDatabase } from './database.ts';
import { updateField } from './field-update.ts';
import type { NoteRecord } from './records.ts';
import { isEmptyLink, required } from './results.ts';

/** Adds a complete note record; gives its key. Rejects with the store's error (e.g. the id exists). */
export async function addNote(note: NoteRecord): Promise<string> {
  const key = required('addNote', await getDatabase().notes.add(note));
  console.log('---- note added:', note.name);
  return key;
}

/** The note with this id; rejects with `getNote returned "undefined"` when there is none. */
export async function getNote(id: string): Promise<NoteRecord> {
  return required('getNote', await getDatabase().notes.get(id));
}

/** The note with this id, or undefined: for live queries on a record that may be deleted meanwhile. */
export async function findNote(id: string): Promise<NoteRecord | undefined> {
  return getDatabase().notes.get(id);
}

/**
 * Sets one field (or a dotted path into an object field) of the note with this id; gives the number
 * of records changed, 0 when there is no such note (no error). Rejects when the path runs through a
 * member that is not an object (e.g. "settings.bold" on a note whose `settings` is a text); the record
 * then stays as it was.
 */
export async function modifyNote(id: string, field: string, value: unknown): Promise<number> {
  return updateField(getDatabase().notes, id, field, value, 'modifyNote');
}

/**
 * The notes of one notebook with one status ("" for the live tree, "deleted" for the recycle bin),
 * in ascending `id` order. Notes whose `notebook_id` or `status` is no valid index key (missing,
 * boolean) are not in the index and never listed.
 */
export async function getNotesFromNotebook(notebookId: string, status: string): Promise<NoteRecord[]> {
  return getDatabase().notes.where('[notebook_id+status]').equals([notebookId, status]).toArray();
}

/**
 * All notes of one notebook whatever their status, ordered by `status`, then `id`: live notes ("")
 * before notes in the bin ("deleted"). Notes whose `status` is no valid key are not listed.
 */
export async function getAllNotesFromNotebook(notebookId: string): Promise<NoteRecord[]> {
  return getDatabase()
    .notes.where('[notebook_id+status]')
    .between([notebookId, Dexie.minKey], [notebookId, Dexie.maxKey], true, true)
    .toArray();
}

/**
 * The first note of the notebook, in the order of `getAllNotesFromNotebook`, whose `child_of` and
 * `sibling_of` are both empty (the empty text; a missing or null link counts as empty, a number or
 * other value does not); undefined when there is none. A note in the bin can be the result when no
 * live note qualifies.
 */
export async function getRootNoteFromNotebook(notebookId: string): Promise<NoteRecord | undefined> {
  const notes = await getAllNotesFromNotebook(notebookId);
  return notes.find((note) => isEmptyLink(note.child_of) && isEmptyLink(note.sibling_of));
}

/** Deletes the note with this id (nothing else); no error when there is none. */
export async function deleteNote(id: string): Promise<void> {
  await getDatabase().notes.delete(id);
}

/**
 * The notes whose `timestamp_deleted` is a number below `bound` (ms), in all notebooks, ordered by
 * `timestamp_deleted`. A missing, empty-text or otherwise non-numeric `timestamp_deleted` never matches.
 */
export async function getNotesDeletedBeforeXdays(bound: number): Promise<NoteRecord[]> {
  return getDatabase().notes.where('timestamp_deleted').below(bound).toArray();
}
