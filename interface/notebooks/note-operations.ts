// The store operations behind the note dialogs: adding a note at the end, below a note or as a first
// sub-note (each with the new note's first text item), renaming and styling a note, and moving a note
// with its sub-tree to the recycle bin. Each is a sequence of single-record writes, each waiting for
// the one before; the callers run them under the progress flag so that the tree is not ordered
// between them. A failed write rejects, and the writes made before it stay.
import {
  addContent,
  addContent_data,
  getStateMyId,
  makeId,
  modifyNote,
  modifyNotebook,
  type NoteRecord,
  type NoteSettings,
} from '../store';
import { addAsFirstChild, addBelow, appendItem, removeFromChain } from '../store/ordering';

/** The most characters a note name input takes. */
export const noteNameMaxLength = 40;

/** The record of a new note with the values at creation; no `showChildren`, so it starts collapsed. */
export function newNoteRecord(name: string, notebookId: string, childOf: string, siblingOf: string): NoteRecord {
  return {
    id: makeId(),
    name,
    timestamp: Date.now(),
    notebook_id: notebookId,
    child_of: childOf,
    sibling_of: siblingOf,
    status: '',
    selected: true,
    show_children: false,
    settings: { bold: false, strike: false, color: 'none', font_color: 'none' },
  };
}

/** Adds the first content item of a new note: an empty text item at the head of its list, with its payload. */
async function addFirstTextItem(noteId: string): Promise<void> {
  const timestamp = Date.now();
  const contentId = makeId();
  await addContent({
    id: contentId,
    timestamp,
    note_id: noteId,
    sibling_of: '',
    status: '',
    type: 'text',
    data: '',
    selected: false,
    show_content: true,
    files: [],
  });
  await addContent_data({ id: makeId(), content_id: contentId, type: '', timestamp, data: '', my_id: getStateMyId() });
}

/**
 * Adds a note named `name` (as typed) at the end of the list of `parentId` (empty: the top level) in
 * notebook `notebookId`, below `lastId` (the last note shown there, or empty), selects it and gives it
 * its first text item. Resolves with the new note's id.
 */
export async function addNote(name: string, notebookId: string, parentId: string, lastId: string): Promise<string> {
  const record = newNoteRecord(name, notebookId, parentId, lastId);
  await appendItem('notes', record, lastId);
  await modifyNotebook(notebookId, 'selected_note', record.id);
  await addFirstTextItem(record.id);
  return record.id;
}

/**
 * Adds a note directly below note `targetId`, whose parent is `targetParent` and below which
 * `belowTargetId` is shown (or empty): the new record, then the note below it relinked, then the
 * selection and the first text item. Resolves with the new note's id.
 */
export async function addNoteSibling(
  name: string,
  notebookId: string,
  targetParent: string,
  targetId: string,
  belowTargetId: string,
): Promise<string> {
  const record = newNoteRecord(name, notebookId, targetParent, targetId);
  await addBelow('notes', record, { targetId, targetParent, belowTargetId });
  await modifyNotebook(notebookId, 'selected_note', record.id);
  await addFirstTextItem(record.id);
  return record.id;
}

/**
 * Adds a note as the first sub-note of `parentId`, whose first shown sub-note is `firstChildId` (or
 * empty): the new record, then the former first sub-note relinked, the selection, the parent expanded
 * and the first text item. `_unused` keeps the argument order of the other adds. Resolves with the new
 * note's id.
 */
export async function addNoteChild(
  name: string,
  notebookId: string,
  parentId: string,
  _unused: string,
  firstChildId: string,
): Promise<string> {
  const record = newNoteRecord(name, notebookId, parentId, '');
  await addAsFirstChild(record, { parentId, firstChildId });
  await modifyNotebook(notebookId, 'selected_note', record.id);
  await modifyNote(parentId, 'showChildren', true);
  await addFirstTextItem(record.id);
  return record.id;
}

/** Writes `name` of note `id`. */
export async function renameNote(id: string, name: string): Promise<void> {
  await modifyNote(id, 'name', name);
}

/** Writes the whole style object of note `id`. */
export async function updateNoteSettings(id: string, settings: NoteSettings): Promise<void> {
  await modifyNote(id, 'settings', settings);
}

// The note chosen for the bin and its descendants, filled while the bin dialog shows them.
let notesToDelete: string[] = [];

/** Empties the list of notes to move to the bin. */
export function clearNotesToDelete(): void {
  notesToDelete = [];
}

/** Appends note `id` to the list of notes to move to the bin (once). */
export function addNoteToDelete(id: string): void {
  if (!notesToDelete.includes(id)) notesToDelete.push(id);
}

/** The list of notes to move to the bin, in the order they were added. */
export function getNotesToDelete(): readonly string[] {
  return notesToDelete;
}

/**
 * Moves every note of the list to the bin (`status` "deleted", then `timestamp_deleted` now, note by
 * note), clears the selection of notebook `notebookId`, then links the note that was shown below the
 * chosen note (`belowId`, or empty) to the chosen note's `sibling_of`. The notes keep their links, so
 * the sub-tree stays whole in the bin.
 */
export async function setStateNotesToDeleted(
  notebookId: string,
  chosen: { id: string; sibling_of: unknown },
  belowId: string,
): Promise<void> {
  for (const id of [...notesToDelete]) {
    await modifyNote(id, 'status', 'deleted');
    await modifyNote(id, 'timestamp_deleted', Date.now());
  }
  await modifyNotebook(notebookId, 'selected_note', null);
  await removeFromChain('notes', { id: chosen.id, siblingOf: chosen.sibling_of, belowId });
}
