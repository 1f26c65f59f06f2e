// The open notebook: a live copy of the record of the notebook the user opened, or an empty object.
// One live query feeds it; opening another notebook replaces that query, closing drops it. The views
// that sit on top of an open notebook (tree, bin, study, search) read it and write its
// `selected_note` and `selected_register` through the setters below.
import { get, writable, type Readable } from 'svelte/store';
import { findNotebook, liveQuery, modifyNotebook, type NotebookRecord } from '../store';
import { setStatePositionIsRight, setStateView, stateView } from '../core/state';

/**
 * The open notebook's record, or an empty object when none is open. Records from other devices may
 * lack fields, so every member is optional; `id` is set exactly when a notebook is open.
 */
export type OpenNotebook = Partial<NotebookRecord>;

const notebook = writable<OpenNotebook>({});

/** The open-notebook holder; subscribe to follow the record. */
export const stateNotebook: Readable<OpenNotebook> = { subscribe: notebook.subscribe };

/** The open-notebook holder (the same object as `stateNotebook`). */
export function getStateNotebook(): Readable<OpenNotebook> {
  return stateNotebook;
}

let subscription: { unsubscribe(): void } | undefined;
// Counts the live queries opened; a result of a query that was replaced or dropped is ignored.
let generation = 0;

/** The views that stay on top of the open notebook when it is opened (again) under them. */
const viewsOnTop = new Set(['viewStudy', 'viewStudyList', 'viewTrash']);

/**
 * Opens the notebook `id`: follows its record through a live query (dropping the one of the notebook
 * opened before), switches to "viewNotebook" unless a view that sits on top of the open notebook is
 * shown, and closes the notebook as soon as its record disappears (deleted here or on another device).
 * A live-query error is logged and leaves the notebook open with its last record.
 */
export function setStateNotebookById(id: string): void {
  subscription?.unsubscribe();
  const mine = ++generation;
  subscription = liveQuery(() => findNotebook(id)).subscribe({
    next: (record) => {
      if (mine !== generation) return;
      if (record === undefined || record === null) {
        setStateNotebookToEmpty();
        return;
      }
      notebook.set(record);
      const view = get(stateView);
      if (viewsOnTop.has(view)) return;
      if (view !== 'viewNotebook') setStateView('viewNotebook');
      if (record.selected_note === null) setStatePositionIsRight(false);
    },
    error: (error: unknown) => {
      console.error('---- live query of the open notebook failed:', error);
    },
  });
}

/** Closes the open notebook: shows the dashboard, empties the holder and drops its live query. */
export function setStateNotebookToEmpty(): void {
  if (get(stateView) !== 'viewDashboard') setStateView('viewDashboard');
  notebook.set({});
  generation++;
  subscription?.unsubscribe();
  subscription = undefined;
}

/**
 * Writes `noteId` (or null) to `selected_note` of the open notebook. Rejects when no notebook is open
 * or the store fails; the record reaches the holder again through the live query.
 */
export async function setSelectedNoteToStateNotebook(noteId: string | null): Promise<number> {
  return modifyNotebook(openNotebookId('setSelectedNoteToStateNotebook'), 'selected_note', noteId);
}

/**
 * Writes the study tab (a number, or its digits as text) to `selected_register` of the open notebook.
 * Rejects when no notebook is open or the store fails.
 */
export async function setSelectedRegisterToStateNotebook(tab: number | string): Promise<number> {
  return modifyNotebook(openNotebookId('setSelectedRegisterToStateNotebook'), 'selected_register', tab);
}

function openNotebookId(caller: string): string {
  const id = get(notebook).id;
  if (typeof id !== 'string' || id === '') throw new Error(`${caller}: no notebook is open`);
  return id;
}
