// Tree building against its step-by-step form, the cut of `child_of` cycles, and the invariants of the
// live tree and the bin's tree on seeded random forests with broken parents.
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import type { ChainNote } from './chain.ts';
import { orderNoteTree, orderTrashTree, sortNotes, sortNotesTrash } from './note-tree.ts';
import { literalSortNotes } from './testing/literal-ordering.ts';
import { memoryTables } from './testing/memory-tables.ts';
import {
  breakParent,
  breakSibling,
  hasParentCycle,
  randomForest,
  randomInt,
  seededRandom,
  shuffled,
  type Linked,
  type Random,
} from './testing/random-lists.ts';
import { allNodes, treeText } from './testing/tree-text.ts';

const note = (id: string, child_of: unknown, sibling_of: unknown = ''): ChainNote => ({ id, child_of, sibling_of });

/** A random forest with up to `maxBreaks` broken parents and siblings, in ascending id order. */
function randomBrokenForest(random: Random, count: number, maxBreaks: number): Linked[] {
  const notes = randomForest(random, count);
  if (notes.length > 0) {
    for (let k = randomInt(random, maxBreaks + 1); k > 0; k--) {
      if (random() < 0.5) breakParent(random, notes);
      else breakSibling(random, notes);
    }
  }
  return notes.sort((a, b) => (a.id < b.id ? -1 : 1));
}

beforeEach(() => {
  vi.spyOn(console, 'log').mockImplementation(() => {});
});
afterEach(() => {
  vi.restoreAllMocks();
});

describe('sortNotes and sortNotesTrash', () => {
  it('build the same forest and orphan repairs as the step-by-step form when no parents form a cycle', () => {
    let compared = 0;
    for (let seed = 1; seed <= 1500; seed++) {
      const random = seededRandom(seed);
      const notes = randomBrokenForest(random, randomInt(random, 40), 5);
      if (hasParentCycle(notes)) continue;
      compared++;
      const store = memoryTables();
      const live = literalSortNotes(notes, true);
      expect(sortNotes(notes, store.tables), `seed ${seed}`).toEqual(live.forest);
      expect(store.writes, `seed ${seed}`).toEqual(live.writes);
      expect(sortNotesTrash(notes), `seed ${seed}`).toEqual(literalSortNotes(notes, false).forest);
    }
    expect(compared).toBeGreaterThan(500);
  });

  it.each([
    {
      name: 'two notes naming each other',
      notes: [note('b', 'a'), note('a', 'b'), note('c', '')],
      shown: 'a(b) c',
      cut: ['a'],
    },
    {
      name: 'a note naming itself, with a sub-note',
      notes: [note('x', 'x'), note('y', 'x'), note('a', '')],
      shown: 'a x(y)',
      cut: ['x'],
    },
    {
      name: 'a three-note cycle below which a sub-tree hangs, delivered in any order',
      notes: [note('m', 'k'), note('k', 'q'), note('q', 'm'), note('s', 'q'), note('t', 's'), note('r', '')],
      shown: 'k(m(q(s(t)))) r',
      cut: ['k'],
    },
    {
      name: 'two separate cycles',
      notes: [note('d', 'c'), note('c', 'd'), note('f', 'e'), note('e', 'f')],
      shown: 'c(d) e(f)',
      cut: ['c', 'e'],
    },
  ])('cut a cycle of $name at its smallest id and show it at the top level', ({ notes, shown, cut }) => {
    for (const order of [notes, notes.slice().reverse()]) {
      const store = memoryTables();
      const forest = sortNotes(order, store.tables);
      expect(treeText(forest.slice().sort((a, b) => (a.id < b.id ? -1 : 1)))).toBe(shown);
      expect(store.writes).toEqual(order.filter((each) => cut.includes(each.id)).map((each) => ['notes', each.id, 'child_of', '']));
      expect(treeText(sortNotesTrash(order).sort((a, b) => (a.id < b.id ? -1 : 1)))).toBe(shown);
    }
  });

  it('show every note once, and after their repairs a second build keeps the tree and writes nothing', () => {
    for (let seed = 1; seed <= 1000; seed++) {
      const random = seededRandom(seed);
      const notes = randomBrokenForest(random, 1 + randomInt(random, 50), 8);
      const store = memoryTables({ notes });
      const tree = orderNoteTree(notes, store.tables);
      const shown = allNodes(tree).map((node) => node.id);
      expect(shown.slice().sort(), `seed ${seed}`).toEqual(notes.map((each) => each.id).sort());
      expect(allNodes(orderTrashTree(notes)).length, `seed ${seed}`).toBe(notes.length);

      const writesBefore = store.writes.length;
      const written = [...store.rows('notes').values()].sort((a, b) => (a.id < b.id ? -1 : 1));
      expect(hasParentCycle(written), `seed ${seed}`).toBe(false);
      expect(treeText(orderNoteTree(written, store.tables)), `seed ${seed}`).toBe(treeText(tree));
      expect(store.writes.length, `seed ${seed}`).toBe(writesBefore);
    }
  });

  it('give copies and leave the input records unchanged', () => {
    const notes = [note('a', ''), note('b', 'a'), note('c', 'gone')];
    const copy = structuredClone(notes);
    const forest = sortNotes(notes, memoryTables().tables);
    expect(notes).toEqual(copy);
    expect(allNodes(forest).some((node) => (notes as object[]).includes(node))).toBe(false);
  });

  it('log a failed orphan repair and still show the note at the top level', async () => {
    const error = vi.spyOn(console, 'error').mockImplementation(() => {});
    const store = memoryTables();
    store.failWhen(() => true);
    expect(treeText(sortNotes([note('a', 'gone')], store.tables))).toBe('a');
    await new Promise((resolve) => setTimeout(resolve, 0));
    expect(error.mock.calls.map(([line, id]) => [line, id])).toEqual([['---- notes child_of repair failed', 'a']]);
  });

  it('keep a deep chain of sub-notes without recursion limits', () => {
    const notes = Array.from({ length: 20000 }, (_, i) => note(`n${i}`, i === 0 ? '' : `n${i - 1}`));
    const forest = sortNotesTrash(shuffled(seededRandom(3), notes));
    expect(forest.map((node) => node.id)).toEqual(['n0']);
    let depth = 0;
    for (let at = forest[0]; at; at = at.children[0]) depth++;
    expect(depth).toBe(20000);
  });
});
