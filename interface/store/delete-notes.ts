// Deleting notes outright with everything they own: their contents, the contents' payloads and, for
// picture-holding types, their pictures. Used by deleting a notebook and by the recycle bin. Sub-notes
// are not followed: the caller passes every note to delete.
import { deleteContent, getContentArrayFromNote } from './contents.ts';
import { getDatabase } from './database.ts';
import { deleteContent_data } from './contents-data.ts';
import { deleteAllImagesFromContent } from './images.ts';
import { deleteNote } from './notes.ts';
import type { ContentRecord } from './records.ts';

/** Content types whose items own records in `images`. */
const typesWithPictures = new Set<unknown>(['img', 'flashcard']);

async function deleteContentWithAllItOwns(content: ContentRecord): Promise<void> {
  // Each step logs its own failure and the next one runs all the same.
  try {
    await deleteContent(content.id);
  } catch (error) {
    console.error('deleteContentError: ', error);
  }
  if (typesWithPictures.has(content.type)) {
    try {
      await deleteAllImagesFromContent(content.id);
    } catch (error) {
      console.error('deleteAllImagesError: ', error);
    }
  }
  try {
    await deleteContent_data(content.id);
  } catch (error) {
    console.error('deleteContentDataError: ', error);
  }
}

async function deleteNoteWithAllItOwns(noteId: string): Promise<void> {
  // A note that could not be deleted keeps its contents: nothing it shows is taken from it.
  await deleteNote(noteId);
  let contents: ContentRecord[];
  try {
    contents = await getContentArrayFromNote(noteId);
  } catch (error) {
    console.error('deleteNotesAndContents: reading the contents of', noteId, 'failed:', error);
    return;
  }
  await Promise.all(contents.map(deleteContentWithAllItOwns));
}

/** Notes deleted in one transaction: a bin of thousands of notes takes a handful instead of one per record. */
const notesPerTransaction = 100;

/**
 * Deletes each note of `noteIds` and everything it owns, the notes independently of one another, in
 * read-write transactions of up to 100 notes. Resolves when every step for every note has finished.
 * Failures of reading a note's contents and of the per-content steps are logged ("deleteContentError: ",
 * "deleteAllImagesError: ", "deleteContentDataError: ") and do not stop the rest. A note record that
 * cannot be deleted is left with its contents (so is every note of a transaction that fails as a
 * whole), and once all other notes are done the call rejects with the first such error.
 */
export async function deleteNotesAndContents(noteIds: readonly string[]): Promise<void> {
  const failures: unknown[] = [];
  for (let start = 0; start < noteIds.length; start += notesPerTransaction) {
    const batch = noteIds.slice(start, start + notesPerTransaction);
    try {
      const outcomes = await getDatabase().transaction('rw', ['notes', 'contents', 'contents_data', 'images'], () =>
        Promise.allSettled(batch.map(deleteNoteWithAllItOwns)),
      );
      for (const outcome of outcomes) if (outcome.status === 'rejected') failures.push(outcome.reason);
    } catch (error) {
      failures.push(error);
    }
  }
  if (failures.length > 0) throw failures[0];
}
