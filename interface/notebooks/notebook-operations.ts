// The operations of the notebook list: adding a notebook at the end, renaming one and deleting one
// with all its notes. Each is a sequence of single-record writes; the callers (the notebook dialogs)
// run them under the progress flag, so that the list is not ordered between the writes.
import {
  deleteNotebook as deleteNotebookRecord,
  deleteNotesAndContents,
  getAllNotesFromNotebook,
  makeId,
  updateNotebookAtNode,
  type NotebookRecord,
} from '../store';
import { appendItem, removeFromChain } from '../store/ordering';
import { setStateNotebookToEmpty } from './notebook-state';

/** The most characters the add dialog takes for a name. */
export const notebookNameMaxLengthAdd = 80;
/** The most characters the rename row takes for a name. */
export const notebookNameMaxLengthRename = 40;
/** Typed names shorter than this (but not empty) are refused by the add dialog and by Enter on rename. */
export const notebookNameMinLength = 3;

/** The record a new notebook is stored with: the values at creation, and no `settings`. */
export function newNotebookRecord(name: string, siblingOf: string): NotebookRecord {
  return {
    id: makeId(),
    name,
    timestamp: Date.now(),
    version: 1,
    selected_note: null,
    selected_register: 1,
    sibling_of: siblingOf,
    status: '',
  };
}

/**
 * Adds a notebook named `name` (exactly as given, not trimmed) at the end of the list: its `sibling_of`
 * is `lastId`, the id of the last notebook shown, or empty for an empty list. Resolves with the new
 * notebook's id; rejects with the store's error.
 */
export async function addNotebook(name: string, lastId: string): Promise<string> {
  const record = newNotebookRecord(name, lastId);
  await appendItem('notebooks', record, lastId);
  return record.id;
}

/**
 * Writes `name` (as given) to the notebook `id`. Rejects with "renameNotebook returned 0" when the
 * notebook no longer exists, and with the store's error otherwise.
 */
export async function renameNotebook(id: string, name: string): Promise<number> {
  return updateNotebookAtNode(id, 'name', name);
}

/**
 * Deletes the notebook `id` with every note it holds, live or in the bin, and everything those notes
 * own, then links the notebook below it (`belowId`, or empty) to the deleted one's `siblingOf`. Closes
 * the open notebook first. Each step logs its own failure and the next one runs all the same, so this
 * never rejects; at worst a record is left over and the list's ordering pass repairs the chain.
 */
export async function deleteNotebook(id: string, siblingOf: unknown, belowId: string): Promise<void> {
  setStateNotebookToEmpty();
  try {
    await deleteNotebookRecord(id);
  } catch (error) {
    console.error('error deleteNotebook: ', error);
  }
  let noteIds: string[] = [];
  try {
    noteIds = (await getAllNotesFromNotebook(id)).map((note) => note.id);
  } catch (error) {
    console.error('error getAllNotesFromNotebook:', error);
  }
  try {
    await deleteNotesAndContents(noteIds);
  } catch (error) {
    console.error('error deleteNotesAndContents: ', error);
  }
  try {
    await removeFromChain('notebooks', { id, siblingOf, belowId });
  } catch (error) {
    console.error('silingModifyError: ', error);
  }
}

/** The name of a notebook record as shown: a text as it is, a number as its digits, anything else empty. */
export function notebookName(notebook: { name?: unknown }): string {
  const name = notebook.name;
  if (typeof name === 'string') return name;
  if (typeof name === 'number' && Number.isFinite(name)) return String(name);
  return '';
}
