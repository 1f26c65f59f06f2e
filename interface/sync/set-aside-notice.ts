// The notice that changes were set aside: each time a synchronisation sets changes aside, the message
// dialog tells the person once, as soon as no other dialog is open (a sign-in step is never replaced).
import { get } from 'svelte/store';
import { setStateDialog, stateDialog } from '../core/state';
import { translate } from '../i18n';
import { setAsideNotices } from './set-aside';

let installed = false;

/** Follows the set-aside notices for the rest of the page; a second call does nothing. */
export function showSetAsideNotices(): void {
  if (installed) return;
  installed = true;
  let waiting = 0;
  const showWhenFree = () => {
    if (waiting === 0 || get(stateDialog) !== 'false') return;
    const amount = waiting;
    waiting = 0;
    setStateDialog('dialogInfo', { title: translate('SYNC_SET_ASIDE_TITLE'), text: translate('SYNC_SET_ASIDE_TEXT', { values: { amount } }) });
  };
  setAsideNotices.subscribe({
    next(amount) {
      if (amount <= 0) return;
      waiting += amount;
      showWhenFree();
    },
  });
  stateDialog.subscribe(() => showWhenFree());
}
