// The situations every list of the program meets, one row each: what is shown, which writes are issued
// in which order, and what goes to the debug log.
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { moveBelow, moveToTop, orderNoteTree, orderTrashTree, sortSiblings, type ChainItem, type ChainNote } from './index.ts';
import { memoryTables, type MemoryTables, type RecordedWrite } from './testing/memory-tables.ts';
import { treeText } from './testing/tree-text.ts';

const ids = (list: readonly ChainItem[]) => list.map((item) => item.id).join(' ');
const item = (id: string, sibling_of: string): ChainItem => ({ id, sibling_of });
const note = (id: string, child_of: string, sibling_of: string): ChainNote => ({ id, child_of, sibling_of });

interface EdgeCase {
  name: string;
  /** Records the tables start with (for the relinking rows). */
  stored?: ChainNote[];
  /** Runs the case; gives what is shown after each step. */
  run: (store: MemoryTables) => Promise<string[]> | string[];
  shown: string[];
  writes: RecordedWrite[];
  logged?: unknown[][];
}

// A notebook whose first top-level note P has two sub-notes S1, S2, followed by Q.
const smallTree = [note('P', '', ''), note('Q', '', 'P'), note('S1', 'P', ''), note('S2', 'P', 'S1')];

const cases: EdgeCase[] = [
  {
    name: 'a chain delivered as [C, A, B] shows A, B, C and writes nothing',
    run: ({ tables }) => [ids(sortSiblings([item('C', 'B'), item('A', ''), item('B', 'A')], 'Notebook', tables))],
    shown: ['A B C'],
    writes: [],
  },
  {
    name: 'an item whose predecessor is gone keeps its place and is linked to the item now above it',
    run: ({ tables }) => [ids(sortSiblings([item('A', ''), item('B', 'gone'), item('C', 'A')], 'Notebook', tables))],
    shown: ['A C B'],
    writes: [['notes', 'B', 'sibling_of', 'C']],
    logged: [['---- notebook note broke', 'B']],
  },
  {
    name: 'of two first notebooks the one visited later ends first, the other below its block',
    run: ({ tables }) => [
      ids(sortSiblings([item('N1', ''), item('X', 'N1'), item('N2', ''), item('Y', 'N2')], 'Notebooks', tables)),
    ],
    shown: ['N2 Y N1 X'],
    writes: [['notebooks', 'N1', 'sibling_of', 'Y']],
    logged: [['---- notebook broke', 'N1']],
  },
  {
    name: 'of two items naming A the one visited later goes directly below A',
    run: ({ tables }) => [ids(sortSiblings([item('A', ''), item('X', 'A'), item('Y', 'A')], 'Note', tables))],
    shown: ['A Y X'],
    writes: [['contents', 'X', 'sibling_of', 'Y']],
    logged: [['---- note content broke', 'X']],
  },
  {
    name: 'two items naming each other: the first in input order becomes first with an empty link',
    run: ({ tables }) => [ids(sortSiblings([item('A', 'B'), item('B', 'A')], 'Notebook', tables))],
    shown: ['A B'],
    writes: [['notes', 'A', 'sibling_of', '']],
  },
  {
    name: 'a single item naming a deleted one is left alone until a second item is appended',
    run: ({ tables }) => [
      ids(sortSiblings([item('A', 'gone')], 'Note', tables)),
      ids(sortSiblings([item('A', 'gone'), item('B', 'A')], 'Note', tables)),
    ],
    shown: ['A', 'A B'],
    writes: [['contents', 'A', 'sibling_of', '']],
  },
  {
    name: 'a live note whose parent is deleted or in the bin goes to the top level with its child_of emptied',
    run: ({ tables }) => [treeText(orderNoteTree([note('A', '', ''), note('B', 'in-bin', ''), note('C', 'B', '')], tables))],
    shown: ['B(C) A'],
    writes: [
      ['notes', 'B', 'child_of', ''],
      ['notes', 'A', 'sibling_of', 'B'],
    ],
  },
  {
    name: 'a note in the bin whose parent is live shows at the top level of the bin, nothing written',
    run: () => [treeText(orderTrashTree([note('B', 'live', 'B0'), note('C', 'B', '')]))],
    shown: ['B(C)'],
    writes: [],
  },
  {
    name: 'moving X below the item directly above it writes nothing and reports "same position"',
    run: async ({ tables }) => [
      await moveBelow(
        'notes',
        { id: 'S2', siblingOf: 'S1', parent: 'P', belowId: undefined },
        { targetId: 'S1', targetParent: 'P', belowTargetId: 'S2' },
        tables,
      ),
    ],
    shown: ['same position'],
    writes: [],
    logged: [['same position']],
  },
  {
    name: "moving a parent's first sub-note to the top makes it the notebook's first note and its next sibling first",
    stored: smallTree,
    run: async (store) => {
      const outcome = await moveToTop('notes', { id: 'S1', siblingOf: '', parent: 'P', belowId: 'S2' }, 'P', store.tables);
      const writesOfMove = store.writes.length;
      const shown = treeText(orderNoteTree([...store.rows('notes').values()] as ChainNote[], store.tables));
      expect(store.writes.length, 'the ordering after the move writes nothing').toBe(writesOfMove);
      return [outcome, shown];
    },
    shown: ['moved', 'S1 P(S2) Q'],
    writes: [
      ['notes', 'P', 'sibling_of', 'S1'],
      ['notes', 'S2', 'sibling_of', ''],
      ['notes', 'S1', 'child_of', ''],
      ['notes', 'S1', 'sibling_of', ''],
    ],
  },
];

describe('lists of the program', () => {
  let log: ReturnType<typeof vi.spyOn>;
  beforeEach(() => {
    log = vi.spyOn(console, 'log').mockImplementation(() => {});
  });
  afterEach(() => {
    vi.restoreAllMocks();
  });

  it.each(cases)('$name', async ({ stored, run, shown, writes, logged }) => {
    const store = memoryTables({ notes: stored ?? [] });
    expect(await run(store)).toEqual(shown);
    await Promise.resolve();
    expect(store.writes).toEqual(writes);
    if (logged) expect(log.mock.calls).toEqual(logged);
  });
});
