// The study list's writes: choosing a note with everything below it, and choosing all notes. Each
// runs under the progress flag, one awaited write after the other, and never rejects; the new choices
// show at once (./choice-overrides.ts).
import { get } from 'svelte/store';
import { getStateIsProgressing, setStateIsProgressing } from '../core/state';
import { stateNoteTree } from '../notebooks/note-tree-state';
import { modifyNote } from '../store';
import { flattenNotes, type StudyNote } from './card-counts';
import { overrideChoices } from './choice-overrides';

/** Writes the note's `selected` as the negation of its current choice. */
export async function toggle_noteSelected(noteId: string, current: boolean): Promise<number> {
  return modifyNote(noteId, 'selected', !current);
}

/** Writes the negation of `old` to every note of `notes`, one after the other, shown at once. */
async function writeChoices(notes: readonly StudyNote[], old: boolean): Promise<void> {
  if (getStateIsProgressing()) return;
  setStateIsProgressing(true);
  const settle = overrideChoices(
    notes.map((note) => note.id),
    !old,
    () => get(stateNoteTree).resultSeq,
  );
  try {
    for (const note of notes) await toggle_noteSelected(note.id, old);
    settle(true);
  } catch (error) {
    settle(false);
    console.error('error:', error);
  } finally {
    setStateIsProgressing(false);
  }
}

/** Ticks or unticks `note` and every note below it (every depth) that had the note's old choice. */
export function chooseNoteAndBelow(note: StudyNote): Promise<void> {
  const old = note.selected;
  return writeChoices([note, ...flattenNotes(note.children).filter((below) => below.selected === old)], old);
}

/** All notes chosen: unticks them all; otherwise ticks every unchosen one. */
export function chooseAll(top: readonly StudyNote[]): Promise<void> {
  const notes = flattenNotes(top);
  const allChosen = notes.length > 0 && notes.every((note) => note.selected);
  return writeChoices(
    notes.filter((note) => note.selected === allChosen),
    allChosen,
  );
}
