// What the root shows for each dialog name. A name without an entry shows nothing: "false", the two
// dialogs the rich-text toolbar draws itself, and the dialogs whose components are still to come. Part
// of the start-up script are the dialogs a start may open at once (the first-start questions, a
// message) and the two a person types into right after the click (a new notebook's or note's name);
// the others load when first opened, and all of them in idle time once the dashboard is up.
import type { Component } from 'svelte';
import { DialogChoseLanguage } from '../i18n';
import DialogAddNote from '../notebooks/DialogAddNote.svelte';
import DialogAddNotebook from '../notebooks/DialogAddNotebook.svelte';
import DialogConfirmTerms from '../settings/DialogConfirmTerms.svelte';
import DialogInfo from './DialogInfo.svelte';
import { lazyComponents } from './lazy-components';
import type { DialogName } from './state';

const dialogs = lazyComponents<DialogName>(
  'dialog',
  {
    dialogInfo: DialogInfo,
    dialogChooseLanguage: DialogChoseLanguage,
    dialogConfirmTerms: DialogConfirmTerms,
    // Opened with a click and typed into at once: a dialog still loading would lose the first keys.
    dialogAddNotebook: DialogAddNotebook,
    dialogAddNote: DialogAddNote,
  },
  {
    dialogEditNotebook: () => import('../notebooks/DialogEditNotebook.svelte'),
    dialogDeleteNotebook: () => import('../notebooks/DialogDeleteNotebook.svelte'),
    dialogEditNote: () => import('../notebooks/DialogEditNote.svelte'),
    dialogDeleteNote: () => import('../notebooks/DialogDeleteNote.svelte'),
    dialogSettingsNote: () => import('../notebooks/DialogSettingsNote.svelte'),
    dialogSettingsNotebook: () => import('../notebooks/DialogSettingsNotebook.svelte'),
    dialogSelectNotebookOnMove: () => import('../notebooks/DialogSelectNotebookOnMove.svelte'),
    dialogSelectTabs: () => import('../study/DialogSelectTabs.svelte'),
    dialogCloudLogin: () => import('../sync/DialogCloudLogin.svelte'),
    dialogCloudLoginSuccess: () => import('../sync/DialogCloudLoginSuccess.svelte'),
    dialogSettingsNotebookTrash: () => import('../bin/DialogSettingsNotebookTrash.svelte'),
    dialogEmptyTrash: () => import('../bin/DialogEmptyTrash.svelte'),
    dialogDeleteForever: () => import('../bin/DialogDeleteForever.svelte'),
    dialogAddContentType: () => import('../contents/DialaogAddContentType.svelte'),
    dialogEditContent: () => import('../contents/DialogEditContent.svelte'),
    dialogDeleteContent: () => import('../contents/DialogDeleteContent.svelte'),
    dialogColorPickerSketchpad: () => import('../contents/sketch/DialogColorPickerSketchpad.svelte'),
    dialogLinePickerSketchpad: () => import('../contents/sketch/DialogLinePickerSketchpad.svelte'),
    dialogClearSketchpad: () => import('../contents/sketch/DialogClearSketchpad.svelte'),
  },
);

/** The component of dialog `name` if its code is loaded, else undefined (also for a name without one). */
export function loadedDialogComponent(name: DialogName): Component | undefined {
  return dialogs.loaded(name);
}

/**
 * Loads the component of dialog `name` once and gives it; undefined for a name without a component.
 * A failed load is logged and may be tried again by the next call.
 */
export function loadDialogComponent(name: DialogName): Promise<Component | undefined> {
  return dialogs.load(name);
}

/** Loads every dialog's code, one after the other, each when the page is idle. Only the first call does. */
export function preloadDialogComponents(): void {
  dialogs.preload();
}
