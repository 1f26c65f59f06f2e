// Seeding one note with one item, as another device would store it, for the suites of a single kind
// of item (code blocks, sketches): each call adds a note at the end of its notebook's top level.
import type { Page } from 'playwright-core';
import { putRecords, readTable, type StoredRecord } from './stored-records.ts';

export interface NoteWithItem {
  /** The notebook's name; the notebook is made on the first call. */
  notebook: string;
  /** The note is named this with its place in the notebook after it ("Block 3"). */
  notePrefix: string;
  /** The item's type and its `data` field. */
  type: string;
  itemData: unknown;
  /** The item's payload; with `undefined` the note has no item at all. */
  payload: unknown;
  /** A deleted note is in the recycle bin and is not made the notebook's selected note. */
  deleted: boolean;
}

/**
 * Stores a new note as the selected note of `notebook` (or a deleted one), holding one opened item
 * of `type` whose payload is `payload`. Gives the item's content id, or '' when there is no item.
 */
export async function putNoteWithItem(page: Page, seed: NoteWithItem): Promise<string> {
  const now = Date.now();
  const found = (await readTable(page, 'notebooks')).find((item) => item.name === seed.notebook);
  const notebook: StoredRecord = found ?? {
    id: crypto.randomUUID(), name: seed.notebook, timestamp: now, version: 1, selected_note: null, selected_register: 1, sibling_of: '', status: '',
  };
  const inNotebook = (await readTable(page, 'notes')).filter((item) => item.notebook_id === notebook.id);
  const last = inNotebook.find((item) => !inNotebook.some((other) => other.sibling_of === item.id));
  const note: StoredRecord = {
    id: crypto.randomUUID(), name: `${seed.notePrefix} ${inNotebook.length + 1}`, timestamp: now, notebook_id: notebook.id, child_of: '',
    sibling_of: last?.id ?? '', status: seed.deleted ? 'deleted' : '', selected: true, show_children: false,
    settings: { bold: false, strike: false, color: 'none', font_color: 'none' },
    ...(seed.deleted ? { timestamp_deleted: now } : {}),
  };
  const content: StoredRecord = {
    id: crypto.randomUUID(), timestamp: now, note_id: note.id, sibling_of: '', status: '', type: seed.type, data: seed.itemData,
    selected: false, show_content: true, files: [],
  };
  const withItem = seed.payload !== undefined;
  await putRecords(page, {
    notebooks: [seed.deleted ? notebook : { ...notebook, selected_note: note.id }],
    notes: [note],
    contents: withItem ? [content] : [],
    contents_data: withItem ? [{ id: crypto.randomUUID(), content_id: content.id, type: '', timestamp: now, data: seed.payload, my_id: 'seed' }] : [],
  });
  return withItem ? content.id : '';
}
