// The content list of the note shown in the note pane: one live query on the note's live contents,
// ordered by the list rules (a quiet period, never while the progress flag is set, an equal result not
// again) with repaired links written back, and the displayed list that the frames, the dialogs and the
// move mode read their neighbours from. The first result is shown at once in chain order, so opening a
// note does not wait out the quiet period; its repairs are written by the ordering that follows. Its
// items' payloads are read ahead first (./payload-prefetch.ts), so the whole note is drawn at once.
// One list is open at a time; the note pane opens it and closes it when it is taken down.
import { get, writable, type Readable } from 'svelte/store';
import { stateIsProgressing } from '../core/state';
import { getContentArrayFromNote, liveQuery, type ContentRecord } from '../store';
import { chainOrder, createOrderedList, sortSiblings } from '../store/ordering';
import { prefetchPayloads } from './payload-prefetch';

const displayed = writable<ContentRecord[]>([]);
const loaded = writable(false);

/** The note's contents in display order; empty while no note is shown. */
export const stateNoteContents: Readable<ContentRecord[]> = { subscribe: displayed.subscribe };
/** True once the open note's first result is shown. */
export const stateNoteContentsLoaded: Readable<boolean> = { subscribe: loaded.subscribe };

/** The displayed list, read once. */
export function getNoteContents(): ContentRecord[] {
  return get(displayed);
}

let closeCurrent: (() => void) | undefined;

/**
 * Opens the content list of note `noteId`, closing one opened before; gives the function that closes it
 * (drops the query and the ordering state and empties the displayed list). A query error is logged and
 * the list keeps what it shows.
 */
export function openNoteContentList(noteId: string): () => void {
  closeCurrent?.();
  displayed.set([]);
  loaded.set(false);
  const ordered = createOrderedList<ContentRecord[], ContentRecord[] | undefined>({
    order: (result) => sortSiblings(result, 'Note'),
    isProgressing: stateIsProgressing,
    initial: undefined,
  });
  let first = true;
  let closed = false;
  const unsubscribeOrdered = ordered.subscribe((list) => {
    if (list === undefined) return;
    displayed.set(list);
    loaded.set(true);
  });
  const subscription = liveQuery(() => getContentArrayFromNote(noteId)).subscribe({
    next(result) {
      if (first) {
        first = false;
        void prefetchPayloads(result).then(() => {
          // Unless the list was closed or the ordering showed it meanwhile.
          if (closed || get(loaded)) return;
          displayed.set(chainOrder(result));
          loaded.set(true);
        });
      }
      ordered.update(result);
    },
    error(error: unknown) {
      console.error('---- note content query failed:', error);
    },
  });
  const close = (): void => {
    closed = true;
    subscription.unsubscribe();
    unsubscribeOrdered();
    ordered.destroy();
    if (closeCurrent === close) {
      closeCurrent = undefined;
      displayed.set([]);
      loaded.set(false);
    }
  };
  closeCurrent = close;
  return close;
}

/** How long the list follows its growth to the bottom after an item was added. */
const followAddedItemMs = 3000;

/**
 * Scrolls the note pane's list smoothly to its top or bottom after `delayMs`. To the bottom, it then
 * follows the list for a while: the added item is shown after the next ordering and grows as its editor
 * is built and its payload read, each time pushing the bottom further down. Any press, key or wheel of
 * the person ends the following at once.
 */
export function scrollNoteContentList(to: 'top' | 'bottom', delayMs: number): void {
  setTimeout(() => {
    const list = document.getElementById('noteContentList');
    if (!list) return;
    const toEdge = () => list.scrollTo({ top: to === 'top' ? 0 : list.scrollHeight, behavior: 'smooth' });
    toEdge();
    if (to === 'bottom') followGrowth(list, toEdge);
  }, delayMs);
}

function followGrowth(list: HTMLElement, toBottom: () => void): void {
  const sizes = new ResizeObserver(toBottom);
  for (const item of list.children) sizes.observe(item);
  const items = new MutationObserver((records) => {
    for (const record of records) for (const node of record.addedNodes) if (node instanceof Element) sizes.observe(node);
    toBottom();
  });
  items.observe(list, { childList: true });
  const interruptions = ['mousedown', 'keydown', 'wheel', 'touchstart'] as const;
  const stop = (): void => {
    clearTimeout(timer);
    sizes.disconnect();
    items.disconnect();
    for (const name of interruptions) window.removeEventListener(name, stop, true);
  };
  const timer = setTimeout(stop, followAddedItemMs);
  for (const name of interruptions) window.addEventListener(name, stop, { capture: true, passive: true });
}
