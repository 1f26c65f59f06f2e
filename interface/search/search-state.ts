// Whether the notebook search and the note search are open, and closing both before an operation that
// changes a list. An open search registers how it closes (its close button's work: emptying the term,
// removing highlights, revealing the selected note); `unsetActiveStates` runs that, and only clears the
// flag of a search that registered nothing.
import { get, writable, type Readable } from 'svelte/store';

const searchIsActive = writable(false);
const searchNoteIsActive = writable(false);

/** True while the notebook search is open. */
export const stateSearchIsActive: Readable<boolean> = { subscribe: searchIsActive.subscribe };
/** True while the note search is open. */
export const stateSearchNoteIsActive: Readable<boolean> = { subscribe: searchNoteIsActive.subscribe };

export function setStateSearchIsActive(value: boolean): void {
  searchIsActive.set(value === true);
}

export function setStateSearchNoteIsActive(value: boolean): void {
  searchNoteIsActive.set(value === true);
}

type SearchKind = 'notebook' | 'note';
const closers = new Map<SearchKind, () => void>();

/**
 * Registers how the open search of `kind` closes; gives the function that unregisters it (call it when
 * the component that closes the search is destroyed). A later registration replaces an earlier one.
 */
export function registerSearchCloser(kind: SearchKind, close: () => void): () => void {
  closers.set(kind, close);
  return () => {
    if (closers.get(kind) === close) closers.delete(kind);
  };
}

function closeSearch(kind: SearchKind, flag: Readable<boolean>, clear: () => void): void {
  if (!get(flag)) return;
  const close = closers.get(kind);
  if (close) close();
  else clear();
}

/** Closes the note search if it is open, as its close button does. */
export function closeNoteSearch(): void {
  closeSearch('note', stateSearchNoteIsActive, () => setStateSearchNoteIsActive(false));
}

/** Closes the notebook search if it is open, as its close button does. */
export function closeNotebookSearch(): void {
  closeSearch('notebook', stateSearchIsActive, () => setStateSearchIsActive(false));
}

/**
 * Closes the open note search, then the open notebook search. A failing closer is logged
 * ("Error unsetting active states:") and its flag cleared all the same; never throws.
 */
export function unsetActiveStates(): void {
  try {
    closeNoteSearch();
    closeNotebookSearch();
  } catch (error) {
    console.error('Error unsetting active states:', error);
    setStateSearchNoteIsActive(false);
    setStateSearchIsActive(false);
  }
}
