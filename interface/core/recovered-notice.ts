// The notice after the host restarted the display: when the web engine's process died, the host loads
// the start page again with `?recovered=1`. The query is taken off the address at once (so a later
// reload does not repeat the notice), and once the dashboard is up and no other dialog is open the
// message dialog tells the user that the display was restarted and nothing was lost.
import { derived, type Readable } from 'svelte/store';
import { translate } from '../i18n';
import { setStateDialog, stateAppIsSetUp, stateDialog, type DialogName } from './state';

/** The query parameter the host adds when it reloads after the web process ended. */
export const recoveredParameter = 'recovered';

/**
 * Whether `href` carries `recovered=1`; gives the address to show instead, without that parameter
 * (other parameters and the fragment kept), or undefined when there is nothing to take off.
 */
export function takeRecoveredFlag(href: string): { recovered: boolean; cleaned?: string } {
  const url = new URL(href);
  if (!url.searchParams.has(recoveredParameter)) return { recovered: false };
  const recovered = url.searchParams.get(recoveredParameter) === '1';
  url.searchParams.delete(recoveredParameter);
  return { recovered, cleaned: url.pathname + url.search + url.hash };
}

/**
 * Calls `show` once, the first time `setUp` is true while `dialog` is "false". Gives the function
 * that stops waiting (called by itself after showing).
 */
export function whenDashboardFree(setUp: Readable<boolean>, dialog: Readable<DialogName>, show: () => void): () => void {
  let done = false;
  let stop: (() => void) | undefined;
  const free = derived([setUp, dialog], ([isSetUp, name]) => isSetUp && name === 'false');
  stop = free.subscribe((isFree) => {
    if (!isFree || done) return;
    done = true;
    // The subscription may not be stored yet when the first value is already free.
    queueMicrotask(() => stop?.());
    show();
  });
  return () => stop?.();
}

/**
 * Reads and removes the flag from the page's address and, when it was set, shows the notice once the
 * dashboard is up. Call once, when the main script runs.
 */
export function installRecoveredNotice(): void {
  const { recovered, cleaned } = takeRecoveredFlag(window.location.href);
  if (cleaned !== undefined) history.replaceState(history.state, '', cleaned);
  if (!recovered) return;
  console.log('---- the display was restarted after the web process ended');
  whenDashboardFree(stateAppIsSetUp, stateDialog, () => {
    setStateDialog('dialogInfo', { title: translate('RECOVERED_TITLE'), text: translate('RECOVERED_TEXT') });
  });
}
