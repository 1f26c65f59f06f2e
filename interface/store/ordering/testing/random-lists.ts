// Test support: a small seeded random source and generators of chained lists and note forests, intact
// or broken in the ways other devices and half-done operations break them. Also used by the benchmark.
// Never imported by application code.

/** A seeded random source (mulberry32) giving numbers in [0, 1); the same seed, the same sequence. */
export function seededRandom(seed: number): () => number {
  let state = seed >>> 0;
  return () => {
    state = (state + 0x6d2b79f5) >>> 0;
    let t = state;
    t = Math.imul(t ^ (t >>> 15), t | 1);
    t ^= t + Math.imul(t ^ (t >>> 7), t | 61);
    return ((t ^ (t >>> 14)) >>> 0) / 4294967296;
  };
}

export type Random = () => number;

export function randomInt(random: Random, below: number): number {
  return Math.floor(random() * below);
}

export function pick<T>(random: Random, items: readonly T[]): T {
  return items[randomInt(random, items.length)]!;
}

/** A shuffled copy (Fisher-Yates). */
export function shuffled<T>(random: Random, items: readonly T[]): T[] {
  const copy = items.slice();
  for (let i = copy.length - 1; i > 0; i--) {
    const j = randomInt(random, i + 1);
    [copy[i], copy[j]] = [copy[j]!, copy[i]!];
  }
  return copy;
}

/** A random id shaped like the store's (36 characters), so that ascending id order is a random order. */
export function randomId(random: Random): string {
  const hex = (count: number) => Array.from({ length: count }, () => randomInt(random, 16).toString(16)).join('');
  return `${hex(8)}-${hex(4)}-4${hex(3)}-${pick(random, ['8', '9', 'a', 'b'])}${hex(3)}-${hex(12)}`;
}

export interface Linked {
  id: string;
  sibling_of?: unknown;
  child_of?: unknown;
}

/** Links `items` into one consistent chain in the given order (changes them in place). */
export function chainInOrder<T extends Linked>(items: T[]): T[] {
  items.forEach((item, i) => {
    item.sibling_of = i === 0 ? '' : items[i - 1]!.id;
  });
  return items;
}

/** The ways a `sibling_of` breaks. */
const siblingBreaks = ['missing', 'empty', 'other', 'self', 'null', 'absent', 'number', 'object'] as const;

/** Breaks the `sibling_of` of one random item of `items` in one random way. */
export function breakSibling(random: Random, items: Linked[]): void {
  const item = pick(random, items);
  switch (pick(random, siblingBreaks)) {
    case 'missing':
      item.sibling_of = randomId(random);
      break;
    case 'empty':
      item.sibling_of = '';
      break;
    case 'other':
      item.sibling_of = pick(random, items).id;
      break;
    case 'self':
      item.sibling_of = item.id;
      break;
    case 'null':
      item.sibling_of = null;
      break;
    case 'absent':
      delete item.sibling_of;
      break;
    case 'number':
      item.sibling_of = 7;
      break;
    case 'object':
      item.sibling_of = { id: item.id };
      break;
  }
}

/** A consistent chain of `count` items with random ids, in chain order. */
export function randomChain(random: Random, count: number, idPrefix = ''): Linked[] {
  return chainInOrder(Array.from({ length: count }, () => ({ id: idPrefix + randomId(random) })));
}

/**
 * A forest of `count` notes: each note's parent is an earlier note or none (about `topShare` of
 * them), and every children list and the top level is a consistent chain in creation order.
 */
export function randomForest(random: Random, count: number, topShare = 0.2): Linked[] {
  const notes: Linked[] = [];
  const lastChildOf = new Map<string, string>();
  for (let i = 0; i < count; i++) {
    const parent = notes.length === 0 || random() < topShare ? '' : pick(random, notes).id;
    const note: Linked = { id: randomId(random), child_of: parent, sibling_of: lastChildOf.get(parent) ?? '' };
    lastChildOf.set(parent, note.id);
    notes.push(note);
  }
  return notes;
}

const parentBreaks = ['missing', 'cycle', 'self', 'number', 'null'] as const;

/** Breaks the `child_of` of one random note of `notes`; "cycle" hangs an ancestor below a descendant. */
export function breakParent(random: Random, notes: Linked[]): void {
  const note = pick(random, notes);
  switch (pick(random, parentBreaks)) {
    case 'missing':
      note.child_of = randomId(random);
      break;
    case 'cycle': {
      const byId = new Map(notes.map((each) => [each.id, each]));
      const ancestors: Linked[] = [];
      for (let at = byId.get(note.child_of as string); at && !ancestors.includes(at); at = byId.get(at.child_of as string)) {
        ancestors.push(at);
      }
      if (ancestors.length > 0) pick(random, ancestors).child_of = note.id;
      else note.child_of = note.id;
      break;
    }
    case 'self':
      note.child_of = note.id;
      break;
    case 'number':
      note.child_of = 12;
      break;
    case 'null':
      note.child_of = null;
      break;
  }
}

/** Whether following `child_of` from some note of `notes` comes back to it. */
export function hasParentCycle(notes: readonly Linked[]): boolean {
  const byId = new Map(notes.map((note) => [note.id, note]));
  return notes.some((note) => {
    const seen = new Set<Linked>();
    for (let at: Linked | undefined = note; at; at = byId.get(at.child_of as string)) {
      if (seen.has(at)) return true;
      seen.add(at);
    }
    return false;
  });
}
