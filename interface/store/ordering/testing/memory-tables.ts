// Test support: the writers of the ordering code over plain in-memory tables, recording every write in
// the order it was issued, with a switch that makes chosen writes fail. Stands in for the store only
// in the tests of the pure algorithms; the store itself is exercised in store-tables.test.ts.
// Never imported by application code.
import type { ChainTableName, ChainTables } from '../chain.ts';

/** One issued write: [table, id, field, value], or [table, "add", id] for an added record. */
export type RecordedWrite = [table: ChainTableName, id: unknown, field: string, value: unknown] | [ChainTableName, 'add', unknown];

type Row = Record<string, unknown> & { id: string };

export interface MemoryTables {
  tables: ChainTables;
  /** Every write in issue order, failed ones included. */
  writes: RecordedWrite[];
  /** The records of one table, keyed by id. */
  rows(table: ChainTableName): Map<string, Row>;
  /** Makes every later write for which `predicate` holds reject. */
  failWhen(predicate: (write: RecordedWrite) => boolean): void;
}

/** In-memory tables holding copies of `initial`; `modify` of a missing id changes nothing, as the store. */
export function memoryTables(initial: Partial<Record<ChainTableName, readonly object[]>> = {}): MemoryTables {
  const data: Record<ChainTableName, Map<string, Row>> = { notebooks: new Map(), notes: new Map(), contents: new Map() };
  for (const [table, records] of Object.entries(initial) as [ChainTableName, readonly Row[]][]) {
    for (const record of records) data[table].set(record.id, { ...record });
  }
  const writes: RecordedWrite[] = [];
  let fails: (write: RecordedWrite) => boolean = () => false;

  const tableOf = (table: ChainTableName) => ({
    add(record: object): Promise<unknown> {
      const row = { ...(record as Row) };
      const write: RecordedWrite = [table, 'add', row.id];
      writes.push(write);
      if (fails(write)) return Promise.reject(new Error(`injected failure: add ${row.id}`));
      data[table].set(row.id, row);
      return Promise.resolve(row.id);
    },
    modify(id: string, field: string, value: unknown): Promise<unknown> {
      const write: RecordedWrite = [table, id, field, value];
      writes.push(write);
      if (fails(write)) return Promise.reject(new Error(`injected failure: ${field} of ${id}`));
      const row = data[table].get(id);
      if (row) row[field] = value;
      return Promise.resolve(row ? 1 : 0);
    },
  });

  return {
    tables: { notebooks: tableOf('notebooks'), notes: tableOf('notes'), contents: tableOf('contents') },
    writes,
    rows: (table) => data[table],
    failWhen(predicate) {
      fails = predicate;
    },
  };
}
