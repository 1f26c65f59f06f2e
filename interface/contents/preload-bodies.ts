// Loads the item bodies of the note pane (the editors of every content type with their libraries)
// and the bin's read-only viewers while the page is idle after the dashboard has been shown, so the
// first note opened paints its items complete instead of empty frames that fill in as their code
// arrives. They stay out of the start-up bundle: the dashboard does not wait for them.
import { stateAppIsSetUp } from '../core/state';
import { contentBodies } from './content-bodies';
import { contentViewers } from './content-viewers';

/** Longest wait for an idle moment before a part is loaded anyway. */
const idleTimeoutMs = 3000;

type Loader = () => Promise<unknown>;

function whenIdle(work: () => void): void {
  if (typeof requestIdleCallback === 'function') requestIdleCallback(work, { timeout: idleTimeoutMs });
  else setTimeout(work, 0);
}

/** Starts loading all of `loaders` at the first idle moment; each module runs as it arrives. */
function loadWhenIdle(loaders: readonly Loader[]): void {
  whenIdle(() => {
    for (const load of loaders) load().catch((error: unknown) => console.log('---- preloading an item body failed:', error));
  });
}

let installed = false;

/**
 * Once the program is set up and its first view shown, loads every item body and viewer in idle
 * time, the editors of the commonest types first. Safe to call more than once; a part that fails to
 * load is logged and loaded again when a note needs it.
 */
export function preloadContentBodiesWhenIdle(): void {
  if (installed) return;
  installed = true;
  let started = false;
  const unsubscribe = stateAppIsSetUp.subscribe((setUp) => {
    if (!setUp || started) return;
    started = true;
    queueMicrotask(() => unsubscribe());
    const order = ['text', 'code', 'flashcard', 'sketch', 'img'];
    const bodies = order.flatMap((type) => (contentBodies[type] ? [contentBodies[type]!] : []));
    const viewers = order.flatMap((type) => (contentViewers[type] ? [contentViewers[type]!] : []));
    loadWhenIdle([...bodies, ...viewers]);
  });
}
