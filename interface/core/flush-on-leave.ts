// Where the pending saves are flushed from outside the editors: the global function the host calls
// before the program ends (window close, termination signals, focus loss), and the page's own
// listeners for the moments it may be about to go away (hidden, unloaded, left).
import { flushPendingSaves, type FlushReport } from './pending-saves';

declare global {
  /** Writes every pending delayed save now; the host calls it before it ends the program. */
  var tarnwickFlushPendingSaves: () => Promise<FlushReport>;
}

function flushAndLog(reason: string): void {
  void flushPendingSaves().then((report) => {
    if (report.written > 0 || report.failed > 0) {
      console.log(`---- pending saves flushed (${reason}): ${report.written} written, ${report.failed} failed`);
    }
  });
}

function onVisibilityChange(): void {
  if (document.visibilityState === 'hidden') flushAndLog('hidden');
}

/**
 * Exposes `globalThis.tarnwickFlushPendingSaves` and flushes on `visibilitychange` to hidden, on
 * `pagehide` and on the window's `blur`. Call once, when the main script runs.
 */
export function installFlushOnLeave(): void {
  Object.defineProperty(globalThis, 'tarnwickFlushPendingSaves', {
    value: flushPendingSaves,
    configurable: false,
    writable: false,
  });
  document.addEventListener('visibilitychange', onVisibilityChange);
  window.addEventListener('pagehide', () => flushAndLog('page hidden'));
  window.addEventListener('blur', () => flushAndLog('window left'));
}
