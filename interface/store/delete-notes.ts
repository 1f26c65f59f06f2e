// Deleting notes outright with everything they own: their contents, the contents' payloads and, for
// picture-holding types, their pictures. Used by deleting a notebook and by the recycle bin. Sub-notes
// are not followed: the caller passes every note to delete.
//
// A bin can hold thousands of notes, so the work goes by key, in bulk: a read-write transaction per
// batch of notes reads what they own and deletes each table's keys in one request, and the page gets a
// turn between batches. A bulk delete that fails is done again one owner at a time, so a failure takes
// out no more than deleting record by record would, and is logged under the same texts.
import Dexie, { type Table } from 'dexie';
import { getContentArrayFromNote } from './contents.ts';
import { getDatabase } from './database.ts';
import type { ContentRecord } from './records.ts';

/** Content types whose items own records in `images`. */
const typesWithPictures = new Set<unknown>(['img', 'flashcard']);

/** Notes deleted in one transaction: few commits for a large bin, short turns of script between them. */
const notesPerTransaction = 250;

/** The keys of the records a group (a note's contents, a content's payloads or pictures) consists of. */
interface KeyGroup {
  owner: string;
  keys: string[];
}

/**
 * Deletes the keys of every group in one request; when that fails, group by group, logging each
 * group that fails with `failureText`. Gives the owners whose records are gone.
 */
async function deleteGroups(table: Table<unknown, string>, groups: readonly KeyGroup[], failureText?: string): Promise<Set<string>> {
  const all = groups.flatMap((group) => group.keys);
  if (all.length === 0) return new Set(groups.map((group) => group.owner));
  try {
    await table.bulkDelete(all);
    return new Set(groups.map((group) => group.owner));
  } catch {
    const outcomes = await Promise.allSettled(groups.map((group) => table.bulkDelete(group.keys)));
    const done = new Set<string>();
    outcomes.forEach((outcome, index) => {
      if (outcome.status === 'fulfilled') done.add(groups[index]!.owner);
      else if (failureText !== undefined) console.error(failureText, outcome.reason);
    });
    return done;
  }
}

/** The primary keys of each of `owners` read by `read`; an owner whose read fails is logged and left out. */
async function readKeys(
  owners: readonly string[],
  read: (owner: string) => Promise<unknown[]>,
  failureText: string,
): Promise<KeyGroup[]> {
  const outcomes = await Promise.allSettled(owners.map(read));
  const groups: KeyGroup[] = [];
  outcomes.forEach((outcome, index) => {
    if (outcome.status === 'fulfilled') groups.push({ owner: owners[index]!, keys: outcome.value as string[] });
    else console.error(failureText, outcome.reason);
  });
  return groups;
}

/** One batch, inside its transaction. Gives the errors of the notes whose records could not be deleted. */
async function deleteBatch(noteIds: readonly string[]): Promise<unknown[]> {
  const db = getDatabase();
  const contentsOf = new Map<string, ContentRecord[]>();
  await Promise.all(
    noteIds.map(async (noteId) => {
      try {
        contentsOf.set(noteId, await getContentArrayFromNote(noteId));
      } catch (error) {
        console.error('deleteNotesAndContents: reading the contents of', noteId, 'failed:', error);
      }
    }),
  );

  // A note that could not be deleted keeps its contents: nothing it shows is taken from it.
  const failures: unknown[] = [];
  const deletedNotes = new Set<string>();
  try {
    await db.notes.bulkDelete([...noteIds]);
    for (const id of noteIds) deletedNotes.add(id);
  } catch {
    const outcomes = await Promise.allSettled(noteIds.map((id) => db.notes.delete(id)));
    outcomes.forEach((outcome, index) => {
      if (outcome.status === 'fulfilled') deletedNotes.add(noteIds[index]!);
      else failures.push(outcome.reason);
    });
  }

  const contents = noteIds.filter((id) => deletedNotes.has(id)).flatMap((id) => contentsOf.get(id) ?? []);
  const contentIds = contents.map((content) => content.id);
  const pictureOwners = contents.filter((content) => typesWithPictures.has(content.type)).map((content) => content.id);
  // Each kind of record of a content is deleted whether or not another kind could be.
  const [payloads, pictures] = await Promise.all([
    readKeys(
      contentIds,
      (id) => db.contents_data.where('[content_id+type]').between([id, Dexie.minKey], [id, Dexie.maxKey], true, true).primaryKeys(),
      'deleteContentDataError: ',
    ),
    readKeys(pictureOwners, (id) => db.images.where('content_id').equals(id).primaryKeys(), 'deleteAllImagesError: '),
  ]);
  await Promise.all([
    deleteGroups(db.contents, contentIds.map((id) => ({ owner: id, keys: [id] })), 'deleteContentError: '),
    deleteGroups(db.images, pictures, 'deleteAllImagesError: '),
    deleteGroups(db.contents_data, payloads, 'deleteContentDataError: '),
  ]);
  return failures;
}

/**
 * Deletes each note of `noteIds` and everything it owns, the notes independently of one another, in
 * read-write transactions of up to 250 notes. Resolves when every step for every note has finished.
 * Failures of reading a note's contents and of deleting a content, its pictures or its payloads are
 * logged ("deleteContentError: ", "deleteAllImagesError: ", "deleteContentDataError: ") and do not
 * stop the rest. A note record that cannot be deleted is left with its contents (so is every note of a
 * transaction that fails as a whole), and once all other notes are done the call rejects with the
 * first such error.
 */
export async function deleteNotesAndContents(noteIds: readonly string[]): Promise<void> {
  const failures: unknown[] = [];
  for (let start = 0; start < noteIds.length; start += notesPerTransaction) {
    const batch = noteIds.slice(start, start + notesPerTransaction);
    try {
      failures.push(
        ...(await getDatabase().transaction('rw', ['notes', 'contents', 'contents_data', 'images'], () => deleteBatch(batch))),
      );
    } catch (error) {
      failures.push(error);
    }
    // The page paints between batches.
    if (start + notesPerTransaction < noteIds.length) await new Promise((resolve) => setTimeout(resolve, 0));
  }
  if (failures.length > 0) throw failures[0];
}
