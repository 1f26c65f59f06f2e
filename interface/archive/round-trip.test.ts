// Export and import on the real schema (fake-indexeddb stands in for the web view's IndexedDB): a
// seeded random database comes back as the same notebooks after id mapping, twice as two copies, and
// a single notebook's archive brings exactly that notebook.
import { describe, expect, it } from 'vitest';
import { closeDatabase, getDatabase, type TableName } from '../store';
import { chainOrder } from '../store/ordering';
import { openFreshDatabase, useFreshDatabase } from '../store/testing/fresh-database';
import { archiveTables, linkFields } from './archive-format';
import { importArchive } from './import-archive';
import { readArchive } from './read-archive';
import { oneNotebook, wholeDatabase, type RecordSource } from './record-sources';
import { archiveBytes, snapshot } from './testing/archive-helpers';
import { seedRandomDatabase } from './testing/random-database';
import { memorySource } from './zip-reader';

type StoredRecord = Record<string, unknown> & { id: string };
type Tables = Record<TableName, StoredRecord[]>;

useFreshDatabase();

/** The records the notebooks of `tables` own (what an import brings). */
function owned(tables: Tables): Tables {
  const notebooks = new Set(tables.notebooks.map((r) => r.id));
  const notes = tables.notes.filter((r) => notebooks.has(r.notebook_id as string));
  const noteIds = new Set(notes.map((r) => r.id));
  const contents = tables.contents.filter((r) => noteIds.has(r.note_id as string));
  const contentIds = new Set(contents.map((r) => r.id));
  const of = (list: StoredRecord[]) => list.filter((r) => contentIds.has(r.content_id as string));
  return { notebooks: tables.notebooks, notes, contents, contents_data: of(tables.contents_data), images: of(tables.images), audios: of(tables.audios) };
}

/** Pairs records across imports: timestamps are unique per table, and per type among one card's payloads. */
const pairKey = (record: StoredRecord) => `${String(record.timestamp)}|${String(record.type ?? '')}`;

/**
 * Checks that `after` holds `before` under new ids: records paired by their unique timestamps, every
 * non-link field equal, every link mapped through the pairing, and every link to a record that is not
 * there mapped consistently to an id that names no record. Notebooks' `sibling_of` is checked by order.
 */
function expectSameAfterIdMapping(before: Tables, after: Tables): void {
  const mapping = new Map<string, string>();
  for (const table of archiveTables) {
    expect(after[table].length, table).toBe(before[table].length);
    const byTime = new Map(after[table].map((r) => [pairKey(r), r]));
    for (const record of before[table]) {
      const twin = byTime.get(pairKey(record));
      expect(twin, `${table}/${record.id}`).toBeDefined();
      expect(twin!.id).not.toBe(record.id);
      mapping.set(record.id, twin!.id);
    }
  }
  const allAfter = new Set(archiveTables.flatMap((table) => after[table].map((r) => r.id)));
  const dangling = new Map<string, string>();
  for (const table of archiveTables) {
    const byTime = new Map(after[table].map((r) => [pairKey(r), r]));
    for (const record of before[table]) {
      const twin = byTime.get(pairKey(record))!;
      expect(Object.keys(twin).sort()).toEqual(Object.keys(record).sort());
      for (const [field, value] of Object.entries(record)) {
        if (field === 'id' || (table === 'notebooks' && field === 'sibling_of')) continue;
        if (field in linkFields[table] && typeof value === 'string' && value !== '') {
          const mapped = mapping.get(value);
          if (mapped !== undefined) {
            expect(twin[field], `${table}.${field}`).toBe(mapped);
          } else {
            expect(allAfter.has(twin[field] as string), `${table}.${field} dangles`).toBe(false);
            expect(dangling.get(value) ?? twin[field]).toBe(twin[field]);
            dangling.set(value, twin[field] as string);
          }
        } else {
          expect(twin[field], `${table}/${record.id}.${field}`).toEqual(value);
        }
      }
    }
  }
  const order = (list: StoredRecord[]) => chainOrder([...list].sort((a, b) => (a.timestamp as number) - (b.timestamp as number))).map((r) => r.name);
  expect(order(after.notebooks)).toEqual(order(before.notebooks));
}

async function moveToEmptyStore(): Promise<void> {
  closeDatabase();
  await openFreshDatabase();
}

/** A source of the records in `tables` (missing tables empty), without a database. */
function listSource(tables: Partial<Tables>): RecordSource {
  return {
    scope: 'all',
    total: async () => 1,
    async *batches(table) {
      yield tables[table] ?? [];
    },
  };
}

