// The two waits of a first start: the language dialog and the terms dialog. Each opens its dialog with
// an `onOk` callback that the dialog calls after storing its key; neither closes on Escape or on a
// change of the window width, and the dialogs swallow clicks beside their box.
import { setStateDialog } from './state';

function openAndWait(name: 'dialogChooseLanguage' | 'dialogConfirmTerms'): Promise<boolean> {
  return new Promise((resolve) => {
    const onOk = () => {
      setStateDialog('false');
      resolve(true);
    };
    setStateDialog(name, { callbacks: { onOk } }, false, false);
  });
}

/** Opens "dialogChooseLanguage" and resolves with true once the user continued. */
export function chooseLanguage(): Promise<boolean> {
  return openAndWait('dialogChooseLanguage');
}

/** Opens "dialogConfirmTerms" and resolves with true once the user confirmed the terms. */
export function confirmTerms(): Promise<boolean> {
  return openAndWait('dialogConfirmTerms');
}
