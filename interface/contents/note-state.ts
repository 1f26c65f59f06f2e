// The note pane's global state: the selected note's record, kept current by a live query, and the move
// mode (`stateNoteContentToMove`, the id of the item being moved or null). While move mode is on, a key
// listener on the window takes the next key press: it ends move mode and does nothing else (it closes an
// open dialog). Leaving move mode in any way removes that listener. Interface thread only.
import { get, writable, type Readable } from 'svelte/store';
import { setStateDialog, stateDialog } from '../core/state';
import { findNote, liveQuery, type NoteRecord } from '../store';

const note = writable<Partial<NoteRecord>>({});
const contentToMove = writable<string | null>(null);

/** The record of the note shown in the note pane; an empty object before the first result. */
export const stateNote: Readable<Partial<NoteRecord>> = { subscribe: note.subscribe };
/** The id of the content item being moved within the note, or null outside move mode. */
export const stateNoteContentToMove: Readable<string | null> = { subscribe: contentToMove.subscribe };

let noteSubscription: { unsubscribe(): void } | undefined;

/**
 * Follows note `id`: opens a live query on its record and publishes every result that holds one to
 * `stateNote`, dropping the query opened before. An undefined id does nothing; null stops following
 * (the note pane is taken down) and leaves the last record published. A query error is logged.
 */
export function setStateNoteByID(id: string | null | undefined): void {
  if (id === undefined) return;
  noteSubscription?.unsubscribe();
  noteSubscription = undefined;
  if (id === null) return;
  noteSubscription = liveQuery(() => findNote(id)).subscribe({
    next(record) {
      if (record !== undefined && record !== null) note.set(record);
    },
    error(error: unknown) {
      console.error('---- note live query failed:', error);
    },
  });
}

// Takes the key press that ends move mode, before any editor or shortcut sees it.
function onMoveKey(event: KeyboardEvent): void {
  event.preventDefault();
  event.stopImmediatePropagation();
  if (get(stateDialog) !== 'false') setStateDialog('false');
  setStateNoteContentToMove(null);
}

/** Enters move mode with content `id`, or ends it with null; the key listener follows. */
export function setStateNoteContentToMove(id: string | null): void {
  const moving = typeof id === 'string' && id !== '';
  contentToMove.set(moving ? id : null);
  if (typeof window === 'undefined') return;
  if (moving) window.addEventListener('keydown', onMoveKey, { capture: true });
  else window.removeEventListener('keydown', onMoveKey, { capture: true });
}

/** The id of the item being moved, read once. */
export function getStateNoteContentToMove(): string | null {
  return get(contentToMove);
}
