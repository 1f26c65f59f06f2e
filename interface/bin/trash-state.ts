// The viewed note of the recycle bin: the note whose contents the bin's right pane shows, or the
// placeholder (id null, name empty) while none is. The bin view, its tree and its operations reset it;
// a click on a row of the bin sets it.
import { get, writable, type Readable } from 'svelte/store';
import type { NoteRecord } from '../store';

/** The placeholder of "no note viewed". */
export interface NoNoteViewed {
  id: null;
  name: '';
}

export interface TrashState {
  selectedNote: NoteRecord | NoNoteViewed;
}

const placeholder = (): TrashState => ({ selectedNote: { id: null, name: '' } });

const trash = writable<TrashState>(placeholder());

/** The viewed note of the bin. */
export const stateTrash: Readable<TrashState> = { subscribe: trash.subscribe };

/** Puts the placeholder back: no note is viewed. */
export function resetStateTrash(): void {
  if (get(trash).selectedNote.id === null) return;
  trash.set(placeholder());
}

/** Makes `note` the viewed note. */
export function setSelectedNote(note: NoteRecord): void {
  trash.set({ selectedNote: note });
}

/** The id of the viewed note, or null while none is viewed. */
export function viewedNoteId(): string | null {
  return get(trash).selectedNote.id;
}
