// The study list's state: the selected-cards state the board takes over when it starts, and the live
// cards of the notes of the open notebook's tree.
import { writable, type Readable } from 'svelte/store';
import { getContentsOfTypeFromNotes, getDatabase, liveQuery } from '../store';
import type { CardRef } from './card-counts';
import { tabCount } from './tabs';

const emptyTabLists = (): string[][] => Array.from({ length: tabCount }, () => []);

const listOfTabsSelected = writable<string[][]>(emptyTabLists());

/** Entry t-1: ids of the cards in tab t of chosen notes; computed by the study list, read by the board. */
export const stateListOfTabsSelected: Readable<string[][]> = { subscribe: listOfTabsSelected.subscribe };

export function setStateListOfTabsSelected(lists: string[][]): void {
  listOfTabsSelected.set(lists.length === tabCount ? lists : emptyTabLists());
}

/**
 * Follows the flash cards (live contents of type "flashcard") of the notes `noteIds`: `onResult` gets
 * every result as a map from note id to its cards. An error is logged and the last result stays.
 * Gives the function that stops following.
 */
export function watchCards(noteIds: readonly string[], onResult: (cards: Map<string, CardRef[]>) => void): () => void {
  const ids = [...noteIds];
  // The explicit read transaction keeps the result out of Dexie's live-query cache, which would hand
  // over a deep copy of every card of the notebook with each result; the query still follows changes.
  const read = () => getDatabase().transaction('r', 'contents', () => getContentsOfTypeFromNotes(ids, 'flashcard'));
  const subscription = liveQuery(read).subscribe({
    next(contents) {
      const map = new Map<string, CardRef[]>();
      for (const content of contents) {
        const data = content.data;
        const register = typeof data === 'object' && data !== null ? (data as { register?: unknown }).register : undefined;
        const cards = map.get(content.note_id);
        if (cards) cards.push({ id: content.id, register });
        else map.set(content.note_id, [{ id: content.id, register }]);
      }
      onResult(map);
    },
    error(error: unknown) {
      console.error('error:', error);
    },
  });
  return () => subscription.unsubscribe();
}
