// The bin's displayed tree: rows with the rows' own expanded states, the ticked notes in display
// order, and a note whose parent is live shown at the top level with nothing written.
import { describe, expect, it } from 'vitest';
import { noteRecord } from '../store/testing/records';
import { buildTrashTree, tickedInDisplayOrder, trashRows } from './trash-tree-model';

// In the store's order (by id), unrelated to the chains: P > (C1, C2 > G), Q; O names a live parent.
const binned = (id: string, child_of = '', sibling_of = '') => noteRecord(id, { status: 'deleted', child_of, sibling_of });
const notes = [
  binned('c1', 'p'),
  binned('c2', 'p', 'c1'),
  binned('g', 'c2'),
  binned('o', 'live-parent'),
  binned('p'),
  binned('q', '', 'p'),
];

const shown = (collapsed: string[] = []) =>
  trashRows(buildTrashTree(notes), new Set(collapsed)).map((row) => '-'.repeat(row.depth) + row.node.id);

describe('the bin tree', () => {
  it('shows every note expanded, sub-notes in chain order, and a note of a live parent at the top', () => {
    // o and p both come first; p, visited later, goes to the front with q chained below it.
    expect(shown()).toEqual(['p', '-c1', '-c2', '--g', 'q', 'o']);
    expect(shown(['c2'])).toEqual(['p', '-c1', '-c2', 'q', 'o']);
    expect(shown(['p', 'c2'])).toEqual(['p', 'q', 'o']);
  });

  it('gives the ticked notes in display order, also under a collapsed parent, and ignores unknown ids', () => {
    const tree = buildTrashTree(notes);
    expect(tickedInDisplayOrder(tree, new Set(['q', 'g', 'o', 'gone']))).toEqual(['g', 'q', 'o']);
    expect(tickedInDisplayOrder(tree, new Set())).toEqual([]);
  });

  it('shows a cycle of parents from another device instead of losing its notes', () => {
    const cycle = [binned('a', 'b'), binned('b', 'a')];
    const rows = trashRows(buildTrashTree(cycle), new Set()).map((row) => row.node.id);
    expect(rows.sort()).toEqual(['a', 'b']);
  });
});
