// Moving notes, like cut and paste: "move position" picks a note and puts the tree into its move mode;
// a click on a place relinks the picked note there (below a note, as a note's first sub-note, at the top,
// or into another notebook, which takes its sub-tree along); the cancel button or any key ends the move
// without change. Leaving the move mode always removes the key listener, so the next key press is an
// ordinary one again. Neighbours are taken from the displayed tree at the moment of the click.
import { get, writable, type Readable } from 'svelte/store';
import { getStateIsProgressing, setStateDialog, setStateIsProgressing } from '../core/state';
import { getNote, getRootNoteFromNotebook, modifyNote, modifyNotebook } from '../store';
import { moveAsFirstChild, moveBelow, moveToTop, type MovedItem, type RelinkOutcome } from '../store/ordering';
import {
  firstChildId,
  firstTopLevelId,
  noteBelowId,
  subtreeIds,
  type NoteTreeModel,
} from './note-tree-model';
import { stateNoteTree } from './note-tree-state';

/** The note to move: an empty object, or `item` naming the picked note. */
export type ItemsToMove = { item?: { id: string } };

const itemsToMove = writable<ItemsToMove>({});

/** The note to move; a move is pending while it has `item`. */
export const stateItemsToMove: Readable<ItemsToMove> = { subscribe: itemsToMove.subscribe };

/** Sets the note to move (an empty object: none). */
export function setStateItemsToMove(value: ItemsToMove): void {
  itemsToMove.set(value);
}

/** What a placement did: moved, nothing to do, or nothing written because a note of it is not displayed. */
export type PlaceOutcome = RelinkOutcome | 'not displayed';

function movedItem(tree: NoteTreeModel, id: string): MovedItem | undefined {
  const place = tree.places.get(id);
  if (!place) return undefined;
  return { id, siblingOf: place.node.sibling_of, parent: place.node.child_of, belowId: noteBelowId(tree, id) };
}

function notDisplayed(what: string): PlaceOutcome {
  console.log(`---- note move: ${what} is no longer in the tree, nothing written`);
  return 'not displayed';
}

/**
 * Moves the picked note `movedId` directly below note `targetId`, both as displayed in `tree`:
 * the note below the target, the note below the picked one, the picked note's parent and its link.
 * Nothing is written when either is not displayed or the target lies in the picked note's sub-tree.
 */
export async function insertClipboardAsSybling(
  tree: NoteTreeModel,
  movedId: string,
  targetId: string,
): Promise<PlaceOutcome> {
  const moved = movedItem(tree, movedId);
  const target = tree.places.get(targetId);
  if (!moved) return notDisplayed('the picked note');
  if (!target || subtreeIds(tree, movedId).includes(targetId)) return notDisplayed('the place');
  return moveBelow('notes', moved, {
    targetId,
    targetParent: target.node.child_of,
    belowTargetId: noteBelowId(tree, targetId),
  });
}

/**
 * Moves the picked note `movedId` to be the first sub-note of `parentId`, then expands that note.
 * Nothing is written when either is not displayed or the parent lies in the picked note's sub-tree.
 */
export async function insertClipboardAsChild(
  tree: NoteTreeModel,
  movedId: string,
  parentId: string,
): Promise<PlaceOutcome> {
  const moved = movedItem(tree, movedId);
  if (!moved) return notDisplayed('the picked note');
  if (!tree.places.has(parentId) || subtreeIds(tree, movedId).includes(parentId)) return notDisplayed('the place');
  const outcome = await moveAsFirstChild(moved, { parentId, firstChildId: firstChildId(tree, parentId) });
  if (outcome === 'moved') await modifyNote(parentId, 'showChildren', true);
  return outcome;
}

/** Moves the picked note `movedId` to the top of the notebook, above the first top-level note. */
export async function insertClipboardOnTop(tree: NoteTreeModel, movedId: string): Promise<PlaceOutcome> {
  const moved = movedItem(tree, movedId);
  if (!moved) return notDisplayed('the picked note');
  return moveToTop('notes', moved, firstTopLevelId(tree));
}

/**
 * Moves the picked note `movedId` with all its displayed descendants into notebook `targetNotebookId`,
 * as that notebook's first top-level note: its head note (live before one in the bin) gets linked below
 * it, the note below it here takes its old link, every moved note gets the new `notebook_id` (the
 * selection of `openNotebook` is cleared when it is among them), and the picked note becomes top-level
 * with an empty link. A failed `notebook_id` write is logged and the others go on; other failures reject.
 */
export async function moveNoteToNotebook(
  tree: NoteTreeModel,
  movedId: string,
  targetNotebookId: string,
  openNotebook: { id: string; selected_note?: unknown },
): Promise<PlaceOutcome> {
  const moved = movedItem(tree, movedId);
  if (!moved) return notDisplayed('the picked note');
  if (targetNotebookId === openNotebook.id) return 'same position';
  const collected = subtreeIds(tree, movedId);

  let headId: string | undefined;
  try {
    headId = (await getRootNoteFromNotebook(targetNotebookId))?.id;
    if (headId === undefined) console.log('Error getting root note ID: ', `notebook ${targetNotebookId} has no head note`);
  } catch (error) {
    console.log('Error getting root note ID: ', error);
  }
  if (headId !== undefined) await modifyNote(headId, 'sibling_of', movedId);
  if (moved.belowId) await modifyNote(moved.belowId, 'sibling_of', moved.siblingOf ?? '');
  for (const id of collected) {
    try {
      await modifyNote(id, 'notebook_id', targetNotebookId);
    } catch (error) {
      console.error('Error changing notebook ID: ', id, error);
      continue;
    }
    if (id === openNotebook.selected_note) await modifyNotebook(openNotebook.id, 'selected_note', null);
  }
  await modifyNote(movedId, 'child_of', '');
  await modifyNote(movedId, 'sibling_of', '');
  await getNote(movedId);
  return 'moved';
}

// --- The move mode ---------------------------------------------------------------------------------

/**
 * Ends a pending note move without change (the cancel button, or any key while a move is pending):
 * suppresses the event's default action, removes the key listener, empties the note to move and closes
 * an open dialog.
 */
export function onClickCancelClipboardMove(event?: Event): void {
  event?.preventDefault();
  endNoteMove();
  setStateDialog('false');
  console.log('------------Clipboard move cancelled');
}

/** Leaves the move mode: the key listener goes, the note to move becomes the empty object. */
export function endNoteMove(): void {
  window.removeEventListener('keydown', onClickCancelClipboardMove);
  itemsToMove.set({});
}

/** Picks note `noteId` for a move: the tree enters its move mode and any key press cancels it. */
export function addToClipboardMove(noteId: string): void {
  setStateItemsToMove({ item: { id: noteId } });
  window.addEventListener('keydown', onClickCancelClipboardMove);
}

/**
 * Runs one placement of the picked note under the progress flag, then ends the move mode, whatever it
 * found or however it failed (logged with `failurePrefix`). Does nothing while the flag is set or when
 * no move is pending.
 */
export async function placePickedNote(
  place: (tree: NoteTreeModel, movedId: string) => Promise<PlaceOutcome>,
  failurePrefix = 'catch error in add SiblingNote:',
): Promise<void> {
  const movedId = get(itemsToMove).item?.id;
  if (getStateIsProgressing() || movedId === undefined) return;
  setStateIsProgressing(true);
  try {
    await place(get(stateNoteTree), movedId);
  } catch (error) {
    console.error(failurePrefix, error);
  } finally {
    endNoteMove();
    setStateIsProgressing(false);
  }
}
