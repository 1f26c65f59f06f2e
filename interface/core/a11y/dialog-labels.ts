// The accessible name of each dialog that does not name itself: a catalogue key per dialog name, read
// in the current language by the root when the dialog opens.
import type { MessageKey } from '../../i18n';
import type { DialogName } from '../state';

/** The catalogue key that names the dialog `name`; dialogs missing here carry their own label. */
export const dialogLabelKeys: Partial<Record<DialogName, MessageKey>> = {
  dialogAddNote: 'ADD_NEW_NOTE',
  dialogEditNote: 'LABEL_NOTE_MENU',
  dialogSettingsNote: 'LABEL_NOTE_MENU',
  dialogSettingsNotebook: 'LABEL_NOTEBOOK_MENU',
  dialogSelectNotebookOnMove: 'LABEL_MOVE_TO_NOTEBOOK',
  dialogSelectTabs: 'LABEL_CHOOSE_TAB',
  dialogSettingsNotebookTrash: 'LABEL_BIN_MENU',
  dialogEmptyTrash: 'EMPTY_BIN',
  dialogDeleteForever: 'DELETE_SELECTED',
  dialogAddContentType: 'LABEL_ADD_CONTENT',
  dialogEditContent: 'LABEL_CONTENT_MENU',
  dialogDeleteContent: 'DELETE',
  dialogColorPickerSketchpad: 'LABEL_COLOUR',
  dialogLinePickerSketchpad: 'LABEL_LINE_WIDTH',
  dialogClearSketchpad: 'DELETE',
  dialogInfo: 'INFO',
  dialogCloudLoginSuccess: 'LABEL_CLOUD_SYNC',
};
