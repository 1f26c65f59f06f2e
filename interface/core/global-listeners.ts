// The page-wide listeners installed once by the main script and never removed: the log of unhandled
// promise rejections (which also unblocks the interface after a picture that cannot be decoded), no
// find bar of the web view on Control+F or Command+F, and no context menu anywhere.
import { setStateIsProgressing } from './state';

function messageOf(reason: unknown): string | undefined {
  if (reason === null || typeof reason !== 'object') return undefined;
  const message = (reason as { message?: unknown }).message;
  return typeof message === 'string' ? message : undefined;
}

/** Logs an unhandled rejection; a failed picture decoding is marked handled and clears the progress flag. */
export function onUnhandledRejection(event: PromiseRejectionEvent): void {
  console.warn('----- AppUNHANDLED PROMISE REJECTION: ', event.reason);
  if (messageOf(event.reason)?.includes('invalid image data')) {
    event.preventDefault();
    setStateIsProgressing(false);
  }
}

/** Cancels Control+F and Command+F; the note search listens for the same keys on its own. */
export function suppressFindBar(event: KeyboardEvent): void {
  if ((event.key === 'f' || event.key === 'F') && (event.ctrlKey || event.metaKey)) event.preventDefault();
}

function suppressContextMenu(event: Event): void {
  event.preventDefault();
}

/** Installs the three listeners; call once, when the main script runs. */
export function installGlobalListeners(): void {
  window.addEventListener('unhandledrejection', onUnhandledRejection);
  window.addEventListener('keydown', suppressFindBar);
  const onReady = () => document.addEventListener('contextmenu', suppressContextMenu);
  if (document.readyState === 'loading') document.addEventListener('DOMContentLoaded', onReady, { once: true });
  else onReady();
}
