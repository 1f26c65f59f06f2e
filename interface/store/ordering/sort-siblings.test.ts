// The ordering pass against its step-by-step form on seeded random lists, its invariants, records with
// links of the wrong type, and failing write-backs.
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import type { ChainItem, ChainTables } from './chain.ts';
import { chainOrder, sortSiblings } from './sort-siblings.ts';
import { literalSortSiblings } from './testing/literal-ordering.ts';
import { memoryTables } from './testing/memory-tables.ts';
import { breakSibling, randomChain, randomInt, seededRandom, shuffled, type Random } from './testing/random-lists.ts';

const kinds = ['Notebooks', 'Notebook', 'Note', 'children'];

/** Whether `records` form one consistent chain: one first item, every link unique and inside, all reached. */
function isConsistentChain(records: readonly ChainItem[]): boolean {
  if (records.length === 0) return true;
  const firsts = records.filter((record) => record.sibling_of === '');
  const below = new Map(records.map((record) => [record.sibling_of, record]));
  if (firsts.length !== 1 || below.size !== records.length) return false;
  let reached = 0;
  for (let at = firsts[0]; at; at = below.get(at.id)) if (++reached > records.length) return false;
  return reached === records.length;
}

/** A random list: a chain of up to `maxCount` items with up to `maxBreaks` broken links, shuffled. */
function randomBrokenList(random: Random, maxCount: number, maxBreaks: number): ChainItem[] {
  const items = randomChain(random, randomInt(random, maxCount + 1));
  if (items.length > 0) for (let k = randomInt(random, maxBreaks + 1); k > 0; k--) breakSibling(random, items);
  return shuffled(random, items);
}

beforeEach(() => {
  vi.spyOn(console, 'log').mockImplementation(() => {});
});
afterEach(() => {
  vi.restoreAllMocks();
});

describe('sortSiblings', () => {
  it('orders and writes exactly as the step-by-step pass on random broken lists', () => {
    for (let seed = 1; seed <= 3000; seed++) {
      const random = seededRandom(seed);
      const large = seed % 50 === 0;
      const list = randomBrokenList(random, large ? 400 : 12, large ? 40 : 4);
      const kind = kinds[seed % kinds.length]!;
      const store = memoryTables();
      const result = sortSiblings(list, kind, store.tables);
      const expected = literalSortSiblings(list, kind);
      expect(result, `seed ${seed}`).toEqual(expected.result);
      expect(result.every((record, i) => record === expected.result[i]), `seed ${seed}: same objects`).toBe(true);
      expect(store.writes, `seed ${seed}`).toEqual(expected.writes);
    }
  });

  it('shows a consistent chain in chain order whatever the input order, and writes nothing', () => {
    for (let seed = 1; seed <= 300; seed++) {
      const random = seededRandom(seed);
      const chain = randomChain(random, randomInt(random, 60));
      const store = memoryTables();
      expect(sortSiblings(shuffled(random, chain), 'Notebook', store.tables), `seed ${seed}`).toEqual(chain);
      expect(store.writes).toEqual([]);
    }
  });

  it('shows every item once, and after its write-back a second pass keeps the order and writes nothing', () => {
    for (let seed = 1; seed <= 1000; seed++) {
      const random = seededRandom(seed);
      const list = randomBrokenList(random, 30, 6);
      const store = memoryTables({ contents: list });
      const first = sortSiblings(list, 'Note', store.tables);
      expect(new Set(first).size, `seed ${seed}`).toBe(list.length);
      expect(first.length).toBe(list.length);

      const written = [...store.rows('contents').values()];
      if (written.length > 1) expect(isConsistentChain(written), `seed ${seed}`).toBe(true);
      const writesBefore = store.writes.length;
      const second = sortSiblings(shuffled(random, written), 'Note', store.tables);
      expect(second.map((record) => record.id), `seed ${seed}`).toEqual(first.map((record) => record.id));
      expect(store.writes.length, `seed ${seed}`).toBe(writesBefore);
    }
  });

  it.each([
    ['null as the first link', [{ id: 'A', sibling_of: null }, { id: 'B', sibling_of: 'A' }], 'A B', [['A', '']]],
    ['no sibling_of at all, read as empty', [{ id: 'A', sibling_of: '' }, { id: 'B' }], 'B A', [['B', ''], ['A', 'B']]],
    ['a number from another device', [{ id: 'A', sibling_of: '' }, { id: 'B', sibling_of: 7 }, { id: 'C', sibling_of: 'B' }], 'A B C', [['B', 'A']]],
    ['an object', [{ id: 'B', sibling_of: { id: 'A' } }, { id: 'A', sibling_of: '' }], 'A B', [['B', 'A']]],
    ['an item naming itself goes to the front', [{ id: 'A', sibling_of: '' }, { id: 'B', sibling_of: 'B' }], 'B A', [['B', ''], ['A', 'B']]],
  ] as [string, ChainItem[], string, [string, string][]][])('repairs %s to text links', (_name, list, shown, repairs) => {
    const store = memoryTables();
    expect(sortSiblings(list, 'Notebook', store.tables).map((record) => record.id).join(' ')).toBe(shown);
    expect(store.writes).toEqual(repairs.map(([id, value]) => ['notes', id, 'sibling_of', value]));
  });

  it('leaves the input list and its records unchanged', () => {
    const list = [{ id: 'B', sibling_of: 'A' }, { id: 'A', sibling_of: 'gone' }];
    const copy = structuredClone(list);
    sortSiblings(list, 'Notebook', memoryTables().tables);
    expect(list).toEqual(copy);
  });

  it('logs a failed or throwing write-back, issues the other writes and still gives the order', async () => {
    const error = vi.spyOn(console, 'error').mockImplementation(() => {});
    const store = memoryTables();
    store.failWhen(([, id]) => id === 'B');
    const throwing: ChainTables = {
      ...store.tables,
      notes: {
        add: store.tables.notes.add,
        modify: (id, field, value) => {
          if (id === 'C') throw new Error('closed');
          return store.tables.notes.modify(id, field, value);
        },
      },
    };
    const list = [{ id: 'C', sibling_of: 'x' }, { id: 'B', sibling_of: 'y' }, { id: 'A', sibling_of: 'z' }];
    expect(sortSiblings(list, 'Notebook', throwing).map((record) => record.id)).toEqual(['C', 'B', 'A']);
    await new Promise((resolve) => setTimeout(resolve, 0));
    expect(store.writes.map(([, id]) => id)).toEqual(['B', 'A']);
    expect(error.mock.calls.map(([line, id]) => [line, id])).toEqual([
      ['---- notes sibling_of write-back failed', 'C'],
      ['---- notes sibling_of write-back failed', 'B'],
    ]);
  });

  it('orders a chain delivered in reverse', () => {
    const chain = randomChain(seededRandom(7), 2000);
    expect(chainOrder(chain.slice().reverse())).toEqual(chain);
  });
});
