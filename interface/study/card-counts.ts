// What the study list counts: per tab, the cards of chosen notes and of all notes (24 lists of card
// ids each, in display order), and per note row its own count, the count below it and the count
// below it that belongs to chosen notes. Pure: no DOM, no Svelte, no store.
import { tabCount, tabNumber } from './tabs';

/** A card as the study list needs it: its id and its tab (`register` of its card object). */
export interface CardRef {
  id: string;
  register: unknown;
}

/** A note of the tree in display order, every depth, with its choice and its cards. */
export interface StudyNote {
  id: string;
  selected: boolean;
  children: readonly StudyNote[];
}

export interface TabLists {
  /** Entry t-1: ids of the cards in tab t of chosen notes. */
  selected: string[][];
  /** Entry t-1: ids of the cards in tab t of all notes. */
  all: string[][];
}

function emptyLists(): string[][] {
  return Array.from({ length: tabCount }, () => []);
}

/** Every note of a forest, parents before their sub-notes, in display order. */
export function flattenNotes(top: readonly StudyNote[]): StudyNote[] {
  const out: StudyNote[] = [];
  const visit = (notes: readonly StudyNote[]): void => {
    for (const note of notes) {
      out.push(note);
      visit(note.children);
    }
  };
  visit(top);
  return out;
}

/**
 * The selected and all-cards lists of a tree: every note in display order adds each of its cards to
 * the list of the card's tab, chosen notes to the selected lists too. A card whose tab is unusable is
 * left out of both.
 */
export function tabLists(top: readonly StudyNote[], cardsOf: (noteId: string) => readonly CardRef[]): TabLists {
  const lists: TabLists = { selected: emptyLists(), all: emptyLists() };
  for (const note of flattenNotes(top)) {
    for (const card of cardsOf(note.id)) {
      const tab = tabNumber(card.register);
      if (tab === undefined) continue;
      lists.all[tab - 1]!.push(card.id);
      if (note.selected) lists.selected[tab - 1]!.push(card.id);
    }
  }
  return lists;
}

export interface RowCount {
  /** Cards of the note itself in the tab. */
  own: number;
  /** Cards in the tab of every note below it, every depth. */
  below: number;
  /** The same, only over the chosen notes below it. */
  chosenBelow: number;
}

/** The counts of every note of a tree for tab `tab`, by note id. */
export function rowCounts(
  top: readonly StudyNote[],
  cardsOf: (noteId: string) => readonly CardRef[],
  tab: number,
): Map<string, RowCount> {
  const counts = new Map<string, RowCount>();
  const visit = (note: StudyNote): RowCount => {
    let own = 0;
    for (const card of cardsOf(note.id)) if (tabNumber(card.register) === tab) own++;
    const count: RowCount = { own, below: 0, chosenBelow: 0 };
    for (const child of note.children) {
      const sub = visit(child);
      count.below += sub.own + sub.below;
      count.chosenBelow += (child.selected ? sub.own : 0) + sub.chosenBelow;
    }
    counts.set(note.id, count);
    return count;
  };
  for (const note of top) visit(note);
  return counts;
}

/** What a row shows: own when expanded; own + below when collapsed, red when some of below is unchosen. */
export function shownCount(count: RowCount, expanded: boolean): { value: number; red: boolean } {
  if (expanded) return { value: count.own, red: false };
  return { value: count.own + count.below, red: count.below !== count.chosenBelow };
}