describe('archive round trip', () => {
  it('brings back values JSON cannot carry beside records that are JSON as they are', async () => {
    const records = [
      { id: 'plain', content_id: 'c', data: { ops: [{ insert: 'x' }, null], list: [1, 'two', true] }, empty: undefined },
      { id: 'date', content_id: 'c', data: { when: new Date(86_400_000) } },
      { id: 'numbers', content_id: 'c', data: [Number.NaN, Number.POSITIVE_INFINITY, -Number.MAX_VALUE] },
      { id: 'marker', content_id: 'c', data: { $bytes: 'not a reference', inner: { $text: 1 } } },
      { id: 'bytes', content_id: 'c', data: { raw: new Uint8Array([0, 1, 255]) } },
      { id: 'holes', content_id: 'c', data: [1, undefined, 3] },
    ];
    const archive = await readArchive(memorySource(await archiveBytes(listSource({ contents_data: records }))));
    const { empty: _, ...plain } = records[0]!;
    expect(archive.tables.contents_data).toEqual([plain, ...records.slice(1, 5), { id: 'holes', content_id: 'c', data: [1, null, 3] }]);
  });


  it('brings a random database back as the same notebooks under new ids, and a second import as a second copy', async () => {
    const seeded = await seedRandomDatabase({ seed: 7, notebooks: 3, notesPerNotebook: 30 });
    const bytes = await archiveBytes(wholeDatabase());
    const archive = await readArchive(memorySource(bytes));
    expect(archive.manifest).toMatchObject({ format: 'tarnwick-archive', version: 1, scope: 'all', files: expect.any(Number) });
    expect(archive.manifest.notebooks.map((n) => n.name)).toEqual(['Notebook 0', 'Notebook 1', 'Notebook 2']);
    // Reading gives back exactly what was stored.
    for (const table of archiveTables) {
      const stored = [...seeded[table]].sort((a, b) => a.id.localeCompare(b.id));
      expect([...archive.tables[table]].sort((a, b) => a.id.localeCompare(b.id)), table).toEqual(stored);
    }

    await moveToEmptyStore();
    const first = await importArchive(archive);
    expect(first.leftOut).toBe(1);
    const once = await snapshot();
    expectSameAfterIdMapping(owned(seeded), once);

    const second = await importArchive(await readArchive(memorySource(bytes)));
    const twice = await snapshot();
    for (const table of archiveTables) expect(twice[table].length).toBe(2 * once[table].length);
    // The first copy is untouched but for the link of the notebook the second copy hangs below.
    const firstIds = new Set(first.notebooks.map((n) => n.id));
    for (const table of archiveTables.filter((t) => t !== 'notebooks')) {
      expect(twice[table].filter((r) => once[table].some((o) => o.id === r.id))).toEqual(once[table]);
    }
    expect(second.notebooks.every((n) => !firstIds.has(n.id))).toBe(true);
    const listed = chainOrder(twice.notebooks.sort((a, b) => (a.timestamp as number) - (b.timestamp as number) || a.id.localeCompare(b.id)));
    expect(listed.map((n) => n.id)).toEqual([...first.notebooks, ...second.notebooks].map((n) => n.id));
  });

  it('exports one notebook with its bin and imports it below the notebooks already there', async () => {
    const seeded = await seedRandomDatabase({ seed: 11, notebooks: 2, notesPerNotebook: 20 });
    const chosen = seeded.notebooks[1]!;
    const bytes = await archiveBytes(oneNotebook(chosen.id));
    const archive = await readArchive(memorySource(bytes));
    expect(archive.manifest.scope).toBe('notebook');
    expect(archive.manifest.notebooks).toEqual([{ id: chosen.id, name: chosen.name }]);
    expect(archive.tables.notes.some((note) => note.status === 'deleted')).toBe(true);

    const before = await snapshot();
    const outcome = await importArchive(archive);
    const after = await snapshot();
    for (const table of archiveTables) {
      expect(after[table].filter((r) => before[table].some((b) => b.id === r.id))).toEqual(before[table]);
    }
    const added = (table: TableName) => after[table].filter((r) => !before[table].some((b) => b.id === r.id));
    const expected = owned({ ...seeded, notebooks: [chosen] });
    const got = Object.fromEntries(archiveTables.map((table) => [table, added(table)])) as Tables;
    expectSameAfterIdMapping(expected, got);
    const copy = got.notebooks[0]!;
    expect(copy.sibling_of).toBe(seeded.notebooks[1]!.id);
    expect(outcome.notebooks).toEqual([{ id: copy.id, name: chosen.name }]);
    expect(await getDatabase().notebooks.count()).toBe(3);
  });
});
