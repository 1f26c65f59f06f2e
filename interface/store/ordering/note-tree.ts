// Tree building: turns the flat list of a notebook's notes into a forest in which every note carries
// its children, for the live tree (which repairs broken parents in the store) and for the recycle bin
// (which only shows them repaired). Pure: no DOM, no store import; writes go through the tables given.
//
// Broken parents. A note whose `child_of` names no note of the list is an orphan: it is shown at the top
// level, and the live tree writes its `child_of` empty. A cycle of `child_of` (A under B under A, or a
// note naming itself; only concurrent moves on two devices make one) would leave its notes under each
// other and out of every top-level list. It is cut at the note of the cycle with the smallest id (code
// unit order): that note is shown at the top level with its sub-tree, and the live tree writes its
// `child_of` empty. The smallest id does not depend on the input order, so every device that sees the
// same cycle cuts it at the same note and their repairs agree.
import { isEmptyLink, logFailedWrite, type ChainNote, type ChainTables } from './chain.ts';
import { chainOrder, sortSiblings } from './sort-siblings.ts';

/** A copy of a note with its sub-notes, in input order until they are ordered for display. */
export type TreeNote<T extends ChainNote> = T & { children: TreeNote<T>[] };

// Values of `parentOf` besides a position.
const TOP = -1; // `child_of` is empty
const ORPHAN = -2; // names no note of the list
const CUT = -3; // the note where a cycle was cut

function idText(note: ChainNote): string {
  return typeof note.id === 'string' ? note.id : String(note.id);
}

/**
 * The position of each note's parent in `notes`, or TOP, ORPHAN or CUT, with every cycle cut at the
 * note with the smallest id. Linear: every note is walked once on its way up.
 */
function parentPositions(notes: readonly ChainNote[]): Int32Array {
  const count = notes.length;
  const positionOf = new Map<unknown, number>();
  for (let i = count - 1; i >= 0; i--) positionOf.set(notes[i]!.id, i);
  const parentOf = new Int32Array(count);
  for (let i = 0; i < count; i++) {
    const link = notes[i]!.child_of;
    parentOf[i] = isEmptyLink(link) ? TOP : (positionOf.get(link) ?? ORPHAN);
  }

  // 0: not seen, 1: on the walk in progress, 2: known to reach the top.
  const seen = new Uint8Array(count);
  const walk: number[] = [];
  for (let start = 0; start < count; start++) {
    let at = start;
    while (at >= 0 && seen[at] === 0) {
      seen[at] = 1;
      walk.push(at);
      at = parentOf[at]!;
    }
    if (at >= 0 && seen[at] === 1) {
      let cut = at;
      for (let member = parentOf[at]!; member !== at; member = parentOf[member]!) {
        if (idText(notes[member]!) < idText(notes[cut]!)) cut = member;
      }
      parentOf[cut] = CUT;
    }
    for (const position of walk) seen[position] = 2;
    walk.length = 0;
  }
  return parentOf;
}

function buildForest<T extends ChainNote>(notes: readonly T[], parentOf: Int32Array): TreeNote<T>[] {
  const copies: TreeNote<T>[] = new Array<TreeNote<T>>(notes.length);
  for (let i = 0; i < notes.length; i++) copies[i] = { ...notes[i]!, children: [] };
  const topLevel: TreeNote<T>[] = [];
  for (let i = 0; i < notes.length; i++) {
    const parent = parentOf[i]!;
    if (parent >= 0) copies[parent]!.children.push(copies[i]!);
    else topLevel.push(copies[i]!);
  }
  return topLevel;
}

/**
 * Tree building for the live notes of one notebook, in input order: a forest of copies of the notes,
 * each note exactly once, every children list and the top level in input order. Orphans and the notes
 * where a `child_of` cycle is cut go to the top level and get `child_of` written empty in `notes`
 * (issued in input order, not awaited; lines "---- note parent missing" and "---- note parent cycle cut";
 * a failed write is logged and left to the next pass). The input records are not changed.
 */
export function sortNotes<T extends ChainNote>(notes: readonly T[], tables: ChainTables): TreeNote<T>[] {
  const parentOf = parentPositions(notes);
  for (let i = 0; i < notes.length; i++) {
    const parent = parentOf[i]!;
    if (parent !== ORPHAN && parent !== CUT) continue;
    const id = notes[i]!.id;
    console.log(parent === ORPHAN ? '---- note parent missing' : '---- note parent cycle cut', id);
    try {
      tables.notes.modify(id, 'child_of', '').catch((error: unknown) => {
        logFailedWrite('notes child_of repair', id, error);
      });
    } catch (error) {
      logFailedWrite('notes child_of repair', id, error);
    }
  }
  return buildForest(notes, parentOf);
}

/**
 * Tree building for the notes of a notebook's recycle bin: as `sortNotes`, but a note whose parent is
 * not in the bin, and the note where a cycle is cut, only show at the top level; nothing is written.
 */
export function sortNotesTrash<T extends ChainNote>(notes: readonly T[]): TreeNote<T>[] {
  return buildForest(notes, parentPositions(notes));
}

/**
 * The live tree as the notebook shows it: tree building, then the top level ordered with write-back
 * (kind "Notebook"). Sub-note lists stay in input order; order each with `chainOrder` when it is shown.
 */
export function orderNoteTree<T extends ChainNote>(notes: readonly T[], tables: ChainTables): TreeNote<T>[] {
  return sortSiblings(sortNotes(notes, tables), 'Notebook', tables);
}

/** The bin's tree: tree building and the top level ordered, both without writing. */
export function orderTrashTree<T extends ChainNote>(notes: readonly T[]): TreeNote<T>[] {
  return chainOrder(sortNotesTrash(notes));
}
