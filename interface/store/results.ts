// Helpers shared by the table functions: the failure for "the store gave back nothing", the sort by a
// field in IndexedDB key order, and the test for an empty link.
import { cmp } from 'dexie';

/** The error of a table function that got no result: `name returned "undefined"`. */
export function returnedUndefined(name: string): Error {
  return new Error(`${name} returned "undefined"`);
}

/** Gives `value`, or throws `name returned "undefined"` when it is undefined. */
export function required<T>(name: string, value: T | undefined): T {
  if (value === undefined) throw returnedUndefined(name);
  return value;
}

/** Whether `value` can be an IndexedDB key (and so is entered in an index). */
export function isIndexKey(value: unknown): boolean {
  if (typeof value === 'number') return !Number.isNaN(value);
  if (typeof value === 'string') return true;
  if (value instanceof Date) return !Number.isNaN(value.getTime());
  if (value instanceof ArrayBuffer || ArrayBuffer.isView(value)) return true;
  if (Array.isArray(value)) return value.every(isIndexKey);
  return false;
}

/**
 * A copy of `records` sorted by `field` in IndexedDB key order (numbers, then dates, texts, bytes,
 * lists), stable, so records with equal values keep their input order. Records whose value is no
 * valid key (missing, boolean, object) go last, in input order: they are listed, never dropped.
 */
export function sortByField<T>(records: readonly T[], field: string): T[] {
  const valueOf = (record: T): unknown => (record as Record<string, unknown>)[field];
  // Sorts a copy: a result from Dexie's live-query cache may be frozen.
  return [...records].sort((a, b) => {
    const va = valueOf(a);
    const vb = valueOf(b);
    const aIsKey = isIndexKey(va);
    const bIsKey = isIndexKey(vb);
    if (aIsKey && bIsKey) return cmp(va, vb) || 0;
    if (aIsKey) return -1;
    if (bIsKey) return 1;
    return 0;
  });
}

/** Whether a `sibling_of` or `child_of` value names no record: the empty text, missing or null. */
export function isEmptyLink(value: unknown): boolean {
  return value === '' || value === undefined || value === null;
}
