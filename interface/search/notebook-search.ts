// The notebook search while it is open: the term, the hits shown for it, the highlights in the note
// pane, the Escape key and the in-memory index of the open notebook's texts. Opening it closes the
// note search; closing it (close button, Escape without a dialog, `unsetActiveStates`) shows the tree
// again with the selected note revealed. Anything that clears `stateSearchIsActive` (leaving the
// notebook view) ends it too. Runs on the page's one script thread.
import { get, writable, type Readable } from 'svelte/store';
import { getStateIsProgressing, setStateIsProgressing, setStatePositionIsRight, stateDialog, stateView } from '../core/state';
import type { NoteTreeModel } from '../notebooks/note-tree-model';
import { stateNoteTree, stateNoteTreeLoaded } from '../notebooks/note-tree-state';
import { setSelectedNoteToStateNotebook, stateNotebook } from '../notebooks/notebook-state';
import { getTreeScrollArea, revealSelectedNote, scrollToItem, waitListFullyRendered } from '../notebooks/tree-helpers';
import type { NoteRecord } from '../store';
import { highligthAPI } from './highlight';
import { createNotebookSearchIndex, type NotebookSearchIndex } from './search-index';
import { closeNoteSearch, registerSearchCloser, setStateSearchIsActive, stateSearchIsActive } from './search-state';
import { isNotebookSearchTerm, renewsNotebookHighlights, searchQuietMs } from './search-text';

/** The hits shown and the term they were found for. */
export interface NotebookSearchResult {
  term: string;
  hits: readonly NoteRecord[];
}

const emptyResult: NotebookSearchResult = Object.freeze({ term: '', hits: [] });
const term = writable('');
const result = writable<NotebookSearchResult>(emptyResult);

/** The term in the search input. */
export const stateNotebookSearchTerm: Readable<string> = { subscribe: term.subscribe };
/** The hit list shown: always the result for the term in the input once its search has finished. */
export const stateNotebookSearchResult: Readable<NotebookSearchResult> = { subscribe: result.subscribe };

const highlighter = highligthAPI('notePane');
let index: { notebookId: string; index: NotebookSearchIndex } | undefined;
// Bumped by every change of the term and by closing: a search finishing under an older count is dropped.
let generation = 0;
let searchTimer: ReturnType<typeof setTimeout> | undefined;
let highlightTimer: ReturnType<typeof setTimeout> | undefined;
let paneObserver: MutationObserver | undefined;
let open = false;

const notesByTree = new WeakMap<NoteTreeModel, NoteRecord[]>();

/** The open notebook's live notes in the store's order (ascending id). */
function notesInStoreOrder(): NoteRecord[] {
  const tree = get(stateNoteTree);
  let notes = notesByTree.get(tree);
  if (!notes) {
    notes = [...tree.places.values()].map((place) => place.node as NoteRecord);
    notes.sort((a, b) => (a.id < b.id ? -1 : a.id > b.id ? 1 : 0));
    notesByTree.set(tree, notes);
  }
  return notes;
}

function indexOfOpenNotebook(): NotebookSearchIndex | undefined {
  const notebookId = get(stateNotebook).id;
  if (typeof notebookId !== 'string' || notebookId === '') return undefined;
  if (index?.notebookId !== notebookId) {
    index?.index.dispose();
    index = { notebookId, index: createNotebookSearchIndex() };
  }
  return index.index;
}

function dropIndex(): void {
  index?.index.dispose();
  index = undefined;
}

function clearTimers(): void {
  clearTimeout(searchTimer);
  clearTimeout(highlightTimer);
  searchTimer = highlightTimer = undefined;
}

async function runSearch(value: string, mine: number): Promise<void> {
  highlighter.setHighlight(value);
  const searchIndex = indexOfOpenNotebook();
  if (!searchIndex) return;
  const hits = await searchIndex.search(value, notesInStoreOrder());
  if (mine === generation) result.set({ term: value, hits });
}

/**
 * Takes the term now in the input. A term of 3 to 19 characters is searched, and highlighted in the
 * note pane, once the input has been quiet for 200 ms; any other term empties the hit list and removes
 * the highlights at once.
 */
export function setNotebookSearchTerm(value: string): void {
  term.set(value);
  const mine = ++generation;
  clearTimeout(searchTimer);
  if (!isNotebookSearchTerm(value)) {
    result.set({ term: value, hits: [] });
    highlighter.clearHighlight();
    return;
  }
  searchTimer = setTimeout(() => {
    searchTimer = undefined;
    runSearch(value, mine).catch((error: unknown) => console.log('---- notebook search failed:', error));
  }, searchQuietMs);
}

