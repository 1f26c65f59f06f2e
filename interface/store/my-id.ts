// The writer id of the run: a UUID made once at every start (start-up calls `setStateMyId(makeId())`)
// and kept only in memory. Every payload write stores it in `my_id`, so an editor can tell its own
// writes, which come back through its live query, from writes of other devices.
import { get, writable, type Readable } from 'svelte/store';

const myId = writable('');

/** The writer id of the run; the empty text until start-up has made it. */
export const stateMyId: Readable<string> = { subscribe: myId.subscribe };

/** Replaces the writer id of the run. */
export function setStateMyId(id: string): void {
  myId.set(id);
}

/** The current writer id, read once. */
export function getStateMyId(): string {
  return get(myId);
}
