// The relinking rules: the writes by which adding, moving and removing a record keeps its list's chain
// intact. Each operation writes one record field at a time, each write waiting for the one before; the
// caller runs it under the progress flag so that no list is ordered in between. Neighbours are taken
// from the list as displayed (`itemBelow`, `firstItem`, `lastItem`) before the first write.
//
// A write whose target is missing (no item below, an empty list) is skipped, and so is a write to a
// neighbour that turns out to be the moved record itself: its own last writes set its links anyway, and
// the skipped write would only leave it naming itself in between. A failed write rejects the operation;
// the writes after it are not made, and the ordering pass repairs what is left on the next result.
import { isEmptyLink, type ChainItem, type ChainTable, type ChainTableName, type ChainTables } from './chain.ts';

/** What a move did: "moved", or "same position" when the record already was in the asked place. */
export type RelinkOutcome = 'moved' | 'same position';

/** The record directly below the one with `id` in `displayed`: the first whose `sibling_of` is `id`. */
export function itemBelow<T extends ChainItem>(displayed: readonly T[], id: unknown): T | undefined {
  if (isEmptyLink(id)) return undefined;
  return displayed.find((item) => item.sibling_of === id);
}

/** The first record of a displayed list, if any. */
export function firstItem<T>(displayed: readonly T[]): T | undefined {
  return displayed[0];
}

/** The last record of a displayed list, if any. */
export function lastItem<T>(displayed: readonly T[]): T | undefined {
  return displayed[displayed.length - 1];
}

interface FieldWrite {
  id: string | undefined;
  field: 'sibling_of' | 'child_of';
  value: unknown;
}

// The link value to store: empty-ish values (missing, null) become the empty text.
function linkValue(value: unknown): unknown {
  return isEmptyLink(value) ? '' : value;
}

// A neighbour of the moved record, unless it is the moved record itself.
function other(id: string | undefined, movedId: string): string | undefined {
  return id === movedId ? undefined : id;
}

async function runWrites(table: ChainTable, writes: readonly FieldWrite[]): Promise<void> {
  for (const write of writes) {
    if (write.id === undefined || write.id === '') continue;
    await table.modify(write.id, write.field, write.value);
  }
}

function samePosition(): RelinkOutcome {
  console.log('same position');
  return 'same position';
}

/**
 * Appends a new record at the end of a list: adds `record` with `sibling_of` = `lastId` (the last
 * displayed record), or empty for an empty list. Resolves with the key the table gives back; rejects
 * with the table's error.
 */
export async function appendItem<R extends ChainItem>(
  table: ChainTableName,
  record: R,
  lastId: string | undefined,
  tables: ChainTables,
): Promise<unknown> {
  return tables[table].add({ ...record, sibling_of: linkValue(lastId) });
}

/** Where a new record goes below an existing one: the target, its parent (notes) and the record below it. */
export interface NewBelow {
  targetId: string;
  /** The target's `child_of`; used for notes only. */
  targetParent?: unknown;
  belowTargetId?: string | undefined;
}

/**
 * Adds a new record directly below the target: adds `record` with `sibling_of` = the target (for notes
 * also `child_of` = the target's parent), then gives the record below the target `sibling_of` = the new
 * record. Resolves with the key of the added record; rejects on the first failed write.
 */
export async function addBelow<R extends ChainItem>(
  table: ChainTableName,
  record: R,
  place: NewBelow,
  tables: ChainTables,
): Promise<unknown> {
  const added =
    table === 'notes'
      ? { ...record, child_of: linkValue(place.targetParent), sibling_of: place.targetId }
      : { ...record, sibling_of: place.targetId };
  const key = await tables[table].add(added);
  await runWrites(tables[table], [{ id: place.belowTargetId, field: 'sibling_of', value: record.id }]);
  return key;
}

/** Where a new note goes as the first sub-note: the parent and its first displayed sub-note. */
export interface NewFirstChild {
  parentId: string;
  firstChildId?: string | undefined;
}

/**
 * Adds a new note as the first sub-note of a parent: adds `note` with `child_of` = the parent and
 * `sibling_of` empty, then gives the parent's former first sub-note `sibling_of` = the new note.
 * Resolves with the key of the added note; rejects on the first failed write.
 */
export async function addAsFirstChild<R extends ChainItem>(
  note: R,
  place: NewFirstChild,
  tables: ChainTables,
): Promise<unknown> {
  const key = await tables.notes.add({ ...note, child_of: place.parentId, sibling_of: '' });
  await runWrites(tables.notes, [{ id: place.firstChildId, field: 'sibling_of', value: note.id }]);
  return key;
}

/** A record that has left its list (to the bin, or deleted): its old link and the record below it. */
export interface Removed {
  id: string;
  /** The removed record's stored `sibling_of`. */
  siblingOf: unknown;
  belowId?: string | undefined;
}

