// What every ordered list shares: the shape of a chained record, the test for an empty link, and the
// writers through which repairs and relinking reach the tables. The writers are passed in, so the
// algorithms of this folder stay pure; `store-tables.ts` binds them to the store's table functions.

/**
 * A record of an ordered list. `id` is the record's key; `sibling_of` names the record directly above
 * it, empty for the first. Records from other devices may carry any value in `sibling_of` (a number,
 * null, nothing): such a value is never trusted, only compared.
 */
export interface ChainItem {
  id: string;
  sibling_of?: unknown;
}

/** A note as the tree needs it: a chained record that names its parent in `child_of`. */
export interface ChainNote extends ChainItem {
  child_of?: unknown;
}

/**
 * Whether a `sibling_of` or `child_of` value names no record: the empty text, missing, or null
 * (the same rule the table functions use). Any other value names a record, possibly one that does
 * not exist.
 */
export function isEmptyLink(value: unknown): boolean {
  return value === '' || value === undefined || value === null;
}

/** The three tables whose records form ordered lists. */
export type ChainTableName = 'notebooks' | 'notes' | 'contents';

/**
 * The two operations of one table that ordering and relinking use: `add` stores a complete new record
 * and resolves with its key; `modify` sets one field of the record `id` (no record with that id is no
 * error). Both reject on a store failure.
 */
export interface ChainTable {
  add(record: object): Promise<unknown>;
  modify(id: string, field: string, value: unknown): Promise<unknown>;
}

/** One writer per table; production code uses `storeTables`, tests pass recorders. */
export type ChainTables = Record<ChainTableName, ChainTable>;

/** Writes a debug line for a write that was issued without waiting for it and then failed. */
export function logFailedWrite(what: string, id: unknown, error: unknown): void {
  console.error(`---- ${what} failed`, id, error);
}
