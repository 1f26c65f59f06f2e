// The note tree of a notebook as the tree pane displays it: the forest of its live notes in chain
// order, an index by id, and the rows that are on screen for a given expanded state. The dialogs and the move mode take neighbours, parents, first sub-notes and sub-trees from
// here, so they see exactly what is displayed. Pure: no DOM, no Svelte.
import type { NoteRecord } from '../store';
import { chainOrder, itemBelow, orderNoteTree, storeTables, type ChainTables, type TreeNote } from '../store/ordering';

/** A displayed note: a copy of its record with its sub-notes (in display order once `orderedChildren` ran). */
export type NoteNode = TreeNote<NoteRecord>;

/** Where a note sits in the displayed tree. */
export interface NotePlace {
  node: NoteNode;
  /** The parent's id; empty at the top level. */
  parentId: string;
  /** 0 at the top level. */
  depth: number;
}

/** The displayed tree of one query result. */
export interface NoteTreeModel {
  /** Top-level notes in display order. */
  readonly top: readonly NoteNode[];
  /** Every note by id; built on first use. */
  readonly places: ReadonlyMap<string, NotePlace>;
  /** Number of notes in the tree (at every depth, shown or collapsed). */
  readonly noteCount: number;
  /** Number of notes of the query result it was built from. */
  readonly resultCount: number;
  /** Sequence number of that result; 0 for the empty tree shown before the first result. */
  readonly resultSeq: number;
}

/** The tree shown before the first result arrives. */
export const emptyNoteTree: NoteTreeModel = Object.freeze({
  top: [],
  places: new Map(),
  noteCount: 0,
  resultCount: 0,
  resultSeq: 0,
});

// Sub-note lists are put in chain order when they are first needed (shown, or asked for a neighbour),
// so opening a large notebook orders only what it shows.
const inChainOrder = new WeakSet<NoteNode>();

/** The sub-notes of `node` in display order (the ordering pass without write-back). */
export function orderedChildren(node: NoteNode): readonly NoteNode[] {
  if (!inChainOrder.has(node)) {
    if (node.children.length > 1) node.children = chainOrder(node.children);
    inChainOrder.add(node);
  }
  return node.children;
}

function indexTree(top: readonly NoteNode[]): Map<string, NotePlace> {
  const places = new Map<string, NotePlace>();
  // Iterative walk: a deep tree from another device must not exhaust the stack.
  const stack: NotePlace[] = [];
  for (const node of top) stack.push({ node, parentId: '', depth: 0 });
  while (stack.length > 0) {
    const place = stack.pop()!;
    places.set(place.node.id, place);
    for (const child of place.node.children) stack.push({ node: child, parentId: place.node.id, depth: place.depth + 1 });
  }
  return places;
}

/**
 * Builds the displayed tree of a notebook's live notes (in the store's order): tree building with the
 * orphan repair and the top level ordered with write-back of repaired links; sub-note lists are ordered
 * without write-back when first needed. `tables` receives the repair writes (the store by default).
 */
export function buildNoteTree(
  notes: readonly NoteRecord[],
  resultSeq: number,
  tables: ChainTables = storeTables,
): NoteTreeModel {
  const top = orderNoteTree(notes, tables);
  let places: Map<string, NotePlace> | undefined;
  return {
    top,
    get places() {
      places ??= indexTree(top);
      return places;
    },
    // Tree building keeps every note of the result exactly once.
    noteCount: notes.length,
    resultCount: notes.length,
    resultSeq,
  };
}

/** One row on screen. */
export interface TreeRow {
  node: NoteNode;
  depth: number;
  /** The parent's id; empty at the top level. */
  parentId: string;
  hasChildren: boolean;
  expanded: boolean;
}

/** Whether a note shows its sub-notes: its stored `showChildren` unless `overrides` says otherwise. */
export function isExpanded(node: NoteNode, overrides?: ReadonlyMap<string, boolean>): boolean {
  return overrides?.get(node.id) ?? node.showChildren === true;
}

/**
 * The rows on screen, top to bottom: every top-level note and, below each expanded note that has
 * sub-notes, its sub-notes' rows.
 */
export function visibleRows(model: NoteTreeModel, overrides?: ReadonlyMap<string, boolean>): TreeRow[] {
  const rows: TreeRow[] = [];
  const stack: { node: NoteNode; depth: number; parentId: string }[] = [];
  for (let i = model.top.length - 1; i >= 0; i--) stack.push({ node: model.top[i]!, depth: 0, parentId: '' });
  while (stack.length > 0) {
    const { node, depth, parentId } = stack.pop()!;
    const hasChildren = node.children.length > 0;
    const expanded = isExpanded(node, overrides);
    rows.push({ node, depth, parentId, hasChildren, expanded });
    if (!hasChildren || !expanded) continue;
    const children = orderedChildren(node);
    for (let i = children.length - 1; i >= 0; i--) stack.push({ node: children[i]!, depth: depth + 1, parentId: node.id });
  }
  return rows;
}

/** The displayed note directly below `id` in its list (the one whose `sibling_of` names it), or empty. */
export function noteBelowId(model: NoteTreeModel, id: string): string {
  const place = model.places.get(id);
  if (!place) return '';
  const parent = place.parentId === '' ? undefined : model.places.get(place.parentId)?.node;
  return itemBelow(parent ? orderedChildren(parent) : model.top, id)?.id ?? '';
}

/** The parent of the displayed note `id`; empty at the top level or when it is not displayed. */
export function parentIdOf(model: NoteTreeModel, id: string): string {
  return model.places.get(id)?.parentId ?? '';
}

/** The first displayed sub-note of `id`, or empty. */
export function firstChildId(model: NoteTreeModel, id: string): string {
  const node = model.places.get(id)?.node;
  return node ? (orderedChildren(node)[0]?.id ?? '') : '';
}

/** The first top-level note, or empty. */
export function firstTopLevelId(model: NoteTreeModel): string {
  return model.top[0]?.id ?? '';
}

/** The last top-level note, or empty. */
export function lastTopLevelId(model: NoteTreeModel): string {
  return model.top[model.top.length - 1]?.id ?? '';
}

/** The note `id` followed by all its displayed descendants, depth first in display order; empty if not displayed. */
export function subtreeIds(model: NoteTreeModel, id: string): string[] {
  const place = model.places.get(id);
  if (!place) return [];
  const ids: string[] = [];
  const stack: NoteNode[] = [place.node];
  while (stack.length > 0) {
    const node = stack.pop()!;
    ids.push(node.id);
    const children = orderedChildren(node);
    for (let i = children.length - 1; i >= 0; i--) stack.push(children[i]!);
  }
  return ids;
}

/** The ancestors of `id` from its parent up to the top level; empty when it is top-level or not displayed. */
export function ancestorIds(model: NoteTreeModel, id: string): string[] {
  const ids: string[] = [];
  let parent = model.places.get(id)?.parentId ?? '';
  while (parent !== '' && !ids.includes(parent)) {
    ids.push(parent);
    parent = model.places.get(parent)?.parentId ?? '';
  }
  return ids;
}
