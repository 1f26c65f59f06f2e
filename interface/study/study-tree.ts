// The open notebook's displayed tree in the form the study counts take: every note in display order
// with its choice (anything but true counts as not chosen).
import type { StudyNote } from './card-counts';
import { orderedChildren, type NoteNode, type NoteTreeModel } from '../notebooks/note-tree-model';

export function toStudyNote(node: NoteNode): StudyNote {
  return { id: node.id, selected: node.selected === true, children: orderedChildren(node).map(toStudyNote) };
}

export function studyForest(tree: NoteTreeModel): StudyNote[] {
  return tree.top.map(toStudyNote);
}

/** Every note id of the tree, every depth. */
export function allNoteIds(tree: NoteTreeModel): string[] {
  return [...tree.places.keys()];
}