/**
 * Closes the gap a removed record leaves, to be called after it has left the list: the record below it
 * gets `sibling_of` = the removed record's `sibling_of`. Rejects with the table's error.
 */
export async function removeFromChain(table: ChainTableName, removed: Removed, tables: ChainTables): Promise<void> {
  const belowId = other(removed.belowId, removed.id);
  await runWrites(tables[table], [{ id: belowId, field: 'sibling_of', value: linkValue(removed.siblingOf) }]);
}

/** The record X to move, as displayed: its id, stored links and the record below it. */
export interface MovedItem {
  id: string;
  /** X's stored `sibling_of` (P). */
  siblingOf: unknown;
  /** X's stored `child_of`; notes only. */
  parent?: unknown;
  belowId?: string | undefined;
}

/** The place "directly below T": the target, its parent (notes) and the record below it. */
export interface BelowTarget {
  targetId: string;
  /** T's `child_of`; notes only. */
  targetParent?: unknown;
  belowTargetId?: string | undefined;
}

function sameParent(a: unknown, b: unknown): boolean {
  return (isEmptyLink(a) && isEmptyLink(b)) || a === b;
}

/**
 * Moves X directly below T: the record below T gets `sibling_of` = X; the record below X gets
 * `sibling_of` = X's old link; for notes X gets `child_of` = T's parent; X gets `sibling_of` = T.
 * Writes nothing and gives "same position" (also to the debug log) when X already names T (for notes:
 * and already has T's parent) or when T is X. Rejects on the first failed write.
 */
export async function moveBelow(
  table: ChainTableName,
  moved: MovedItem,
  place: BelowTarget,
  tables: ChainTables,
): Promise<RelinkOutcome> {
  const isNote = table === 'notes';
  if (place.targetId === moved.id) return samePosition();
  if (moved.siblingOf === place.targetId && (!isNote || sameParent(moved.parent, place.targetParent))) {
    return samePosition();
  }
  const writes: FieldWrite[] = [
    { id: other(place.belowTargetId, moved.id), field: 'sibling_of', value: moved.id },
    { id: other(moved.belowId, moved.id), field: 'sibling_of', value: linkValue(moved.siblingOf) },
  ];
  if (isNote) writes.push({ id: moved.id, field: 'child_of', value: linkValue(place.targetParent) });
  writes.push({ id: moved.id, field: 'sibling_of', value: place.targetId });
  await runWrites(tables[table], writes);
  return 'moved';
}

/**
 * Moves X to the top of a list whose first displayed record is `firstId` (for notes: the top level of
 * the notebook): that record gets `sibling_of` = X; the record below X gets X's old link; for notes X
 * gets `child_of` empty; X gets `sibling_of` empty. "same position" when X's link is empty (for notes:
 * and its `child_of` too). Rejects on the first failed write.
 */
export async function moveToTop(
  table: ChainTableName,
  moved: MovedItem,
  firstId: string | undefined,
  tables: ChainTables,
): Promise<RelinkOutcome> {
  const isNote = table === 'notes';
  if (isEmptyLink(moved.siblingOf) && (!isNote || isEmptyLink(moved.parent))) return samePosition();
  const writes: FieldWrite[] = [
    { id: other(firstId, moved.id), field: 'sibling_of', value: moved.id },
    { id: other(moved.belowId, moved.id), field: 'sibling_of', value: linkValue(moved.siblingOf) },
  ];
  if (isNote) writes.push({ id: moved.id, field: 'child_of', value: '' });
  writes.push({ id: moved.id, field: 'sibling_of', value: '' });
  await runWrites(tables[table], writes);
  return 'moved';
}

/** The place "first sub-note of R": R and its first displayed sub-note. */
export interface FirstChildOf {
  parentId: string;
  firstChildId?: string | undefined;
}

/**
 * Moves note X to be the first sub-note of R: R's first sub-note gets `sibling_of` = X; the note below
 * X gets X's old link; X gets `child_of` = R and `sibling_of` empty. "same position" when X's parent
 * already is R and its link is empty, or when R is X. Expanding R is the caller's. Rejects on the first
 * failed write. Placing X inside its own sub-tree is the caller's to prevent; tree building cuts the
 * cycle it would make.
 */
export async function moveAsFirstChild(
  moved: MovedItem,
  place: FirstChildOf,
  tables: ChainTables,
): Promise<RelinkOutcome> {
  if (place.parentId === moved.id) return samePosition();
  if (moved.parent === place.parentId && isEmptyLink(moved.siblingOf)) return samePosition();
  await runWrites(
    tables.notes,
    [
      { id: other(place.firstChildId, moved.id), field: 'sibling_of', value: moved.id },
      { id: other(moved.belowId, moved.id), field: 'sibling_of', value: linkValue(moved.siblingOf) },
      { id: moved.id, field: 'child_of', value: place.parentId },
      { id: moved.id, field: 'sibling_of', value: '' },
    ],
  );
  return 'moved';
}
