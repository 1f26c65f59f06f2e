// The note tree of the open notebook, shared by the tree pane, its dialogs, the move mode and the
// searches: one live query on the notebook's live notes, ordered by the list rules (a quiet period,
// never while the progress flag is set, an equal result not again), the displayed tree, the rows on
// screen and the number of notes of the latest result. One tree is open at a time; the notebook view
// opens it when it is shown and closes it when it is taken down.
//
// Two things are shown ahead of the store. The first result of a newly opened tree is ordered at once,
// so opening a notebook does not wait out the quiet period; opening a notebook from the dashboard
// starts that read as soon as the open notebook is set, while the notebook view is still being built. An expand or collapse shows at once through
// an override of the stored `showChildren`; the override ends when a tree ordered from a result that
// arrived after its write is shown (or when the write failed), so another device's later change wins.
import { derived, get, writable, type Readable } from 'svelte/store';
import { getStateIsProgressing, stateIsProgressing, stateView } from '../core/state';
import { getDatabase, getNotesFromNotebook, liveQuery, type NoteRecord } from '../store';
import { createOrderedList, sameResult } from '../store/ordering';
import { buildNoteTree, emptyNoteTree, visibleRows, type NoteTreeModel, type TreeRow } from './note-tree-model';
import { stateNotebook } from './notebook-state';

interface TreeResult {
  notes: NoteRecord[];
  seq: number;
}

interface ExpandOverride {
  value: boolean;
  /** Sequence number of the latest result when the write finished; undefined while it runs. */
  settledAt?: number;
}

const model = writable<NoteTreeModel>(emptyNoteTree);
const loaded = writable(false);
const overrides = writable<ReadonlyMap<string, ExpandOverride>>(new Map());
const expandedOverrides = derived(overrides, (all) => new Map([...all].map(([id, entry]) => [id, entry.value])));

/** The displayed tree of the open notebook; the empty tree while none is open or before the first result. */
export const stateNoteTree: Readable<NoteTreeModel> = { subscribe: model.subscribe };
/** True once the first result of the open tree has been ordered and shown. */
export const stateNoteTreeLoaded: Readable<boolean> = { subscribe: loaded.subscribe };
/** The rows on screen, top to bottom, with expands and collapses applied at once. */
export const stateTreeRows: Readable<TreeRow[]> = derived([model, expandedOverrides], ([tree, shown]) =>
  visibleRows(tree, shown),
);

let openId: string | undefined;
let latestCount: number | undefined;
let latestSeq = 0;
let closeCurrent: (() => void) | undefined;

/** The expanded state shown for each note whose expand or collapse is not yet in the displayed tree. */
export function getExpandedOverrides(): ReadonlyMap<string, boolean> {
  return get(expandedOverrides);
}

/** What the tree holds: whether one is open, the notes of the latest result (undefined before one) and of the displayed tree. */
export function getNoteTreeCounts(): { open: boolean; latest: number | undefined; shown: number } {
  return { open: closeCurrent !== undefined, latest: latestCount, shown: get(model).noteCount };
}

function pruneOverrides(tree: NoteTreeModel): void {
  const current = get(overrides);
  if (current.size === 0) return;
  const kept = new Map<string, ExpandOverride>();
  for (const [id, entry] of current) {
    const node = tree.places.get(id)?.node;
    if (!node) continue;
    if ((node.showChildren === true) === entry.value) continue;
    if (entry.settledAt !== undefined && tree.resultSeq > entry.settledAt) continue;
    kept.set(id, entry);
  }
  if (kept.size !== current.size) overrides.set(kept);
}

function show(tree: NoteTreeModel): void {
  if (tree === get(model)) return;
  pruneOverrides(tree);
  model.set(tree);
  loaded.set(true);
}

/**
 * Shows note `id` expanded (`value` true) or collapsed at once, ahead of the write of its
 * `showChildren`; call the returned function when that write has finished (`ok`) or failed.
 */
export function overrideExpanded(id: string, value: boolean): (ok: boolean) => void {
  const entry: ExpandOverride = { value };
  overrides.update((all) => new Map(all).set(id, entry));
  return (ok) => {
    if (get(overrides).get(id) !== entry) return;
    if (ok) {
      entry.settledAt = latestSeq;
      pruneOverrides(get(model));
    } else {
      overrides.update((all) => {
        const next = new Map(all);
        next.delete(id);
        return next;
      });
    }
  };
}

