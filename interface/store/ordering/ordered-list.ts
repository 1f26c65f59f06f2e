// The ordering state of a list view, shared by every list of the program: it keeps the latest query
// result, orders it after a quiet period (the first result at once where a list asks for that),
// never while the progress flag is set or another ordering is pending, skips a result equal to the
// one ordered last, and orders again when the flag clears. This keeps the ordering pass and its
// write-back away from the half-done states of a composite operation. Runs on the interface thread;
// `destroy` drops the flag subscription and any waiting timer. Its write-back waits for the quiet
// period, so the list is a delayed writer of the pending-save registry.
import { writable, type Readable } from 'svelte/store';
import { registerDelayedWriter } from '../../core/pending-saves.ts';
import { sameResult } from './same-result.ts';

/** Quiet period of the dashboard, the note trees and the content lists. */
export const listQuietMs = 100;
/** Quiet period of the recycle bin. */
export const trashQuietMs = 10;

export interface OrderedListOptions<Result, Shown> {
  /**
   * Orders one query result into what the view shows (tree building, the ordering pass and its
   * write-back). May be asynchronous; a throw or rejection is logged and the shown value stays.
   */
  order: (result: Result) => Shown | Promise<Shown>;
  /** The global progress flag; no ordering starts while it is true. */
  isProgressing: Readable<boolean>;
  /** What is shown before the first ordering, e.g. an empty list. */
  initial: Shown;
  /** Milliseconds between the first new result and its ordering; `listQuietMs` if not given. */
  quietMs?: number;
  /**
   * Orders the first result as soon as the flag allows instead of after the quiet period: for a list
   * whose first result comes alone and that shows nothing until it is ordered.
   */
  firstAtOnce?: boolean;
  /** Whether two results are the same; field-by-field equality if not given. */
  same?: (a: Result, b: Result) => boolean;
}

/** A list view's ordering state; subscribe to get what to show, hand over every query result. */
export interface OrderedList<Result, Shown> extends Readable<Shown> {
  /** Takes a new query result: the latest, which is ordered when the rules allow. */
  update(result: Result): void;
  /** The latest result handed over, ordered or not; undefined before the first. */
  readonly latest: Result | undefined;
  /** Whether an ordering is pending or running. */
  readonly isPending: boolean;
  /** Stops: drops the progress subscription and the waiting timer; later results are ignored. */
  destroy(): void;
}

/**
 * A list view's ordering state (see the file header). A result handed over while an ordering is pending
 * becomes the latest and is the one ordered when the quiet period ends (the timer is not restarted).
 * If the progress flag is set when the period ends, the ordering waits for the flag to clear. After an
 * ordering, a latest result that differs from the one just ordered goes through the same rules at once.
 */
export function createOrderedList<Result, Shown>(
  options: OrderedListOptions<Result, Shown>,
): OrderedList<Result, Shown> {
  const quietMs = options.quietMs ?? listQuietMs;
  const same = options.same ?? sameResult;
  const shown = writable(options.initial);

  let hasLatest = false;
  let latest: Result | undefined;
  let hasOrdered = false;
  let lastOrdered: Result | undefined;
  let pending = false;
  let progressing = false;
  let timer: ReturnType<typeof setTimeout> | undefined;
  let running: Promise<unknown> | undefined;
  let destroyed = false;

  function differsFromOrdered(result: Result): boolean {
    return !hasOrdered || !same(result, lastOrdered as Result);
  }

  function consider(): void {
    if (destroyed || !hasLatest || progressing || pending) return;
    if (!differsFromOrdered(latest as Result)) return;
    pending = true;
    if (!hasOrdered && options.firstAtOnce) run();
    else timer = setTimeout(run, quietMs);
  }

  function finish(): void {
    pending = false;
    consider();
  }

  function run(): void {
    timer = undefined;
    if (destroyed) return;
    if (progressing) {
      // A composite operation began during the quiet period: order once it has finished.
      pending = false;
      return;
    }
    const result = latest as Result;
    hasOrdered = true;
    lastOrdered = result;
    let ordered: Shown | Promise<Shown>;
    try {
      ordered = options.order(result);
    } catch (error) {
      console.error('---- list ordering failed', error);
      finish();
      return;
    }
    if (ordered instanceof Promise) {
      running = ordered;
      ordered.finally(() => {
        if (running === ordered) running = undefined;
      }).catch(() => {});
      ordered.then(
        (value) => {
          if (!destroyed) shown.set(value);
          finish();
        },
        (error: unknown) => {
          console.error('---- list ordering failed', error);
          finish();
        },
      );
    } else {
      shown.set(ordered);
      finish();
    }
  }

  // A flush orders a waiting result at once, except during a composite operation (its half-done state
  // must not be written back); the ordering's own writes are tracked by the registry.
  const unregister = registerDelayedWriter({
    label: 'list ordering',
    flush(): Promise<unknown>[] {
      if (timer !== undefined && !progressing) {
        clearTimeout(timer);
        run();
      }
      return running === undefined ? [] : [running];
    },
  });

  const unsubscribe = options.isProgressing.subscribe((value) => {
    progressing = value === true;
    if (!progressing) consider();
  });

  return {
    subscribe: shown.subscribe,
    update(result: Result): void {
      if (destroyed) return;
      hasLatest = true;
      latest = result;
      consider();
    },
    get latest(): Result | undefined {
      return latest;
    },
    get isPending(): boolean {
      return pending;
    },
    destroy(): void {
      destroyed = true;
      unsubscribe();
      unregister();
      if (timer !== undefined) clearTimeout(timer);
      timer = undefined;
      pending = false;
    },
  };
}
