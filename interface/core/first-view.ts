// The moment the program has shown its first view with its data: work that is not needed for that
// view (the code of the other views, dialogs and item editors) waits for it, so that it does not
// compete with the dashboard's first rows for the page's one script thread.
import { writable } from 'svelte/store';
import { stateAppIsSetUp } from './state';

/** How long after the set-up the waiting work starts when no view reports that it has shown. */
export const firstViewFallbackMs = 3000;

const shown = writable(false);

/** Called by the first view once its first data is on screen; takes effect after the next frame. */
export function markFirstViewShown(): void {
  const set = () => shown.set(true);
  if (typeof requestAnimationFrame === 'function') requestAnimationFrame(set);
  else setTimeout(set, 0);
}

/**
 * Runs `work` once: when the first view has shown its data, or `firstViewFallbackMs` after the
 * set-up if no view says so (a storage failure, a query that fails).
 */
export function whenFirstViewShown(work: () => void): void {
  let done = false;
  let fallback: ReturnType<typeof setTimeout> | undefined;
  const stops: (() => void)[] = [];
  const run = () => {
    if (done) return;
    done = true;
    if (fallback !== undefined) clearTimeout(fallback);
    queueMicrotask(() => stops.forEach((stop) => stop()));
    work();
  };
  stops.push(shown.subscribe((value) => value && run()));
  stops.push(
    stateAppIsSetUp.subscribe((setUp) => {
      if (setUp && !done && fallback === undefined) fallback = setTimeout(run, firstViewFallbackMs);
    }),
  );
}
