// The data object the recycle bin's menu and its confirmations are opened with, read defensively: the
// notebook id, the number of top-level notes of the bin, every note of the bin (the latest query
// result), the ticked notes in display order and the position of the menu's button.
import type { DialogData } from '../core/state';

export interface TrashDialogData {
  notebookId: string;
  topLevelCount: number;
  notes: readonly { id: string }[];
  selected: readonly string[];
}

/** The members of `data` the bin's dialogs use; a missing or mistyped member reads as empty. */
export function trashDialogData(data: DialogData): TrashDialogData {
  const notes = Array.isArray(data.notes)
    ? (data.notes as unknown[]).filter(
        (note): note is { id: string } => typeof (note as { id?: unknown } | null)?.id === 'string',
      )
    : [];
  const selected = Array.isArray(data.selected)
    ? (data.selected as unknown[]).filter((id): id is string => typeof id === 'string')
    : [];
  return {
    notebookId: typeof data.notebookId === 'string' ? data.notebookId : '',
    topLevelCount: typeof data.topLevelCount === 'number' ? data.topLevelCount : 0,
    notes,
    selected,
  };
}
