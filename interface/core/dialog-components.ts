// What the root shows for each dialog name. A name without an entry shows nothing: "false", the two
// dialogs the rich-text toolbar draws itself, and the dialogs whose components are still to come.
import type { Component } from 'svelte';
import { DialogChoseLanguage } from '../i18n';
import DialogConfirmTerms from '../settings/DialogConfirmTerms.svelte';
import DialogInfo from './DialogInfo.svelte';
import type { DialogName } from './state';

export const dialogComponents: Partial<Record<DialogName, Component>> = {
  dialogInfo: DialogInfo,
  dialogChooseLanguage: DialogChoseLanguage,
  dialogConfirmTerms: DialogConfirmTerms,
};
