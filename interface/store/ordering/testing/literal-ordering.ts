// Test support: the ordering pass and tree building written down step by step, as plainly as possible
// (array searches, splices, a depth-first search for every parent), to check the fast versions against.
// Never imported by application code.
import { isEmptyLink, type ChainItem, type ChainNote } from '../chain.ts';

/** One write the literal pass would issue: [table, id, field, value]. */
export type LiteralWrite = [table: string, id: unknown, field: string, value: unknown];

const writeBackTable: Record<string, string> = { Notebooks: 'notebooks', Notebook: 'notes', Note: 'contents' };

/** The ordering pass, step by step, with the writes of its write-back. */
export function literalSortSiblings<T extends ChainItem>(list: readonly T[], kind: string): { result: T[]; writes: LiteralWrite[] } {
  // 1. No item or one item: unchanged, nothing written.
  if (list.length <= 1) return { result: list.slice(), writes: [] };
  // 2. The working copy.
  const w = list.slice();
  // 3. Visit each item of the input, in input order.
  for (const e of list) {
    const p = w.indexOf(e);
    if (p === 0 && isEmptyLink(e.sibling_of)) continue;
    if (p > 0 && w[p - 1]!.id === e.sibling_of) continue;
    if (!isEmptyLink(e.sibling_of) && !w.some((item) => item.id === e.sibling_of)) continue;
    const block = [e];
    for (let k = p + 1; k < w.length && w[k]!.sibling_of === w[k - 1]!.id; k++) block.push(w[k]!);
    w.splice(p, block.length);
    let q = 0;
    if (!isEmptyLink(e.sibling_of)) {
      const named = w.findIndex((item) => item.id === e.sibling_of);
      q = named === -1 ? 0 : named + 1;
    }
    w.splice(q, 0, ...block);
  }
  // 5. Write-back.
  const writes: LiteralWrite[] = [];
  const table = writeBackTable[kind];
  if (table !== undefined) {
    w.forEach((item, i) => {
      const expected = i === 0 ? '' : w[i - 1]!.id;
      if (item.sibling_of !== expected) writes.push([table, item.id, 'sibling_of', expected]);
    });
  }
  return { result: w, writes };
}

export type LiteralTreeNote<T> = T & { children: LiteralTreeNote<T>[] };

/**
 * Tree building, step by step: every parent looked for by a depth-first search of the forest as it
 * stands. `writesOrphans` false is the bin's form. Notes of a `child_of` cycle end up out of the forest.
 */
export function literalSortNotes<T extends ChainNote>(
  notes: readonly T[],
  writesOrphans: boolean,
): { forest: LiteralTreeNote<T>[]; writes: LiteralWrite[] } {
  const copies = new Map<T, LiteralTreeNote<T>>();
  for (const note of notes) copies.set(note, { ...note, children: [] });
  const forest = notes.map((note) => copies.get(note)!);
  const writes: LiteralWrite[] = [];

  const find = (level: LiteralTreeNote<T>[], id: unknown): LiteralTreeNote<T> | undefined => {
    for (const node of level) {
      if (node.id === id) return node;
      const inside = find(node.children, id);
      if (inside) return inside;
    }
    return undefined;
  };

  for (const note of notes) {
    if (isEmptyLink(note.child_of)) continue;
    const parent = find(forest, note.child_of);
    if (!parent) {
      if (writesOrphans) writes.push(['notes', note.id, 'child_of', '']);
      continue;
    }
    const copy = copies.get(note)!;
    parent.children.push(copy);
    forest.splice(forest.indexOf(copy), 1);
  }
  return { forest, writes };
}
