// What the keyboard shortcuts do in the notebook view: the same dialogs the buttons and the note's
// "more" menu open, for the selected note. The table of keys is core/a11y/shortcuts.ts.
import { get } from 'svelte/store';
import type { ShortcutId } from '../core/a11y/shortcuts';
import { setStateDialog } from '../core/state';
import { openNotebookSearch } from '../search';
import { unsetActiveStates } from '../search/search-state';
import { boxOf, type EditNoteMode } from './dialog-placement';
import { clearNotesToDelete } from './note-operations';
import { stateNoteTree } from './note-tree-state';
import { setStateNotebookToEmpty, stateNotebook } from './notebook-state';

/** The selected note and the box of its row (the tree pane's when the row is not built), if a note is selected. */
function selectedNote() {
  const id = get(stateNotebook).selected_note;
  if (typeof id !== 'string' || id === '') return undefined;
  const node = get(stateNoteTree).places.get(id)?.node;
  if (!node) return undefined;
  const row = document.querySelector(`.note_row[data-note-id="${CSS.escape(id)}"]`) ?? document.getElementById('treePane');
  const position = row ? boxOf(row) : { left: 0, top: 0, width: 0, height: 0 };
  return { note: node, position };
}

function openNoteDialog(mode: EditNoteMode): void {
  const chosen = selectedNote();
  if (!chosen) return;
  unsetActiveStates();
  setStateDialog('dialogEditNote', { ...chosen, mode });
}

/**
 * The notebook view's shortcut handlers; `openAddNote` opens the add-note dialog as the footer button
 * does. Shortcuts that need a selected note do nothing without one.
 */
export function notebookShortcutHandlers(openAddNote: () => void): Partial<Record<ShortcutId, () => void>> {
  return {
    newNote: openAddNote,
    newSubNote: () => openNoteDialog('addChild'),
    rename: () => openNoteDialog('rename'),
    moveToBin: () => {
      const chosen = selectedNote();
      if (!chosen) return;
      clearNotesToDelete();
      setStateDialog('dialogDeleteNote', chosen);
    },
    notebookSearch: openNotebookSearch,
    dashboard: setStateNotebookToEmpty,
  };
}
