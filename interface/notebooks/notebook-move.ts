// Moving a notebook on the dashboard, in two steps like cut and paste: "move position" picks the
// notebook and puts the list in its move mode; a click on a place relinks it there. While a move is
// pending a key listener on the window cancels it on any key; every way out of the pending state
// removes that listener and empties the pick, so the next key press reaches the program as usual.
import { get, writable, type Readable } from 'svelte/store';
import { getStateIsProgressing, setStateDialog, setStateIsProgressing } from '../core/state';
import { unsetActiveStates } from '../search/search-state';
import { findNotebook, type NotebookRecord } from '../store';
import { firstItem, itemBelow, moveBelow, moveToTop, type RelinkOutcome } from '../store/ordering';

const notebookToMove = writable<string | null>(null);

/** The id of the notebook picked for a move, or null when no notebook move is pending. */
export const stateNotebookToMove: Readable<string | null> = { subscribe: notebookToMove.subscribe };

/** Sets the notebook to move (null: none). Does not touch the key listener; see the pick and end below. */
export function setStateNotebookToMove(id: string | null): void {
  notebookToMove.set(id);
}

function onKeyDownMoveNotebook(event: KeyboardEvent): void {
  onClickCancelMoveNotebook(event);
}

function endNotebookMove(): void {
  window.removeEventListener('keydown', onKeyDownMoveNotebook);
  notebookToMove.set(null);
}

/**
 * Picks the notebook `id` for a move: closes open searches, and the list enters its move mode; any key
 * cancels. Closes the dialog.
 */
export function pickNotebookToMove(id: string): void {
  unsetActiveStates();
  setStateNotebookToMove(id);
  window.addEventListener('keydown', onKeyDownMoveNotebook);
  setStateDialog('false');
}

/**
 * Ends a pending notebook move without writing: suppresses the event's default action, removes the
 * key listener, empties the pick and closes any open dialog.
 */
export function onClickCancelMoveNotebook(event?: Event): void {
  event?.preventDefault();
  endNotebookMove();
  setStateDialog('false');
  console.log('-----cancel move notebook-----');
}

/**
 * Moves notebook X directly below notebook T: the notebook below T gets `sibling_of` = X, the one
 * below X gets X's old link `siblingOfX`, X gets `sibling_of` = T. Gives "same position" (and writes
 * nothing) when X already sits below T. Rejects on the first failed write.
 */
export function insertClipboardAsSibling(
  xId: string,
  tId: string,
  belowTId: string,
  belowXId: string,
  siblingOfX: unknown,
): Promise<RelinkOutcome> {
  return moveBelow('notebooks', { id: xId, siblingOf: siblingOfX, belowId: belowXId }, { targetId: tId, belowTargetId: belowTId });
}

/**
 * Moves notebook X to the top: the first notebook gets `sibling_of` = X, the one below X gets X's old
 * link, X gets `sibling_of` empty. Gives "same position" when X's link already is empty. Rejects on the
 * first failed write.
 */
export function insertClipboardOnTop(
  xId: string,
  firstId: string,
  belowXId: string,
  siblingOfX: unknown,
): Promise<RelinkOutcome> {
  return moveToTop('notebooks', { id: xId, siblingOf: siblingOfX, belowId: belowXId }, firstId);
}

/** Where the picked notebook goes: directly below the notebook `targetId`, or to the top. */
export type NotebookPlace = { below: string } | 'top';

/** What a placing click did: moved, found the same position, ignored it, ended without a write, failed. */
export type PlaceOutcome = RelinkOutcome | 'ignored' | 'gone' | 'failed';

/**
 * Places the picked notebook at `place`, taking its neighbours from `displayed` (the list as shown).
 * Ignored while the progress flag is set or no move is pending. When the picked notebook is no longer
 * shown or stored (deleted elsewhere meanwhile), the move ends without writing. Otherwise the writes
 * run under the progress flag; afterwards, whatever happened, the move ends and the flag is cleared.
 * Never rejects: a failure is logged under the place's prefix.
 */
export async function placePickedNotebook(displayed: readonly NotebookRecord[], place: NotebookPlace): Promise<PlaceOutcome> {
  const pickedId = get(notebookToMove);
  if (getStateIsProgressing() || pickedId === null) return 'ignored';
  setStateIsProgressing(true);
  try {
    const picked = displayed.find((notebook) => notebook.id === pickedId);
    const stored = picked === undefined ? undefined : await findNotebook(pickedId);
    if (picked === undefined || stored === undefined || stored.status !== '') {
      console.log('---- the notebook to move is gone, nothing moved');
      return 'gone';
    }
    const belowXId = itemBelow(displayed, pickedId)?.id ?? '';
    if (place === 'top') {
      return await insertClipboardOnTop(pickedId, firstItem(displayed)?.id ?? '', belowXId, picked.sibling_of);
    }
    const belowTId = itemBelow(displayed, place.below)?.id ?? '';
    return await insertClipboardAsSibling(pickedId, place.below, belowTId, belowXId, picked.sibling_of);
  } catch (error) {
    console.error(place === 'top' ? 'catch error in add SiblingNote:' : 'catch error place sibling Notebook:', error);
    return 'failed';
  } finally {
    endNotebookMove();
    setStateIsProgressing(false);
  }
}