/**
 * The live query's reader of a notebook's live notes. The explicit read transaction keeps the result
 * out of Dexie's live-query cache, which hands every subscriber a deep copy of the whole result: for a
 * notebook of thousands of notes that copy cost as much as the read itself, and the tree copies the
 * notes anyway. The query still follows every change of the notes it read.
 */
function readLiveNotes(notebookId: string): () => Promise<NoteRecord[]> {
  return () => getDatabase().transaction('r', 'notes', () => getNotesFromNotebook(notebookId, ''));
}

/**
 * Opens the tree of notebook `notebookId`, closing another one open before, and shows every result of
 * its live notes ordered. When that notebook's tree is open already, it stays as it is. A read error is
 * logged and the tree keeps what it shows. Gives the function that closes it again (the same as
 * `closeNoteTree` while it is current).
 *
 * The first result comes from a plain read issued at once and is shown without the quiet period; the
 * live query starts once it is shown, and its first result, when it holds the same notes, shows the
 * same tree. So the first screen waits neither for the live query's bookkeeping of every note it read
 * nor for the quiet period, and a change made in between still arrives through the live query.
 */
export function openNoteTree(notebookId: string): () => void {
  if (closeCurrent && openId === notebookId) return closeCurrent;
  closeNoteTree();
  openId = notebookId;
  model.set(emptyNoteTree);
  loaded.set(false);
  overrides.set(new Map());
  latestCount = undefined;
  latestSeq = 0;

  let first: { result: TreeResult; tree: NoteTreeModel } | undefined;
  const ordered = createOrderedList<TreeResult, NoteTreeModel>({
    order: (result) => {
      const shown = first;
      first = undefined;
      if (shown && (result === shown.result || sameResult(result.notes, shown.result.notes))) return shown.tree;
      return buildNoteTree(result.notes, result.seq);
    },
    isProgressing: stateIsProgressing,
    initial: emptyNoteTree,
    same: (a, b) => sameResult(a.notes, b.notes),
  });
  const unshow = ordered.subscribe((tree) => {
    if (tree !== emptyNoteTree) show(tree);
  });

  const take = (notes: NoteRecord[]): TreeResult => {
    latestCount = notes.length;
    return { notes, seq: ++latestSeq };
  };
  let closed = false;
  let subscription: { unsubscribe(): void } | undefined;
  const follow = () => {
    if (closed) return;
    subscription = liveQuery(readLiveNotes(notebookId)).subscribe({
      next: (notes) => ordered.update(take(notes)),
      error: (error: unknown) => console.error('---- note tree query failed:', error),
    });
  };
  getNotesFromNotebook(notebookId, '').then(
    (notes) => {
      if (closed) return;
      const result = take(notes);
      if (!getStateIsProgressing()) {
        first = { result, tree: buildNoteTree(notes, result.seq) };
        show(first.tree);
      }
      ordered.update(result);
      follow();
    },
    (error: unknown) => {
      console.error('---- note tree read failed:', error);
      follow();
    },
  );

  const close = () => {
    if (closeCurrent !== close) return;
    closeCurrent = undefined;
    closed = true;
    subscription?.unsubscribe();
    ordered.destroy();
    unshow();
    openId = undefined;
    latestCount = undefined;
    model.set(emptyNoteTree);
    loaded.set(false);
    overrides.set(new Map());
  };
  closeCurrent = close;
  return close;
}

let holds = 0;

/**
 * Opens (or keeps) the tree of notebook `notebookId` for a view that shows it. The returned release
 * closes the tree a moment later unless another view holds it by then, so going from the notebook view
 * to the study list and back keeps the tree instead of reading and ordering it again.
 */
export function holdNoteTree(notebookId: string): () => void {
  const close = openNoteTree(notebookId);
  holds++;
  let released = false;
  return () => {
    if (released) return;
    released = true;
    holds--;
    setTimeout(() => {
      if (holds === 0 && closeCurrent === close) close();
    }, 0);
  };
}

/** Closes the open tree, if any: drops its live query and ordering and shows the empty tree. */
export function closeNoteTree(): void {
  closeCurrent?.();
}

// A notebook opened from the dashboard is about to be shown in the notebook view: read its notes now.
stateNotebook.subscribe((notebook) => {
  const id = notebook.id;
  if (typeof id !== 'string' || id === '' || id === openId) return;
  const view = get(stateView);
  if (view === 'viewDashboard' || view === 'viewNotebook') openNoteTree(id);
});
