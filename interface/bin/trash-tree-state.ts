// The recycle bin of the open notebook, shared by the bin's panes and its dialogs: one live query on
// the notebook's notes in the bin, ordered by the list rules with the bin's short quiet period and
// without write-back, the displayed tree, the rows on screen, and the ticks and expanded states that
// belong to the displayed rows (every new tree starts with no box ticked and every row expanded).
// Each new result that differs from the one ordered last resets the viewed note. One bin is open at a
// time; the bin view opens it when it is shown and closes it when it is taken down.
import { derived, get, writable, type Readable } from 'svelte/store';
import { stateIsProgressing } from '../core/state';
import { getDatabase, getNotesFromNotebook, liveQuery, type NoteRecord } from '../store';
import { createOrderedList, trashQuietMs } from '../store/ordering';
import { resetStateTrash } from './trash-state';
import {
  buildTrashTree,
  emptyTrashTree,
  tickedInDisplayOrder,
  trashRows,
  type TrashRow,
  type TrashTreeModel,
} from './trash-tree-model';

const model = writable<TrashTreeModel>(emptyTrashTree);
const loaded = writable(false);
const ticked = writable<ReadonlySet<string>>(new Set());
const collapsed = writable<ReadonlySet<string>>(new Set());

/** The displayed bin; the empty tree while none is open or before the first result. */
export const stateTrashTree: Readable<TrashTreeModel> = { subscribe: model.subscribe };
/** True once the first result of the open bin has been ordered and shown. */
export const stateTrashTreeLoaded: Readable<boolean> = { subscribe: loaded.subscribe };
/** The ids of the ticked rows of the displayed tree. */
export const stateTrashTicked: Readable<ReadonlySet<string>> = { subscribe: ticked.subscribe };
/** The rows on screen, top to bottom. */
export const stateTrashRows: Readable<TrashRow[]> = derived([model, collapsed], ([tree, closed]) => trashRows(tree, closed));

let closeCurrent: (() => void) | undefined;
let latestNotes: readonly NoteRecord[] = [];

function flip(store: typeof ticked, id: string): void {
  store.update((set) => {
    const next = new Set(set);
    if (!next.delete(id)) next.add(id);
    return next;
  });
}

/** Ticks or unticks the row of note `id`. */
export function toggleTicked(id: string): void {
  flip(ticked, id);
}

/** Collapses or expands the row of note `id` (only on screen; nothing is stored). */
export function toggleExpanded(id: string): void {
  flip(collapsed, id);
}

/** The ids of the ticked rows in display order. */
export function getSelectedNotesArray(): string[] {
  return tickedInDisplayOrder(get(model), get(ticked));
}

/** Every note of the latest query result: the whole bin of the open notebook as last read. */
export function getLatestTrashNotes(): readonly NoteRecord[] {
  return latestNotes;
}

function show(tree: TrashTreeModel): void {
  ticked.set(new Set());
  collapsed.set(new Set());
  model.set(tree);
  loaded.set(true);
}

// The explicit read transaction keeps the result out of Dexie's live-query cache, which would hand
// over a deep copy of the whole bin on every result; the query still follows every change.
function readTrashNotes(notebookId: string): () => Promise<NoteRecord[]> {
  return () => getDatabase().transaction('r', 'notes', () => getNotesFromNotebook(notebookId, 'deleted'));
}

/**
 * Opens the bin of notebook `notebookId`, closing one open before, and shows every result of its notes
 * in the bin ordered. A query error is logged and the bin keeps what it shows. Gives the function that
 * closes it again.
 */
export function openTrashTree(notebookId: string): () => void {
  closeTrashTree();
  model.set(emptyTrashTree);
  loaded.set(false);
  ticked.set(new Set());
  collapsed.set(new Set());
  latestNotes = [];

  const ordered = createOrderedList<NoteRecord[], TrashTreeModel>({
    order: (notes) => {
      resetStateTrash();
      return buildTrashTree(notes);
    },
    isProgressing: stateIsProgressing,
    initial: emptyTrashTree,
    quietMs: trashQuietMs,
  });
  const unshow = ordered.subscribe((tree) => {
    if (tree !== emptyTrashTree) show(tree);
  });
  // The query rests while a composite operation runs: emptying a large bin is one write per record, and
  // a query that read the whole bin again after each of them would cost the square of its size. The
  // result is not ordered before the flag clears anyway; resuming reads the bin once, as it is then.
  let subscription: { unsubscribe(): void } | undefined;
  const follow = () => {
    subscription ??= liveQuery(readTrashNotes(notebookId)).subscribe({
      next: (notes) => {
        latestNotes = notes;
        ordered.update(notes);
      },
      error: (error: unknown) => console.error('---- recycle bin query failed:', error),
    });
  };
  const rest = () => {
    subscription?.unsubscribe();
    subscription = undefined;
  };
  const unfollowFlag = stateIsProgressing.subscribe((progressing) => (progressing ? rest() : follow()));

  const close = () => {
    if (closeCurrent !== close) return;
    closeCurrent = undefined;
    unfollowFlag();
    rest();
    ordered.destroy();
    unshow();
    latestNotes = [];
    model.set(emptyTrashTree);
    loaded.set(false);
    ticked.set(new Set());
    collapsed.set(new Set());
  };
  closeCurrent = close;
  return close;
}

/** Closes the open bin, if any. */
export function closeTrashTree(): void {
  closeCurrent?.();
}
