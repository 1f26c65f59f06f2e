// The relinking rules: seeded random sequences of additions, moves and removals on a list and on a note
// tree, each followed by an ordering that must show the expected order and find nothing to repair; the
// places where a rule finds no move; and a write that fails halfway.
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import type { ChainItem, ChainNote, ChainTables } from './chain.ts';
import { orderNoteTree, type TreeNote } from './note-tree.ts';
import {
  addAsFirstChild,
  addBelow,
  appendItem,
  firstItem,
  itemBelow,
  lastItem,
  moveAsFirstChild,
  moveBelow,
  moveToTop,
  removeFromChain,
} from './relink.ts';
import { chainOrder, sortSiblings } from './sort-siblings.ts';
import { memoryTables, type MemoryTables } from './testing/memory-tables.ts';
import { pick, randomInt, seededRandom, type Random } from './testing/random-lists.ts';
import { allNodes, treeText } from './testing/tree-text.ts';

let log: ReturnType<typeof vi.spyOn>;
beforeEach(() => {
  log = vi.spyOn(console, 'log').mockImplementation(() => {});
});
afterEach(() => {
  vi.restoreAllMocks();
});

const note = (id: string, child_of: string, sibling_of: string): ChainNote => ({ id, child_of, sibling_of });

/** Orders the stored contents and checks that the ordering finds nothing to repair. */
function shownContents(store: MemoryTables): ChainItem[] {
  const before = store.writes.length;
  const live = [...store.rows('contents').values()].filter((record) => record.status !== 'deleted');
  const shown = sortSiblings(live, 'Note', store.tables);
  expect(store.writes.length, 'the ordering after a relinking writes nothing').toBe(before);
  return shown;
}

/** Builds and orders the stored note tree and checks that nothing needs repair. */
function shownTree(store: MemoryTables): TreeNote<ChainNote>[] {
  const before = store.writes.length;
  const tree = orderNoteTree([...store.rows('notes').values()] as ChainNote[], store.tables);
  expect(store.writes.length, 'the ordering after a relinking writes nothing').toBe(before);
  return tree;
}

describe('relinking a list', () => {
  it('keeps a random list consistent and in the expected order through additions, moves and removals', async () => {
    for (let seed = 1; seed <= 150; seed++) {
      const random = seededRandom(seed);
      const store = memoryTables();
      const model: string[] = [];
      let made = 0;
      for (let step = 0; step < 40; step++) {
        const shown = shownContents(store);
        expect(shown.map((item) => item.id), `seed ${seed} step ${step}`).toEqual(model);
        await randomListStep(random, store.tables, shown, model, () => `c${made++}`);
      }
    }
  });

  async function randomListStep(random: Random, tables: ChainTables, shown: ChainItem[], model: string[], newId: () => string) {
    const operation = shown.length < 2 ? pick(random, ['append', 'addBelow']) : pick(random, ['append', 'addBelow', 'below', 'top', 'remove']);
    const x = shown.length > 0 ? pick(random, shown) : undefined;
    const below = (id: string | undefined) => itemBelow(shown, id)?.id;
    if (operation === 'append' || x === undefined) {
      const id = newId();
      await appendItem('contents', { id, sibling_of: 'overwritten' }, lastItem(shown)?.id, tables);
      model.push(id);
    } else if (operation === 'addBelow') {
      const id = newId();
      await addBelow('contents', { id, sibling_of: '' }, { targetId: x.id, belowTargetId: below(x.id) }, tables);
      model.splice(model.indexOf(x.id) + 1, 0, id);
    } else if (operation === 'below') {
      const target = pick(random, shown);
      const moved = { id: x.id, siblingOf: x.sibling_of, belowId: below(x.id) };
      const expectSame = target.id === x.id || x.sibling_of === target.id;
      const outcome = await moveBelow('contents', moved, { targetId: target.id, belowTargetId: below(target.id) }, tables);
      expect(outcome).toBe(expectSame ? 'same position' : 'moved');
      if (!expectSame) {
        model.splice(model.indexOf(x.id), 1);
        model.splice(model.indexOf(target.id) + 1, 0, x.id);
      }
    } else if (operation === 'top') {
      const moved = { id: x.id, siblingOf: x.sibling_of, belowId: below(x.id) };
      const outcome = await moveToTop('contents', moved, firstItem(shown)?.id, tables);
      expect(outcome).toBe(model[0] === x.id ? 'same position' : 'moved');
      model.splice(model.indexOf(x.id), 1);
      model.unshift(x.id);
    } else {
      // The record leaves the list first, then the gap is closed.
      await tables.contents.modify(x.id, 'status', 'deleted');
      const removed = { id: x.id, siblingOf: x.sibling_of, belowId: below(x.id) };
      model.splice(model.indexOf(x.id), 1);
      await removeFromChain('contents', removed, tables);
    }
  }
});

