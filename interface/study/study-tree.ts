// The open notebook's displayed tree in the form the study counts take: every note in display order
// with its shown choice (anything but true counts as not chosen).
import type { StudyNote } from './card-counts';
import { shownChoice, type stateChoiceOverrides } from './choice-overrides';
import { orderedChildren, type NoteNode, type NoteTreeModel } from '../notebooks/note-tree-model';

type Overrides = Parameters<Parameters<typeof stateChoiceOverrides.subscribe>[0]>[0];

export function toStudyNote(node: NoteNode, overrides: Overrides = new Map()): StudyNote {
  return {
    id: node.id,
    selected: shownChoice(node.id, node.selected, overrides),
    children: orderedChildren(node).map((child) => toStudyNote(child, overrides)),
  };
}

export function studyForest(tree: NoteTreeModel, overrides: Overrides = new Map()): StudyNote[] {
  return tree.top.map((node) => toStudyNote(node, overrides));
}

/** Every note id of the tree, every depth. */
export function allNoteIds(tree: NoteTreeModel): string[] {
  return [...tree.places.keys()];
}
