// The page side of the ordering benchmark, bundled by run-ordering-bench.mjs and run in Chromium.
// One notebook of notes in the store's order (ascending id, a random order) with a share of broken
// links is ordered again and again by the program's passes and by a plain map-based chain walk that
// builds the same output; the two alternate so that the engine's state and background load hit both.
import type { ChainNote, ChainTables } from '../../interface/store/ordering/chain.ts';
import { sortNotes, type TreeNote } from '../../interface/store/ordering/note-tree.ts';
import { chainOrder, sortSiblings } from '../../interface/store/ordering/sort-siblings.ts';
import {
  breakParent,
  breakSibling,
  randomChain,
  randomForest,
  seededRandom,
  type Linked,
} from '../../interface/store/ordering/testing/random-lists.ts';

export interface BenchOptions {
  notes: number;
  brokenShare: number;
  runs: number;
  /** Passes per timed sample, so that one sample is well above the timer's resolution. */
  repeat: number;
  warmup: number;
  seed: number;
}

export interface Figures {
  /** Median of the samples, in milliseconds per pass. */
  median: number;
  samples: number[];
}

export interface BenchReport {
  notes: number;
  broken: number;
  topLevel: number;
  writesPerPass: number;
  tree: { program: Figures; plain: Figures };
  list: { program: Figures; plain: Figures };
}

// Writers that only count: the benchmark times the passes, not the store.
let writes = 0;
const countingTable = {
  add: () => Promise.resolve(undefined),
  modify: () => {
    writes++;
    return Promise.resolve(0);
  },
};
const countingTables: ChainTables = { notebooks: countingTable, notes: countingTable, contents: countingTable };

/** The program: tree building, the top level ordered with write-back, every sub-note list ordered. */
function programTree(notes: readonly ChainNote[]): TreeNote<ChainNote>[] {
  const orderChildren = (level: TreeNote<ChainNote>[]): void => {
    for (const node of level) {
      if (node.children.length === 0) continue;
      node.children = chainOrder(node.children);
      orderChildren(node.children);
    }
  };
  const top = sortSiblings(sortNotes(notes, countingTables), 'Notebook', countingTables);
  orderChildren(top);
  return top;
}

/** A chain walk: follow `sibling_of` from the empty link through a map; unreached records go last. */
function walkChain<T extends Linked>(group: readonly T[]): T[] {
  const below = new Map<unknown, T>();
  for (const record of group) if (!below.has(record.sibling_of)) below.set(record.sibling_of, record);
  const ordered: T[] = [];
  const reached = new Set<T>();
  for (let at = below.get(''); at !== undefined && !reached.has(at); at = below.get(at.id)) {
    reached.add(at);
    ordered.push(at);
  }
  if (ordered.length < group.length) for (const record of group) if (!reached.has(record)) ordered.push(record);
  return ordered;
}

/** The plain form: copies grouped under their parent through a map, each group walked as a chain. */
function plainTree(notes: readonly Linked[]): TreeNote<ChainNote>[] {
  const copies = new Map<unknown, TreeNote<ChainNote>>();
  for (const note of notes) copies.set(note.id, { ...note, children: [] });
  const top: TreeNote<ChainNote>[] = [];
  for (const copy of copies.values()) {
    const parent = copy.child_of === copy.id ? undefined : copies.get(copy.child_of);
    if (parent) parent.children.push(copy);
    else top.push(copy);
  }
  const orderLevel = (level: TreeNote<ChainNote>[]): TreeNote<ChainNote>[] => {
    const ordered = walkChain(level);
    for (const node of ordered) if (node.children.length > 0) node.children = orderLevel(node.children);
    return ordered;
  };
  return orderLevel(top);
}

function median(values: number[]): number {
  const sorted = values.slice().sort((a, b) => a - b);
  const middle = sorted.length >> 1;
  return sorted.length % 2 === 1 ? sorted[middle]! : (sorted[middle - 1]! + sorted[middle]!) / 2;
}

function sample(work: () => unknown, repeat: number): number {
  const start = performance.now();
  for (let i = 0; i < repeat; i++) work();
  return (performance.now() - start) / repeat;
}

/** Times `program` against `plain`, alternating, after `warmup` untimed rounds of each. */
function compare(program: () => unknown, plain: () => unknown, options: BenchOptions): { program: Figures; plain: Figures } {
  for (let i = 0; i < options.warmup; i++) {
    program();
    plain();
  }
  const programSamples: number[] = [];
  const plainSamples: number[] = [];
  for (let i = 0; i < options.runs; i++) {
    if (i % 2 === 0) {
      programSamples.push(sample(program, options.repeat));
      plainSamples.push(sample(plain, options.repeat));
    } else {
      plainSamples.push(sample(plain, options.repeat));
      programSamples.push(sample(program, options.repeat));
    }
  }
  return {
    program: { median: median(programSamples), samples: programSamples },
    plain: { median: median(plainSamples), samples: plainSamples },
  };
}

const byId = (a: Linked, b: Linked) => (a.id < b.id ? -1 : a.id > b.id ? 1 : 0);

/** Runs both comparisons; the debug log is silenced while they run (its cost is the console's). */
export function run(options: BenchOptions): BenchReport {
  const random = seededRandom(options.seed);
  const broken = Math.round(options.notes * options.brokenShare);

  const notes = randomForest(random, options.notes);
  for (let k = 0; k < broken; k++) {
    if (k % 2 === 0) breakSibling(random, notes);
    else breakParent(random, notes);
  }
  notes.sort(byId);

  const list = randomChain(random, options.notes);
  for (let k = 0; k < broken; k++) breakSibling(random, list);
  list.sort(byId);

  const log = console.log;
  console.log = () => {};
  try {
    writes = 0;
    const shown = programTree(notes as ChainNote[]);
    const writesPerPass = writes;
    return {
      notes: options.notes,
      broken,
      topLevel: shown.length,
      writesPerPass,
      tree: compare(
        () => programTree(notes as ChainNote[]),
        () => plainTree(notes),
        options,
      ),
      list: compare(
        () => sortSiblings(list as ChainNote[], 'Note', countingTables),
        () => walkChain(list),
        options,
      ),
    };
  } finally {
    console.log = log;
  }
}
