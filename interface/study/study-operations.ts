// The study list's writes: choosing a note with everything below it, and choosing all notes. Each
// runs under the progress flag, one awaited write after the other, and never rejects.
import { getStateIsProgressing, setStateIsProgressing } from '../core/state';
import { modifyNote } from '../store';
import { flattenNotes, type StudyNote } from './card-counts';

/** Writes the note's `selected` as the negation of its current choice. */
export async function toggle_noteSelected(noteId: string, current: boolean): Promise<number> {
  return modifyNote(noteId, 'selected', !current);
}

async function underFlag(work: () => Promise<void>): Promise<void> {
  if (getStateIsProgressing()) return;
  setStateIsProgressing(true);
  try {
    await work();
  } catch (error) {
    console.error('error:', error);
  } finally {
    setStateIsProgressing(false);
  }
}

/** Ticks or unticks `note` and every note below it (every depth) that had the note's old choice. */
export function chooseNoteAndBelow(note: StudyNote): Promise<void> {
  return underFlag(async () => {
    const old = note.selected;
    await toggle_noteSelected(note.id, old);
    for (const below of flattenNotes(note.children)) {
      if (below.selected === old) await toggle_noteSelected(below.id, old);
    }
  });
}

/** All notes chosen: unticks them all; otherwise ticks every unchosen one. */
export function chooseAll(top: readonly StudyNote[]): Promise<void> {
  return underFlag(async () => {
    const notes = flattenNotes(top);
    const allChosen = notes.every((note) => note.selected);
    for (const note of notes) {
      if (note.selected === allChosen) await toggle_noteSelected(note.id, allChosen);
    }
  });
}
