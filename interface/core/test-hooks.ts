// Handles for the Chromium end-to-end suites, installed only when the page runs under their stand-in
// for the native host (which binds `__tarnwickTestHost` before any script of the page runs). The real
// host never defines that name, so the program itself exposes nothing. The suites use them to open a
// dialog, set the progress flag or the sync state where nothing in this build does so, and to see
// when the start-up is done.
import type { Readable } from 'svelte/store';
import { setStateDialog, setStateIsProgressing, setStateSyncState, stateAppIsSetUp } from './state';

/** What `window.__tarnwickTestHooks` holds under the test stand-in. */
export interface TestHooks {
  setStateDialog: typeof setStateDialog;
  setStateIsProgressing: typeof setStateIsProgressing;
  setStateSyncState: typeof setStateSyncState;
  stateAppIsSetUp: Readable<boolean>;
}

/** Installs the hooks when the test stand-in of the host is present; does nothing otherwise. */
export function installTestHooks(): void {
  const scope = window as unknown as { __tarnwickTestHost?: unknown };
  if (typeof scope.__tarnwickTestHost !== 'function') return;
  const hooks: TestHooks = Object.freeze({
    setStateDialog,
    setStateIsProgressing,
    setStateSyncState,
    stateAppIsSetUp,
  });
  Object.defineProperty(window, '__tarnwickTestHooks', { value: hooks });
}
