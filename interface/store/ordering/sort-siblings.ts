// The ordering pass: turns a list of chained records, in the order the store delivers them, into the
// display order of its sibling chain, and writes repaired links back for the three lists that own
// their chain (notebooks, the top level of a note tree, the contents of a note).
//
// The pass is one sweep over the input that moves blocks of already chained records to the place their
// first record names. It runs on a doubly linked list of positions, so a block move costs its length and
// a look-up is constant; only the block walks grow with the input (quadratic at worst, for a chain that
// arrives in reverse order; about n log n for a chain in random order). Pure: no DOM, no store import.
import { trackWrite } from '../../core/pending-saves.ts';
import { isEmptyLink, logFailedWrite, type ChainItem, type ChainTableName, type ChainTables } from './chain.ts';

/** The passes that write repaired links back; any other kind orders without writing. */
export type SortKind = 'Notebooks' | 'Notebook' | 'Note';

const writeBack: Record<SortKind, { table: ChainTableName; line: string }> = {
  Notebooks: { table: 'notebooks', line: '---- notebook broke' },
  Notebook: { table: 'notes', line: '---- notebook note broke' },
  Note: { table: 'contents', line: '---- note content broke' },
};

function isSortKind(kind: string): kind is SortKind {
  return Object.hasOwn(writeBack, kind);
}

// Values of `linkTarget` besides a position: the link is empty, or names no record of the list.
const NONE = -1;
const DANGLING = -2;

/**
 * The records of `list` in the display order of their sibling chain; a new array of the same record
 * objects, each exactly once, whatever the links hold. A consistent chain comes out in chain order
 * whatever the input order. Broken links are repaired by these rules: a record whose predecessor is
 * missing keeps its place among its neighbours; a record with an empty link not at the front goes to
 * the front with the records chained below it (the last one visited ends first); of two records naming
 * the same predecessor, the one later in the input goes directly below it; a cycle is cut at the front.
 * Records are visited in input order, so the result depends on it only where links are broken.
 * Where ids repeat (never in one table's result), a link names the first record with that id.
 */
export function chainOrder<T extends ChainItem>(list: readonly T[]): T[] {
  const count = list.length;
  if (count <= 1) return list.slice();

  const positionOf = new Map<unknown, number>();
  for (let i = count - 1; i >= 0; i--) positionOf.set(list[i]!.id, i);
  // linkTarget[i]: input position of the record that list[i] names, NONE or DANGLING.
  const linkTarget = new Int32Array(count);
  const previous = new Int32Array(count);
  const next = new Int32Array(count);
  for (let i = 0; i < count; i++) {
    const link = list[i]!.sibling_of;
    linkTarget[i] = isEmptyLink(link) ? NONE : (positionOf.get(link) ?? DANGLING);
    previous[i] = i - 1;
    next[i] = i + 1;
  }
  next[count - 1] = NONE;
  let head = 0;

  for (let first = 0; first < count; first++) {
    const target = linkTarget[first]!;
    const before = previous[first]!;
    // Already in place: at the front with an empty link, or directly below the record it names.
    if (target === before) continue;
    // Names nothing in the list: stays where it is.
    if (target === DANGLING) continue;

    // The block: `first` and the records that follow it while each names the one before it.
    let last = first;
    let cyclic = target === first;
    for (let after = next[first]!; after !== NONE && linkTarget[after] === last; after = next[after]!) {
      last = after;
      if (after === target) cyclic = true;
    }

    const after = next[last]!;
    if (before === NONE) head = after;
    else next[before] = after;
    if (after !== NONE) previous[after] = before;

    if (target === NONE || cyclic) {
      previous[first] = NONE;
      next[last] = head;
      if (head !== NONE) previous[head] = last;
      head = first;
    } else {
      const follower = next[target]!;
      next[target] = first;
      previous[first] = target;
      next[last] = follower;
      if (follower !== NONE) previous[follower] = last;
    }
  }

  const ordered: T[] = new Array<T>(count);
  for (let i = 0, at = head; at !== NONE; at = next[at]!, i++) ordered[i] = list[at]!;
  return ordered;
}

/**
 * Issues, without waiting, the writes that make `ordered` a consistent chain in `table`: every record
 * whose stored `sibling_of` is not the id of the record above it (the empty text for the first) gets
 * that value, in list order, each with the debug line `line` and its id. A failed write is logged and
 * left to the next pass. Gives the number of writes issued.
 */
export function writeChain(
  ordered: readonly ChainItem[],
  table: ChainTableName,
  line: string,
  tables: ChainTables,
): number {
  let written = 0;
  for (let i = 0; i < ordered.length; i++) {
    const item = ordered[i]!;
    const expected = i === 0 ? '' : ordered[i - 1]!.id;
    if (item.sibling_of === expected) continue;
    console.log(line, item.id);
    written++;
    try {
      trackWrite(`${table} sibling_of write-back`, tables[table].modify(item.id, 'sibling_of', expected)).catch((error: unknown) => {
        logFailedWrite(`${table} sibling_of write-back`, item.id, error);
      });
    } catch (error) {
      logFailedWrite(`${table} sibling_of write-back`, item.id, error);
    }
  }
  return written;
}

/**
 * The ordering pass of one list: `chainOrder(list)`, and for the kinds "Notebooks", "Notebook" and
 * "Note" the write-back of every link that differs from the result into `notebooks`, `notes` or
 * `contents` (lines "---- notebook broke", "---- notebook note broke", "---- note content broke").
 * A list of no or one record is given back unchanged and nothing is written. Any other kind only
 * orders. The writes are issued, not awaited; never throws for any content of the records.
 */
export function sortSiblings<T extends ChainItem>(list: readonly T[], kind: string, tables: ChainTables): T[] {
  const ordered = chainOrder(list);
  if (ordered.length > 1 && isSortKind(kind)) {
    const { table, line } = writeBack[kind];
    writeChain(ordered, table, line, tables);
  }
  return ordered;
}

/** The ordering pass without write-back, for the lists of the recycle bin and every sub-note list. */
export function sortSiblingsTrash<T extends ChainItem>(list: readonly T[]): T[] {
  return chainOrder(list);
}
