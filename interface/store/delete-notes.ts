// Deleting notes outright with everything they own: their contents, the contents' payloads and, for
// picture-holding types, their pictures. Used by deleting a notebook and by the recycle bin. Sub-notes
// are not followed: the caller passes every note to delete.
//
// A bin can hold thousands of notes, and every request to the store costs about as much as the work
// it asks for, so the work goes in few requests, all in one read-write transaction: what the notes own
// is found by one pass over a table or an index where that is cheaper than one read per owner, and
// the records go by key ranges (the stretches of the table's key order holding only records to delete)
// instead of key by key. A bulk delete that fails is done again one owner at a time, so a failure takes
// out no more than deleting record by record would, and is logged under the same texts.
import Dexie, { type Table } from 'dexie';
import { getDatabase } from './database.ts';
import type { ContentRecord } from './records.ts';
import { isIndexKey } from './results.ts';

/** Content types whose items own records in `images`. */
const typesWithPictures = new Set<unknown>(['img', 'flashcard']);

/** Below this many records to find or delete, one request per record is cheapest. */
const fewRecords = 64;
/** A pass over all of a table's keys pays off when at least one in this many is deleted. */
const rangeShare = 8;

/** The keys of the records a group (a note's contents, a content's payloads or pictures) consists of. */
interface KeyGroup {
  owner: string;
  keys: string[];
}

/**
 * Deletes `keys` from `table`: key by key, or for many keys by the ranges of the table's key order
 * that hold only keys to delete. Keys not in the table are passed over.
 */
async function deleteKeys(table: Table<unknown, string>, keys: readonly string[]): Promise<void> {
  if (keys.length < fewRecords || keys.length * rangeShare < (await table.count())) {
    await table.bulkDelete([...keys]);
    return;
  }
  const wanted = new Set(keys);
  const runs: [string, string][] = [];
  let run: [string, string] | undefined;
  for (const key of (await table.toCollection().primaryKeys()) as string[]) {
    if (!wanted.has(key)) run = undefined;
    else if (run) run[1] = key;
    else runs.push((run = [key, key]));
  }
  await Promise.all(runs.map(([from, to]) => table.where(':id').between(from, to, true, true).delete()));
}

/**
 * Deletes the keys of every group in one go; when that fails, group by group, logging each group that
 * fails with `failureText`. Gives the owners whose records are gone.
 */
async function deleteGroups(table: Table<unknown, string>, groups: readonly KeyGroup[], failureText: string): Promise<Set<string>> {
  try {
    await deleteKeys(table, groups.flatMap((group) => group.keys));
    return new Set(groups.map((group) => group.owner));
  } catch {
    const outcomes = await Promise.allSettled(groups.map((group) => table.bulkDelete(group.keys)));
    const done = new Set<string>();
    outcomes.forEach((outcome, index) => {
      if (outcome.status === 'fulfilled') done.add(groups[index]!.owner);
      else console.error(failureText, outcome.reason);
    });
    return done;
  }
}

/**
 * The primary keys of the records of each of `owners` in `table`, found through `index`, whose key is
 * the owner's id or begins with it. Many owners are found in one pass over the index's keys, a few by
 * one read each; an owner whose read fails is logged with `failureText` and left out.
 */
async function keysByOwner(table: Table<unknown, string>, index: string, owners: readonly string[], failureText: string): Promise<KeyGroup[]> {
  const found = new Map<string, string[]>(owners.map((owner) => [owner, []]));
  if (owners.length >= fewRecords && owners.length * rangeShare >= (await table.count())) {
    await table.orderBy(index).eachKey((key, cursor) => {
      const owner = Array.isArray(key) ? key[0] : key;
      found.get(owner as string)?.push(cursor.primaryKey as string);
    });
    return owners.map((owner) => ({ owner, keys: found.get(owner)! }));
  }
  const compound = index.startsWith('[');
  const outcomes = await Promise.allSettled(
    owners.map((owner) =>
      compound
        ? table.where(index).between([owner, Dexie.minKey], [owner, Dexie.maxKey], true, true).primaryKeys()
        : table.where(index).equals(owner).primaryKeys(),
    ),
  );
  const groups: KeyGroup[] = [];
  outcomes.forEach((outcome, at) => {
    if (outcome.status === 'fulfilled') groups.push({ owner: owners[at]!, keys: outcome.value as string[] });
    else console.error(failureText, outcome.reason);
  });
  return groups;
}

