// Table functions of `notebooks`.
import { getDatabase } from './database.ts';
import { updateField } from './field-update.ts';
import type { NotebookRecord } from './records.ts';
import { required, sortByField } from './results.ts';

/** Adds a complete notebook record; gives its key. Rejects with the store's error. */
export async function addNotebook(notebook: NotebookRecord): Promise<string> {
  const key = required('addNotebook', await getDatabase().notebooks.add(notebook));
  console.log('---- notebook added:', notebook.name);
  return key;
}

/** The notebook with this id, or undefined (for the live query of the open notebook). */
export async function findNotebook(id: string): Promise<NotebookRecord | undefined> {
  return getDatabase().notebooks.get(id);
}

/**
 * The notebooks whose `status` is empty, sorted by `timestamp` ascending; equal timestamps keep
 * ascending `id` order. A notebook whose `timestamp` is no valid key (missing, boolean) is still
 * listed, after all others; a notebook whose `status` is not the empty text is not.
 */
export async function getNotebookList(): Promise<NotebookRecord[]> {
  const notebooks = await getDatabase().notebooks.where('status').equals('').toArray();
  return sortByField(notebooks, 'timestamp');
}

/** Deletes the notebook record with this id (nothing it owns); no error when there is none. */
export async function deleteNotebook(id: string): Promise<void> {
  await getDatabase().notebooks.delete(id);
}

/**
 * Sets one field (or dotted path) of the notebook with this id; gives the number changed (1).
 * Rejects with "renameNotebook returned 0" when no record was updated.
 */
export async function updateNotebookAtNode(id: string, field: string, value: unknown): Promise<number> {
  const changed = await updateField(getDatabase().notebooks, id, field, value, 'updateNotebookAtNode');
  if (changed === 0) throw new Error('renameNotebook returned 0');
  return changed;
}

/** Sets one field (or dotted path) of the notebook with this id; gives the number changed, 0 is no error. */
export async function modifyNotebook(id: string, field: string, value: unknown): Promise<number> {
  return updateField(getDatabase().notebooks, id, field, value, 'modifyNotebook');
}
