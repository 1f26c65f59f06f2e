// The recycle bin's tree as its pane displays it: the notebook's notes in the bin built into a forest
// and put in chain order without writing anything back, the rows on screen for the rows' own expanded
// states, and the ticked notes in display order. A note whose parent is not in the bin sits at the top
// level. Pure: no DOM, no Svelte.
import type { NoteRecord } from '../store';
import { chainOrder, orderTrashTree, type TreeNote } from '../store/ordering';

/** A displayed note of the bin: a copy of its record with its sub-notes in the bin. */
export type TrashNode = TreeNote<NoteRecord>;

/** The displayed bin of one query result. */
export interface TrashTreeModel {
  /** Top-level notes in display order. */
  readonly top: readonly TrashNode[];
  /** The query result it was built from: every note in this notebook's bin. */
  readonly notes: readonly NoteRecord[];
}

/** The bin shown before the first result arrives. */
export const emptyTrashTree: TrashTreeModel = Object.freeze({ top: [], notes: [] });

// Sub-note lists are put in chain order when they are first shown, so a large bin orders only what
// it shows.
const inChainOrder = new WeakSet<TrashNode>();

/** The sub-notes of `node` in display order (the ordering pass without write-back). */
export function orderedTrashChildren(node: TrashNode): readonly TrashNode[] {
  if (!inChainOrder.has(node)) {
    if (node.children.length > 1) node.children = chainOrder(node.children);
    inChainOrder.add(node);
  }
  return node.children;
}

/** Builds the displayed bin from the notes in the bin (in the store's order); writes nothing. */
export function buildTrashTree(notes: readonly NoteRecord[]): TrashTreeModel {
  return { top: orderTrashTree(notes), notes };
}

/** One row on screen. */
export interface TrashRow {
  node: TrashNode;
  depth: number;
  /** The parent's id; empty at the top level. */
  parentId: string;
  hasChildren: boolean;
  expanded: boolean;
}

/**
 * The rows on screen, top to bottom: every top-level note and, below each note with sub-notes that is
 * not in `collapsed`, its sub-notes' rows. Every row starts expanded.
 */
export function trashRows(model: TrashTreeModel, collapsed: ReadonlySet<string>): TrashRow[] {
  const rows: TrashRow[] = [];
  const stack: { node: TrashNode; depth: number; parentId: string }[] = [];
  for (let i = model.top.length - 1; i >= 0; i--) stack.push({ node: model.top[i]!, depth: 0, parentId: '' });
  while (stack.length > 0) {
    const { node, depth, parentId } = stack.pop()!;
    const hasChildren = node.children.length > 0;
    const expanded = !collapsed.has(node.id);
    rows.push({ node, depth, parentId, hasChildren, expanded });
    if (!hasChildren || !expanded) continue;
    const children = orderedTrashChildren(node);
    for (let i = children.length - 1; i >= 0; i--) stack.push({ node: children[i]!, depth: depth + 1, parentId: node.id });
  }
  return rows;
}

/**
 * The ids of the ticked notes in display order, depth first through every row, shown or under a
 * collapsed parent; ids in `ticked` that are not in the tree are left out.
 */
export function tickedInDisplayOrder(model: TrashTreeModel, ticked: ReadonlySet<string>): string[] {
  if (ticked.size === 0) return [];
  const ids: string[] = [];
  const stack: TrashNode[] = [];
  for (let i = model.top.length - 1; i >= 0; i--) stack.push(model.top[i]!);
  while (stack.length > 0) {
    const node = stack.pop()!;
    if (ticked.has(node.id)) ids.push(node.id);
    const children = orderedTrashChildren(node);
    for (let i = children.length - 1; i >= 0; i--) stack.push(children[i]!);
  }
  return ids;
}
