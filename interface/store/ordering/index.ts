// Sibling-chain ordering, the public surface: the ordering pass, tree building, the relinking rules
// and the ordering state of a list view. Every function that writes takes the tables as its last
// argument and uses the store's table functions when it is left out.
import type { ChainItem, ChainNote, ChainTableName, ChainTables } from './chain.ts';
import * as tree from './note-tree.ts';
import * as relink from './relink.ts';
import * as pass from './sort-siblings.ts';
import { storeTables } from './store-tables.ts';

export {
  isEmptyLink,
  type ChainItem,
  type ChainNote,
  type ChainTable,
  type ChainTableName,
  type ChainTables,
} from './chain.ts';
export { chainOrder, sortSiblingsTrash, type SortKind } from './sort-siblings.ts';
export { orderTrashTree, sortNotesTrash, type TreeNote } from './note-tree.ts';
export {
  firstItem,
  itemBelow,
  lastItem,
  type BelowTarget,
  type FirstChildOf,
  type MovedItem,
  type NewBelow,
  type NewFirstChild,
  type RelinkOutcome,
  type Removed,
} from './relink.ts';
export {
  createOrderedList,
  listQuietMs,
  trashQuietMs,
  type OrderedList,
  type OrderedListOptions,
} from './ordered-list.ts';
export { sameResult } from './same-result.ts';
export { storeTables } from './store-tables.ts';

/** The ordering pass with write-back for "Notebooks", "Notebook" and "Note"; see sort-siblings.ts. */
export function sortSiblings<T extends ChainItem>(
  list: readonly T[],
  kind: string,
  tables: ChainTables = storeTables,
): T[] {
  return pass.sortSiblings(list, kind, tables);
}

/** Tree building for the live tree, with the orphan and cycle repairs written; see note-tree.ts. */
export function sortNotes<T extends ChainNote>(
  notes: readonly T[],
  tables: ChainTables = storeTables,
): tree.TreeNote<T>[] {
  return tree.sortNotes(notes, tables);
}

/** Tree building and the top level ordered with write-back, as the notebook shows it. */
export function orderNoteTree<T extends ChainNote>(
  notes: readonly T[],
  tables: ChainTables = storeTables,
): tree.TreeNote<T>[] {
  return tree.orderNoteTree(notes, tables);
}

/** Adds `record` at the end of a list; see relink.ts. */
export function appendItem<R extends ChainItem>(
  table: ChainTableName,
  record: R,
  lastId: string | undefined,
  tables = storeTables,
): Promise<unknown> {
  return relink.appendItem(table, record, lastId, tables);
}

/** Adds `record` directly below a target; see relink.ts. */
export function addBelow<R extends ChainItem>(
  table: ChainTableName,
  record: R,
  place: relink.NewBelow,
  tables = storeTables,
): Promise<unknown> {
  return relink.addBelow(table, record, place, tables);
}

/** Adds a new note as a parent's first sub-note; see relink.ts. */
export function addAsFirstChild<R extends ChainItem>(
  note: R,
  place: relink.NewFirstChild,
  tables = storeTables,
): Promise<unknown> {
  return relink.addAsFirstChild(note, place, tables);
}

/** Relinks the record below a removed one; see relink.ts. */
export function removeFromChain(
  table: ChainTableName,
  removed: relink.Removed,
  tables = storeTables,
): Promise<void> {
  return relink.removeFromChain(table, removed, tables);
}

/** Moves a record directly below a target; see relink.ts. */
export function moveBelow(
  table: ChainTableName,
  moved: relink.MovedItem,
  place: relink.BelowTarget,
  tables = storeTables,
): Promise<relink.RelinkOutcome> {
  return relink.moveBelow(table, moved, place, tables);
}

/** Moves a record to the top of its list (notes: of the notebook); see relink.ts. */
export function moveToTop(
  table: ChainTableName,
  moved: relink.MovedItem,
  firstId: string | undefined,
  tables = storeTables,
): Promise<relink.RelinkOutcome> {
  return relink.moveToTop(table, moved, firstId, tables);
}

/** Moves a note to be a parent's first sub-note; see relink.ts. */
export function moveAsFirstChild(
  moved: relink.MovedItem,
  place: relink.FirstChildOf,
  tables = storeTables,
): Promise<relink.RelinkOutcome> {
  return relink.moveAsFirstChild(moved, place, tables);
}
