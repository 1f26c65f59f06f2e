// What the root shows for each dialog name. A name without an entry shows nothing: "false", the two
// dialogs the rich-text toolbar draws itself, and the dialogs whose components are still to come.
import type { Component } from 'svelte';
import { DialogChoseLanguage } from '../i18n';
import DialogConfirmTerms from '../settings/DialogConfirmTerms.svelte';
import DialogInfo from './DialogInfo.svelte';
import DialogAddNotebook from '../notebooks/DialogAddNotebook.svelte';
import DialogDeleteNotebook from '../notebooks/DialogDeleteNotebook.svelte';
import DialogEditNotebook from '../notebooks/DialogEditNotebook.svelte';
import DialogAddNote from '../notebooks/DialogAddNote.svelte';
import DialogDeleteNote from '../notebooks/DialogDeleteNote.svelte';
import DialogEditNote from '../notebooks/DialogEditNote.svelte';
import DialogSelectNotebookOnMove from '../notebooks/DialogSelectNotebookOnMove.svelte';
import DialogSettingsNote from '../notebooks/DialogSettingsNote.svelte';
import DialogSettingsNotebook from '../notebooks/DialogSettingsNotebook.svelte';
import DialogSelectTabs from '../study/DialogSelectTabs.svelte';
import DialogDeleteForever from '../bin/DialogDeleteForever.svelte';
import DialogEmptyTrash from '../bin/DialogEmptyTrash.svelte';
import DialogSettingsNotebookTrash from '../bin/DialogSettingsNotebookTrash.svelte';
import DialogCloudLogin from '../sync/DialogCloudLogin.svelte';
import DialogCloudLoginSuccess from '../sync/DialogCloudLoginSuccess.svelte';
import DialaogAddContentType from '../contents/DialaogAddContentType.svelte';
import DialogDeleteContent from '../contents/DialogDeleteContent.svelte';
import DialogEditContent from '../contents/DialogEditContent.svelte';
import DialogClearSketchpad from '../contents/sketch/DialogClearSketchpad.svelte';
import DialogColorPickerSketchpad from '../contents/sketch/DialogColorPickerSketchpad.svelte';
import DialogLinePickerSketchpad from '../contents/sketch/DialogLinePickerSketchpad.svelte';
import type { DialogName } from './state';

export const dialogComponents: Partial<Record<DialogName, Component>> = {
  dialogInfo: DialogInfo,
  dialogChooseLanguage: DialogChoseLanguage,
  dialogConfirmTerms: DialogConfirmTerms,
  dialogAddNotebook: DialogAddNotebook,
  dialogEditNotebook: DialogEditNotebook,
  dialogDeleteNotebook: DialogDeleteNotebook,
  dialogAddNote: DialogAddNote,
  dialogEditNote: DialogEditNote,
  dialogDeleteNote: DialogDeleteNote,
  dialogSettingsNote: DialogSettingsNote,
  dialogSettingsNotebook: DialogSettingsNotebook,
  dialogSelectNotebookOnMove: DialogSelectNotebookOnMove,
  dialogSelectTabs: DialogSelectTabs,
  dialogCloudLogin: DialogCloudLogin,
  dialogCloudLoginSuccess: DialogCloudLoginSuccess,
  dialogSettingsNotebookTrash: DialogSettingsNotebookTrash,
  dialogEmptyTrash: DialogEmptyTrash,
  dialogDeleteForever: DialogDeleteForever,
  dialogAddContentType: DialaogAddContentType,
  dialogEditContent: DialogEditContent,
  dialogDeleteContent: DialogDeleteContent,
  dialogColorPickerSketchpad: DialogColorPickerSketchpad,
  dialogLinePickerSketchpad: DialogLinePickerSketchpad,
  dialogClearSketchpad: DialogClearSketchpad,
};