describe('relinking a note tree', () => {
  it('keeps a random tree consistent and shaped as expected through additions and moves', async () => {
    for (let seed = 1; seed <= 150; seed++) {
      const random = seededRandom(seed);
      const store = memoryTables();
      const model = new Map<string, string[]>([['', []]]);
      let made = 0;
      for (let step = 0; step < 40; step++) {
        const shown = shownTree(store);
        expect(treeText(shown), `seed ${seed} step ${step}`).toBe(modelText(model, ''));
        await randomTreeStep(random, store.tables, shown, model, () => `n${made++}`);
      }
    }
  });

  function modelText(model: Map<string, string[]>, parent: string): string {
    return (model.get(parent) ?? [])
      .map((id) => ((model.get(id) ?? []).length > 0 ? `${id}(${modelText(model, id)})` : id))
      .join(' ');
  }

  function parentInModel(model: Map<string, string[]>, id: string): string {
    for (const [parent, children] of model) if (children.includes(id)) return parent;
    throw new Error(`${id} is not in the model`);
  }

  async function randomTreeStep(
    random: Random,
    tables: ChainTables,
    tree: TreeNote<ChainNote>[],
    model: Map<string, string[]>,
    newId: () => string,
  ) {
    // Neighbours come from the rows as displayed: each list ordered as the view orders it.
    const siblingsOf = new Map<string, TreeNote<ChainNote>[]>([['', tree]]);
    for (const node of allNodes(tree)) siblingsOf.set(node.id, chainOrder(node.children));
    const nodes = allNodes(tree);
    const listOf = (node: ChainNote) => siblingsOf.get(parentInModel(model, node.id))!;
    const below = (node: ChainNote) => itemBelow(listOf(node), node.id)?.id;
    const subTree = (node: TreeNote<ChainNote>) => new Set(allNodes([node]).map((each) => each.id));
    const operations = nodes.length === 0 ? ['add'] : ['addBelow', 'add', 'below', 'child', 'top'];

    const operation = pick(random, operations);
    if (operation === 'add') {
      const parent = nodes.length > 0 && random() < 0.7 ? pick(random, nodes).id : '';
      const id = newId();
      if (parent === '') {
        await appendItem('notes', { id, child_of: '', sibling_of: 'x' }, lastItem(tree)?.id, tables);
        model.get('')!.push(id);
      } else {
        await addAsFirstChild({ id, sibling_of: 'x' }, { parentId: parent, firstChildId: firstItem(siblingsOf.get(parent)!)?.id }, tables);
        model.get(parent)!.unshift(id);
      }
      model.set(id, []);
      return;
    }
    const x = pick(random, nodes);
    const moved = { id: x.id, siblingOf: x.sibling_of, parent: x.child_of, belowId: below(x) };
    const xParent = parentInModel(model, x.id);
    if (operation === 'addBelow') {
      const id = newId();
      await addBelow('notes', { id, sibling_of: '' }, { targetId: x.id, targetParent: x.child_of, belowTargetId: below(x) }, tables);
      const list = model.get(xParent)!;
      list.splice(list.indexOf(x.id) + 1, 0, id);
      model.set(id, []);
    } else if (operation === 'below') {
      const outside = nodes.filter((node) => !subTree(x).has(node.id));
      if (outside.length === 0) return;
      const target = pick(random, outside);
      const outcome = await moveBelow('notes', moved, { targetId: target.id, targetParent: target.child_of, belowTargetId: below(target) }, tables);
      if (x.sibling_of === target.id) return void expect(outcome).toBe('same position');
      expect(outcome).toBe('moved');
      model.get(xParent)!.splice(model.get(xParent)!.indexOf(x.id), 1);
      const list = model.get(parentInModel(model, target.id))!;
      list.splice(list.indexOf(target.id) + 1, 0, x.id);
    } else if (operation === 'child') {
      const outside = nodes.filter((node) => !subTree(x).has(node.id));
      if (outside.length === 0) return;
      const parent = pick(random, outside);
      const outcome = await moveAsFirstChild(moved, { parentId: parent.id, firstChildId: firstItem(siblingsOf.get(parent.id)!)?.id }, tables);
      if (xParent === parent.id && model.get(parent.id)![0] === x.id) return void expect(outcome).toBe('same position');
      expect(outcome).toBe('moved');
      model.get(xParent)!.splice(model.get(xParent)!.indexOf(x.id), 1);
      model.get(parent.id)!.unshift(x.id);
    } else {
      const outcome = await moveToTop('notes', moved, firstItem(tree)?.id, tables);
      if (xParent === '' && model.get('')![0] === x.id) return void expect(outcome).toBe('same position');
      expect(outcome).toBe('moved');
      model.get(xParent)!.splice(model.get(xParent)!.indexOf(x.id), 1);
      model.get('')!.unshift(x.id);
    }
  }
});

