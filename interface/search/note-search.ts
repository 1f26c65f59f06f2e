// Opening the note search: from the note menu and by Control+F or Command+F while a note is shown.
// An open notebook search is closed first and the selected note's row put back in place in the tree.
// The search bar itself (NoteSearchBar) does the searching while it is shown.
import { get } from 'svelte/store';
import { setStateDialog, stateDialog, statePositionIsRight } from '../core/state';
import { getTreeScrollArea, revealSelectedNote, scrollToItem, waitListFullyRendered } from '../notebooks/tree-helpers';
import { closeNotebookSearchAndReveal } from './notebook-search';
import { setStateSearchNoteIsActive, stateSearchIsActive, stateSearchNoteIsActive } from './search-state';

/** Windows narrower than this show one pane at a time. */
const narrowBelow = 901;

/**
 * Opens the note search of note `noteId` (the note shown in the note pane). When the notebook search is
 * open it is closed first; then the tree must become complete (else the note search does not open),
 * the note's collapsed ancestors are expanded and 50 ms later its row scrolls smoothly into place.
 */
export async function openNoteSearch(noteId: string): Promise<void> {
  if (get(stateSearchIsActive)) {
    await closeNotebookSearchAndReveal(false);
    if (!(await waitListFullyRendered())) return;
    await revealSelectedNote(noteId);
    setTimeout(() => scrollToItem(getTreeScrollArea(), noteId, 'smooth'), 50);
  }
  setStateSearchNoteIsActive(true);
}

/** Whether `event` is the note search's key: "f" or "F" with Control or Command, without Shift (the notebook search's). */
export function isNoteSearchKey(event: KeyboardEvent): boolean {
  return (event.key === 'f' || event.key === 'F') && (event.ctrlKey || event.metaKey) && !event.shiftKey;
}

/**
 * The note pane's key-down handler for the note search of note `noteId`: consumes Control+F and
 * Command+F; unless only the tree pane is in view (narrow layout), closes an open dialog and opens
 * the note search when it is not open already. Other keys are left alone.
 */
export function onNoteSearchShortcut(event: KeyboardEvent, noteId: string): void {
  if (!isNoteSearchKey(event)) return;
  event.preventDefault();
  if (window.innerWidth < narrowBelow && !get(statePositionIsRight)) return;
  if (get(stateDialog) !== 'false') setStateDialog('false');
  if (!get(stateSearchNoteIsActive)) void openNoteSearch(noteId);
}
