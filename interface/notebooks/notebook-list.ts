// The dashboard's notebook list as data: one live query on the notebooks with `status` empty, ordered
// by the sibling chain with write-back after the list's quiet period (never while the progress flag is
// set), and the displayed order published for the dialogs and the move mode, which take neighbours
// from it. One list is open at a time: the one the dashboard shows.
import { derived, get, writable, type Readable } from 'svelte/store';
import { stateIsProgressing } from '../core/state';
import { getNotebookList, liveQuery, type NotebookRecord } from '../store';
import { createOrderedList, itemBelow, lastItem, sortSiblings } from '../store/ordering';

const displayed = writable<NotebookRecord[]>([]);

/** The notebooks in the order shown on the dashboard; empty while no list is open. */
export const stateNotebookList: Readable<NotebookRecord[]> = { subscribe: displayed.subscribe };

/** The id of the last notebook shown, or empty when the list is empty. */
export function getLastNotebookElementId(): string {
  return lastItem(get(displayed))?.id ?? '';
}

/** The id of the notebook shown directly below `id` (the one whose `sibling_of` names it), or empty. */
export function getNotebookBelowId(id: string): string {
  return itemBelow(get(displayed), id)?.id ?? '';
}

// The notebooks read during the start-up, handed to the first list opened.
let prefetched: NotebookRecord[] | undefined;

/**
 * Reads the notebook list once for the dashboard about to be shown, so that it draws its rows in its
 * first frame instead of after its query has answered. A failure is logged; the list's own query
 * shows the notebooks then.
 */
export async function prefetchNotebookList(): Promise<void> {
  try {
    prefetched = await getNotebookList();
  } catch (error) {
    console.error('---- notebook list query failed:', error);
  }
}

/** An open notebook list: what it shows and whether the first result has arrived. */
export interface NotebookListView {
  /** The ordered notebooks to show. */
  shown: Readable<NotebookRecord[]>;
  /** True once the first query result has arrived. */
  loaded: Readable<boolean>;
  /** True when the latest query result holds no notebook. */
  latestIsEmpty: Readable<boolean>;
  /** Drops the live query and the ordering, and empties the published order. */
  close(): void;
}

/**
 * Opens the list: starts the live query, orders every result (kind "Notebooks", links repaired and
 * written back) and publishes what is shown. A query error is logged; the list keeps what it showed.
 */
export function openNotebookList(): NotebookListView {
  const ordered = createOrderedList<NotebookRecord[], NotebookRecord[]>({
    order: (result) => sortSiblings(result, 'Notebooks'),
    isProgressing: stateIsProgressing,
    initial: [],
    firstAtOnce: true,
  });
  const latest = writable<NotebookRecord[] | undefined>(undefined);
  const unpublish = ordered.subscribe((list) => displayed.set(list));
  const take = (result: NotebookRecord[]) => {
    latest.set(result);
    ordered.update(result);
  };
  // A result read during the start-up is shown at once; the query's own first result follows it
  // (and is skipped when equal).
  if (prefetched !== undefined) {
    take(prefetched);
    prefetched = undefined;
  }
  const subscription = liveQuery(() => getNotebookList()).subscribe({
    next: take,
    error: (error: unknown) => console.error('---- notebook list query failed:', error),
  });
  return {
    shown: { subscribe: ordered.subscribe },
    loaded: derived(latest, (result) => result !== undefined),
    latestIsEmpty: derived(latest, (result) => result !== undefined && result.length === 0),
    close() {
      subscription.unsubscribe();
      ordered.destroy();
      unpublish();
      displayed.set([]);
    },
  };
}
