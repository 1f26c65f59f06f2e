// What the recycle bin's menu and confirmations do: restore the ticked notes, delete them forever, or
// empty the whole bin of a notebook. Each runs under the progress flag, closes its dialog when done,
// logs a failure under its own text and leaves the data as far as it got.
import { getStateIsProgressing, setStateDialog, setStateIsProgressing } from '../core/state';
import { deleteNotesAndContents, modifyNote } from '../store';
import { resetStateTrash, viewedNoteId } from './trash-state';

/**
 * Restores the notes `noteIds`: for each in turn, `status` empty, then `timestamp_deleted` empty, each
 * write waiting for the one before. Nothing else is written; the live tree places the notes by their
 * own links. Rejects with the store's error at the first failed write; notes restored until then stay so.
 */
export async function setStateNotesToDefault(noteIds: readonly string[]): Promise<void> {
  for (const id of noteIds) {
    await modifyNote(id, 'status', '');
    await modifyNote(id, 'timestamp_deleted', '');
  }
}

function resetViewedIfAmong(noteIds: readonly string[]): void {
  const viewed = viewedNoteId();
  if (viewed !== null && noteIds.includes(viewed)) resetStateTrash();
}

// Runs `work` under the progress flag; closes the dialog and clears the flag however it ends.
async function guarded(failureText: string, work: () => Promise<void>): Promise<void> {
  if (getStateIsProgressing()) return;
  setStateIsProgressing(true);
  try {
    await work();
  } catch (error) {
    console.error(failureText, error);
  } finally {
    setStateDialog('false');
    setStateIsProgressing(false);
  }
}

/** "recycle selected": restores the ticked notes `noteIds`; nothing happens while the progress flag is set. */
export async function recoverNotes(noteIds: readonly string[]): Promise<void> {
  resetViewedIfAmong(noteIds);
  await guarded('catch error recoverNotes:', () => setStateNotesToDefault(noteIds));
}

/** "Yes" of the delete-forever confirmation: deletes the ticked notes with all they own. */
export async function deleteNotesForever(noteIds: readonly string[]): Promise<void> {
  resetViewedIfAmong(noteIds);
  await guarded('catch error delete notes forever:', () => deleteNotesAndContents(noteIds));
}

/**
 * "Yes" of the empty-bin confirmation: deletes every note of `binNotes` (the latest result of one
 * notebook's bin, so the bins of other notebooks are not touched) with all it owns.
 */
export async function emptyBin(binNotes: readonly { id: string }[]): Promise<void> {
  resetStateTrash();
  const ids = binNotes.map((note) => note.id);
  await guarded('catch error emptyBin:', () => deleteNotesAndContents(ids));
}