/**
 * The live contents of each note of `noteIds`, as `getContentArrayFromNote` lists them (the contents
 * in the index with `status` empty): for many notes from one read of the table.
 */
async function liveContentsOf(noteIds: readonly string[]): Promise<Map<string, ContentRecord[]>> {
  const db = getDatabase();
  const contentsOf = new Map<string, ContentRecord[]>();
  if (noteIds.length >= fewRecords && noteIds.length * rangeShare >= (await db.contents.count())) {
    const wanted = new Set(noteIds);
    for (const id of noteIds) contentsOf.set(id, []);
    for (const content of await db.contents.toArray()) {
      if (content.status !== '' || !isIndexKey(content.type) || !wanted.has(content.note_id)) continue;
      contentsOf.get(content.note_id)!.push(content);
    }
    return contentsOf;
  }
  const between = (id: string) => db.contents.where('[note_id+status+type]').between([id, '', Dexie.minKey], [id, '', Dexie.maxKey], true, true);
  await Promise.all(
    noteIds.map(async (noteId) => {
      try {
        contentsOf.set(noteId, await between(noteId).toArray());
      } catch (error) {
        console.error('deleteNotesAndContents: reading the contents of', noteId, 'failed:', error);
      }
    }),
  );
  return contentsOf;
}

/** Everything, inside the transaction. Gives the errors of the notes whose records could not be deleted. */
async function deleteAll(noteIds: readonly string[]): Promise<unknown[]> {
  const db = getDatabase();
  const contentsOf = await liveContentsOf(noteIds);

  // A note that could not be deleted keeps its contents: nothing it shows is taken from it.
  const failures: unknown[] = [];
  const deletedNotes = new Set<string>();
  try {
    await deleteKeys(db.notes, noteIds);
    for (const id of noteIds) deletedNotes.add(id);
  } catch {
    const outcomes = await Promise.allSettled(noteIds.map((id) => db.notes.delete(id)));
    outcomes.forEach((outcome, index) => {
      if (outcome.status === 'fulfilled') deletedNotes.add(noteIds[index]!);
      else failures.push(outcome.reason);
    });
  }

  const contents = [...new Set(noteIds)].filter((id) => deletedNotes.has(id)).flatMap((id) => contentsOf.get(id) ?? []);
  const contentIds = contents.map((content) => content.id);
  const pictureOwners = contents.filter((content) => typesWithPictures.has(content.type)).map((content) => content.id);
  // Each kind of record of a content is deleted whether or not another kind could be.
  const [payloads, pictures] = await Promise.all([
    keysByOwner(db.contents_data, '[content_id+type]', contentIds, 'deleteContentDataError: '),
    keysByOwner(db.images, 'content_id', pictureOwners, 'deleteAllImagesError: '),
  ]);
  await Promise.all([
    deleteGroups(db.contents, contentIds.map((id) => ({ owner: id, keys: [id] })), 'deleteContentError: '),
    deleteGroups(db.images, pictures, 'deleteAllImagesError: '),
    deleteGroups(db.contents_data, payloads, 'deleteContentDataError: '),
  ]);
  return failures;
}

/**
 * Deletes each note of `noteIds` and everything it owns, the notes independently of one another, in one
 * read-write transaction. Resolves when every step for every note has finished. Failures of reading a
 * note's contents and of deleting a content, its pictures or its payloads are logged
 * ("deleteContentError: ", "deleteAllImagesError: ", "deleteContentDataError: ") and do not stop the
 * rest. A note record that cannot be deleted is left with its contents (so is every note when the
 * transaction fails as a whole), and once all other notes are done the call rejects with the first
 * such error.
 */
export async function deleteNotesAndContents(noteIds: readonly string[]): Promise<void> {
  if (noteIds.length === 0) return;
  let failures: unknown[];
  try {
    failures = await getDatabase().transaction('rw', ['notes', 'contents', 'contents_data', 'images'], () => deleteAll(noteIds));
  } catch (error) {
    failures = [error];
  }
  if (failures.length > 0) throw failures[0];
}
