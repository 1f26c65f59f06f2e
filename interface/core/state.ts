// The global state of the interface: which view is shown, which dialog is open with what data,
// the narrow layout's pane flag and the progress flag, plus the holders the start-up owns.
// Every holder is a Svelte store; components subscribe, setters replace the value.
import { get, writable, type Readable } from 'svelte/store';
import type { SyncState } from '../sync/client';
import type { StorageFailure } from './storage-open';

/** The accepted view names, in order. */
export const views = [
  'viewDashboard',
  'viewSettings',
  'viewNotebook',
  'viewStudyList',
  'viewStudy',
  'viewTrash',
] as const;
export type ViewName = (typeof views)[number];

/** The accepted dialog names; "false" means no dialog. */
export const dialogs = [
  'false',
  'dialogAddNotebook',
  'dialogAddNote',
  'dialogEditNote',
  'dialogDeleteNote',
  'dialogEditContent',
  'dialogDeleteContent',
  'dialogAddContentType',
  'dialogEditNotebook',
  'dialogDeleteNotebook',
  'dialogColorPickerHighlight',
  'dialogLinkForm',
  'dialogColorPickerSketchpad',
  'dialogLinePickerSketchpad',
  'dialogClearSketchpad',
  'dialogSelectTabs',
  'dialogSettingsNote',
  'dialogSettingsNotebook',
  'dialogSettingsNotebookTrash',
  'dialogEmptyTrash',
  'dialogDeleteForever',
  'dialogSelectNotebookOnMove',
  'dialogCloudLoginSuccess',
  'dialogCloudLogin',
  'dialogInfo',
  'dialogChooseLanguage',
  'dialogConfirmTerms',
] as const;
export type DialogName = (typeof dialogs)[number];

/** The data object a dialog is opened with; each dialog fixes its own members. */
export type DialogData = Record<string, unknown>;

const view = writable<ViewName>('viewDashboard');
const positionIsRight = writable(false);
const dialog = writable<DialogName>('false');
const dialogData = writable<DialogData>({});
const isProgressing = writable(false);

export const stateView: Readable<ViewName> = { subscribe: view.subscribe };
export const statePositionIsRight: Readable<boolean> = { subscribe: positionIsRight.subscribe };
export const stateDialog: Readable<DialogName> = { subscribe: dialog.subscribe };
export const stateDialogData: Readable<DialogData> = { subscribe: dialogData.subscribe };
export const stateIsProgressing: Readable<boolean> = { subscribe: isProgressing.subscribe };

/** Shows the view `name`; an unknown name leaves the view as it is and is logged. */
export function setStateView(name: string): void {
  if ((views as readonly string[]).includes(name)) {
    view.set(name as ViewName);
  } else {
    console.log('this view does not exist !!!!', name);
  }
}

/** The view holder itself, for reading once or subscribing. */
export function getStateView(): Readable<ViewName> {
  return stateView;
}

/** The narrow layout's right pane is shown only when asked for and the window is below 901 px. */
export function setStatePositionIsRight(value: boolean): void {
  positionIsRight.set(value === true && window.innerWidth < 901);
}

// The window width when the last dialog was opened; a change of it closes the dialog.
let widthAtOpening = 0;

function checkEsc(event: KeyboardEvent): void {
  if (event.key !== 'Escape' || get(dialog) === 'false') return;
  event.preventDefault();
  setStateDialog('false');
}

function dialogOnResizeWidth(): void {
  if (window.innerWidth === widthAtOpening) return;
  widthAtOpening = window.innerWidth;
  console.log('close dialog');
  window.removeEventListener('resize', dialogOnResizeWidth);
  dialog.set('false');
}

/**
 * Opens the dialog `name` with `data`, replacing any open one, or closes it with "false".
 * An unknown name closes the open dialog. Width-change and Escape closing are on unless given
 * as exactly false; the same listener is never registered twice.
 */
export function setStateDialog(
  name: string,
  data: DialogData = {},
  closeOnWidthChange?: boolean,
  closeOnEscape?: boolean,
): void {
  if (!(dialogs as readonly string[]).includes(name)) {
    // Refused: no dialog, and the closing listeners stay as they are.
    dialog.set('false');
    dialogData.set({});
    return;
  }
  if (name === 'false') {
    dialog.set('false');
    dialogData.set({});
    window.removeEventListener('resize', dialogOnResizeWidth);
    window.removeEventListener('keydown', checkEsc);
    return;
  }
  dialogData.set(data ?? {});
  dialog.set(name as DialogName);
  widthAtOpening = window.innerWidth;
  if (closeOnWidthChange !== false) window.addEventListener('resize', dialogOnResizeWidth);
  if (closeOnEscape !== false) window.addEventListener('keydown', checkEsc);
}

/** Sets the progress flag (the busy guard of composite operations) and logs it. */
export function setStateIsProgressing(value: boolean): void {
  console.log('------is progressing: ', value);
  isProgressing.set(value);
}

/** The progress flag's current value. */
export function getStateIsProgressing(): boolean {
  return get(isProgressing);
}

// --- Holders of the start-up sequence -------------------------------------------------------

const appIsSetUp = writable(false);
const syncState = writable<SyncState>({});
const isOnline = writable(true);
const updateAvailable = writable(false);
const storageFailure = writable<StorageFailure | undefined>(undefined);

/** True once the start-up has passed its last set-up step; until then only the loading overlay shows. */
export const stateAppIsSetUp: Readable<boolean> = { subscribe: appIsSetUp.subscribe };
/** The last sync state the synchronisation client delivered; its `phase` drives the loader's text. */
export const stateSyncState: Readable<SyncState> = { subscribe: syncState.subscribe };
/** Whether the device is online, following the web view's online and offline events. */
export const stateIsOnline: Readable<boolean> = { subscribe: isOnline.subscribe };
/** True when the running version differs from the published one. */
export const stateUpdateAvailable: Readable<boolean> = { subscribe: updateAvailable.subscribe };

/** Set when the database cannot be opened: the root then shows why instead of the loading overlay. */
export const stateStorageFailure: Readable<StorageFailure | undefined> = { subscribe: storageFailure.subscribe };

export function setStateAppIsSetUp(value: boolean): void {
  appIsSetUp.set(value);
}
export function setStateSyncState(value: SyncState): void {
  syncState.set(value);
}
export function setStateIsOnline(value: boolean): void {
  isOnline.set(value);
}
export function setStateUpdateAvailable(value: boolean): void {
  updateAvailable.set(value);
}
export function setStateStorageFailure(value: StorageFailure | undefined): void {
  storageFailure.set(value);
}
