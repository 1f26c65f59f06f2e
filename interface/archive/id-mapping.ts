// New ids for the records of an archive that is imported as new notebooks. Every field that names a
// record (see linkFields) is rewritten through the map of the table it names; a link to a record the
// archive does not hold (a broken chain, a selected note that is gone) gets a fresh id of its own, the
// same one wherever the old id appears, so the link stays broken in the same way and can never name a
// record that already exists here. Payloads are searched for texts equal to an id of the archive.
import { makeId, type TableName } from '../store';
import { archiveTables, linkFields, payloadFields } from './archive-format';

type StoredRecord = Record<string, unknown> & { id: string };

/** Old id to new id, per table. */
export type IdMaps = Record<TableName, Map<string, string>>;

function emptyMaps(): IdMaps {
  return Object.fromEntries(archiveTables.map((table) => [table, new Map<string, string>()])) as IdMaps;
}

/** A new id for each record of `tables`. */
export function newIdsFor(tables: Record<TableName, StoredRecord[]>): IdMaps {
  const maps = emptyMaps();
  for (const table of archiveTables) for (const record of tables[table]) maps[table].set(record.id, makeId());
  return maps;
}

function mappedLink(value: unknown, table: TableName, maps: IdMaps, dangling: IdMaps): unknown {
  if (typeof value !== 'string' || value === '') return value;
  const known = maps[table].get(value);
  if (known !== undefined) return known;
  let fresh = dangling[table].get(value);
  if (fresh === undefined) {
    fresh = makeId();
    dangling[table].set(value, fresh);
  }
  return fresh;
}

function mappedPayload(value: unknown, anyId: Map<string, string>, depth = 0): unknown {
  if (typeof value === 'string') return anyId.get(value) ?? value;
  if (depth > 100 || value === null || typeof value !== 'object') return value;
  if (Array.isArray(value)) return value.map((item) => mappedPayload(item, anyId, depth + 1));
  if (Object.getPrototypeOf(value) !== Object.prototype) return value;
  const out: Record<string, unknown> = {};
  for (const [key, member] of Object.entries(value)) out[key] = mappedPayload(member, anyId, depth + 1);
  return out;
}

/**
 * Copies of the records of `tables` under their new ids from `maps`, with every link and every id
 * inside a payload rewritten. The records themselves are not changed.
 */
export function rewriteIds(tables: Record<TableName, StoredRecord[]>, maps: IdMaps): Record<TableName, StoredRecord[]> {
  const dangling = emptyMaps();
  const anyId = new Map<string, string>();
  for (const table of archiveTables) for (const [from, to] of maps[table]) anyId.set(from, to);
  const out = {} as Record<TableName, StoredRecord[]>;
  for (const table of archiveTables) {
    const links = Object.entries(linkFields[table]);
    const payloads = payloadFields[table] ?? [];
    out[table] = tables[table].map((record) => {
      const copy: StoredRecord = { ...record, id: maps[table].get(record.id) ?? makeId() };
      for (const [field, target] of links) if (field in copy) copy[field] = mappedLink(copy[field], target, maps, dangling);
      for (const field of payloads) if (field in copy) copy[field] = mappedPayload(copy[field], anyId);
      return copy;
    });
  }
  return out;
}
