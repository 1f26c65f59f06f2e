// Lets the page draw and handle input between batches of long work on the interface thread.

/**
 * Resolves on a later task in the page (a message port where there is one, so no timer clamping
 * applies); at once in a worker, which has no page to let draw.
 */
export function yieldToPage(): Promise<void> {
  if (inWorker()) return Promise.resolve();
  if (typeof MessageChannel === 'undefined') return new Promise((resolve) => setTimeout(resolve, 0));
  return new Promise((resolve) => {
    const channel = new MessageChannel();
    channel.port1.onmessage = () => {
      channel.port1.close();
      resolve();
    };
    channel.port2.postMessage(null);
  });
}

/** Progress of long work: `done` out of `total` units (records or bytes) of the phase `phase`. */
export type ProgressReport = (phase: 'reading' | 'writing', done: number, total: number) => void;

/** Whether this code runs in a worker (no document, the worker's own globals). */
export function inWorker(): boolean {
  return typeof document === 'undefined' && typeof (globalThis as { importScripts?: unknown }).importScripts === 'function';
}