describe('relinking rules', () => {
  // R with four sub-notes S1..S4, then T at the top level.
  const family = [
    note('R', '', ''),
    note('T', '', 'R'),
    note('S1', 'R', ''),
    note('S2', 'R', 'S1'),
    note('S3', 'R', 'S2'),
    note('S4', 'R', 'S3'),
  ];

  it('moves R\'s third sub-note to be its first: the former first below it, the former fourth below the second', async () => {
    const store = memoryTables({ notes: family });
    const moved = { id: 'S3', siblingOf: 'S2', parent: 'R', belowId: 'S4' };
    expect(await moveAsFirstChild(moved, { parentId: 'R', firstChildId: 'S1' }, store.tables)).toBe('moved');
    expect(store.writes).toEqual([
      ['notes', 'S1', 'sibling_of', 'S3'],
      ['notes', 'S4', 'sibling_of', 'S2'],
      ['notes', 'S3', 'child_of', 'R'],
      ['notes', 'S3', 'sibling_of', ''],
    ]);
    expect(treeText(shownTree(store))).toBe('R(S3 S1 S2 S4) T');
  });

  it.each([
    ['below the note directly above it', () => moveBelow('notes', { id: 'S2', siblingOf: 'S1', parent: 'R' }, { targetId: 'S1', targetParent: 'R' }, memoryTables().tables)],
    ['below itself', () => moveBelow('notes', { id: 'S2', siblingOf: 'S1', parent: 'R' }, { targetId: 'S2', targetParent: 'R' }, memoryTables().tables)],
    ['a notebook below the one directly above it', () => moveBelow('notebooks', { id: 'B', siblingOf: 'A' }, { targetId: 'A' }, memoryTables().tables)],
    ['the first sub-note as first sub-note', () => moveAsFirstChild({ id: 'S1', siblingOf: '', parent: 'R' }, { parentId: 'R', firstChildId: 'S1' }, memoryTables().tables)],
    ['a note as its own sub-note', () => moveAsFirstChild({ id: 'S1', siblingOf: '', parent: 'R' }, { parentId: 'S1' }, memoryTables().tables)],
    ['the first top-level note to the top', () => moveToTop('notes', { id: 'R', siblingOf: '', parent: '' }, 'R', memoryTables().tables)],
    ['the first content item to the top', () => moveToTop('contents', { id: 'C', siblingOf: '' }, 'C', memoryTables().tables)],
  ])('writes nothing and reports "same position" when moving %s', async (_name, move) => {
    expect(await move()).toBe('same position');
    expect(log.mock.calls).toEqual([['same position']]);
  });

  it('moves a note whose stale link names the target but which sits under another parent', async () => {
    // S2 names T, a top-level note, but is a sub-note of R: "below T" must still move it there.
    const store = memoryTables({ notes: [note('R', '', ''), note('T', '', 'R'), note('S2', 'R', 'T')] });
    const outcome = await moveBelow('notes', { id: 'S2', siblingOf: 'T', parent: 'R' }, { targetId: 'T', targetParent: '' }, store.tables);
    expect(outcome).toBe('moved');
    expect(treeText(shownTree(store))).toBe('R T S2');
  });

  it('never makes the moved note name itself when a neighbour is the moved note', async () => {
    // R is shown first but its stored link was not yet repaired: the first note is the moved note.
    const store = memoryTables({ notes: [note('R', '', 'gone'), note('T', '', 'R')] });
    await moveToTop('notes', { id: 'R', siblingOf: 'gone', parent: '', belowId: 'T' }, 'R', store.tables);
    expect(store.writes.some(([, id, field, value]) => id === 'R' && field === 'sibling_of' && value === 'R')).toBe(false);
    expect(treeText(orderNoteTree([...store.rows('notes').values()] as ChainNote[], store.tables))).toBe('R T');
  });

  it('adds a new note below a sub-note in the same parent, and a first sub-note in front of the others', async () => {
    const store = memoryTables({ notes: family });
    await addBelow('notes', { id: 'N', child_of: '', sibling_of: '' }, { targetId: 'S2', targetParent: 'R', belowTargetId: 'S3' }, store.tables);
    await addAsFirstChild({ id: 'F', child_of: '', sibling_of: 'x' }, { parentId: 'S2' }, store.tables);
    await appendItem('notes', { id: 'L', child_of: '', sibling_of: 'x' }, 'T', store.tables);
    expect(store.rows('notes').get('N')).toEqual({ id: 'N', child_of: 'R', sibling_of: 'S2' });
    expect(treeText(shownTree(store))).toBe('R(S1 S2(F) N S3 S4) T L');
  });

  it('stops at a failed write, keeps the writes before it, and leaves the rest to the ordering', async () => {
    const store = memoryTables({ notes: family });
    store.failWhen(([, id, field]) => id === 'S3' && field === 'child_of');
    const moved = { id: 'S3', siblingOf: 'S2', parent: 'R', belowId: 'S4' };
    await expect(moveBelow('notes', moved, { targetId: 'T', targetParent: '' }, store.tables)).rejects.toThrow('injected failure');
    expect(store.writes).toEqual([
      ['notes', 'S4', 'sibling_of', 'S2'],
      ['notes', 'S3', 'child_of', ''],
    ]);
    // S3 and S4 now both name S2 under R; the ordering shows each note once and repairs the top level.
    const tree = orderNoteTree([...store.rows('notes').values()] as ChainNote[], store.tables);
    expect(treeText(tree)).toBe('R(S1 S2 S4 S3) T');
  });

  it('gives a new item of an empty list an empty link, and the record below a removed one its link', async () => {
    const store = memoryTables({ contents: [{ id: 'A', sibling_of: '' }, { id: 'B', sibling_of: 'A' }] });
    await appendItem('contents', { id: 'X', sibling_of: 'junk' }, undefined, store.tables);
    await removeFromChain('contents', { id: 'A', siblingOf: null, belowId: 'B' }, store.tables);
    await removeFromChain('contents', { id: 'B', siblingOf: '' }, store.tables);
    expect(store.writes).toEqual([
      ['contents', 'add', 'X'],
      ['contents', 'B', 'sibling_of', ''],
    ]);
    expect(store.rows('contents').get('X')?.sibling_of).toBe('');
  });
});