function renewHighlights(): void {
  clearTimeout(highlightTimer);
  highlightTimer = setTimeout(() => {
    highlightTimer = undefined;
    const current = get(term);
    if (open && renewsNotebookHighlights(current)) highlighter.setHighlight(current);
  }, searchQuietMs);
}

function onKeyDown(event: KeyboardEvent): void {
  // Seen before the dialog's own Escape handling: with a dialog open, Escape is the dialog's.
  if (event.key !== 'Escape' || get(stateDialog) !== 'false') return;
  void closeNotebookSearchAndReveal();
}

/**
 * Opens the notebook search of the open notebook: closes the note search, shows the search in the
 * tree pane, starts filling the index of the notebook's texts and follows the note pane's changes.
 */
export function openNotebookSearch(): void {
  closeNoteSearch();
  setStateSearchIsActive(true);
  if (open) return;
  open = true;
  window.addEventListener('keydown', onKeyDown, true);
  const pane = document.getElementById('notePane');
  if (pane) {
    paneObserver = new MutationObserver(renewHighlights);
    paneObserver.observe(pane, { childList: true, subtree: true, characterData: true });
  }
  // Filled after the search bar has been drawn, unless that already happened after the tree was shown.
  setTimeout(() => {
    if (open) void indexOfOpenNotebook()?.prepare(notesInStoreOrder());
  }, 0);
}

let warming = false;

/**
 * Fills the index of the open notebook once the page is idle after its tree was shown, so that the
 * first search finds the texts read and converted. Reads run a few at a time between other work.
 */
function warmIndexWhenIdle(): void {
  if (warming) return;
  warming = true;
  const warm = () => {
    warming = false;
    if (get(stateView) !== 'viewNotebook' || !get(stateNoteTreeLoaded)) return;
    void indexOfOpenNotebook()?.prepare(notesInStoreOrder());
  };
  if (typeof requestIdleCallback === 'function') requestIdleCallback(warm, { timeout: 2000 });
  else setTimeout(warm, 500);
}

// Ends what an open search holds; the flag is cleared by the caller or already clear.
function teardown(): void {
  if (!open) return;
  open = false;
  generation++;
  clearTimers();
  window.removeEventListener('keydown', onKeyDown, true);
  paneObserver?.disconnect();
  paneObserver = undefined;
  term.set('');
  result.set(emptyResult);
  highlighter.clearHighlight();
}

/**
 * Closes the notebook search: empties the term and the hit list, removes the highlights and, once the
 * tree is shown complete, expands the selected note's collapsed ancestors and puts its row in place
 * (50 ms later, without animation) unless `reveal` is false. Resolves when that is done.
 */
export async function closeNotebookSearchAndReveal(reveal = true): Promise<void> {
  const wasActive = get(stateSearchIsActive);
  setStateSearchIsActive(false);
  teardown();
  if (!wasActive || !reveal) return;
  const selected = get(stateNotebook).selected_note;
  if (typeof selected !== 'string' || selected === '' || !(await waitListFullyRendered())) return;
  await revealSelectedNote(selected);
  setTimeout(() => scrollToItem(getTreeScrollArea(), selected, 'instant'), 50);
}

/**
 * Selects note `noteId` from the hit list, unless the progress flag is set: writes it to the open
 * notebook's `selected_note`, then brings the note pane into view (narrow layout) with its content
 * list at the top. A failure is logged ("error:") and clears the flag.
 */
export async function selectSearchHit(noteId: string): Promise<void> {
  if (getStateIsProgressing()) return;
  setStateIsProgressing(true);
  try {
    await setSelectedNoteToStateNotebook(noteId);
    setStatePositionIsRight(true);
    document.getElementById('noteContentList')?.scrollTo({ top: 0 });
  } catch (error) {
    console.error('error:', error);
  } finally {
    setStateIsProgressing(false);
  }
}

registerSearchCloser('notebook', () => void closeNotebookSearchAndReveal());

// Leaving the notebook view clears the flag: the search ends there. The index follows one notebook
// and is dropped with it.
stateSearchIsActive.subscribe((active) => {
  if (!active) teardown();
});
stateNotebook.subscribe((notebook) => {
  if (index && notebook.id !== index.notebookId) dropIndex();
});
stateView.subscribe((view) => {
  if (view !== 'viewNotebook') dropIndex();
});
stateNoteTreeLoaded.subscribe((loaded) => {
  if (loaded) warmIndexWhenIdle();
});
