// The saving and live-update convention every payload editor follows (rich text, code, sketch, and the
// text, code and sketch sides of a flash card). One binding per shown editor:
//   - a live query on the payload with the content's id and the payload type; the first record of each
//     result counts;
//   - the first result holding a record builds the editor (`build`); where the note's payloads were read
//     ahead (./payload-prefetch.ts), that record builds it at once, inside `bindPayload`, the live query
//     starts only after the next frame (so the note's first frame waits for none of its queries), and
//     its first result is applied when it is another write and nothing was changed here yet;
//   - a later result reaches the editor (`apply`) only when another run wrote it (`my_id` differs from
//     this run's writer id) and it is newer than the editor's last local change, so the editor's own
//     saves coming back are ignored and a local edit made after a foreign write is kept;
//   - a local change (`changed`) notes its time and (re)starts the quiet period; at its end the current
//     state (`read`) is written with `modifyContent_data_timestamp`. While the period runs or the write
//     is under way the save is registered with the pending-save registry, so a flush (the program
//     ending, the window hidden or left) writes it at once;
//   - `close` drops the live query; a save whose quiet period is running still takes place.
import { createDelayedWrite } from '../core/delayed-write';
import { getContentDataArray, getStateMyId, liveQuery, modifyContent_data_timestamp, type ContentDataRecord } from '../store';
import { takePrefetched } from './payload-prefetch';

export interface PayloadEditorHooks {
  /** Builds the editor on the first record's data. */
  build(record: ContentDataRecord): void;
  /** A foreign write newer than the last local change. */
  apply(record: ContentDataRecord): void;
  /** The editor's current state, written at the end of a quiet period. */
  read(): unknown;
}

export interface PayloadBindingOptions {
  contentId: string;
  /** "" for the content's own payload, or a flash-card side part such as "q_text". */
  payloadType: string;
  /** Quiet period before a save: 2000 ms for rich text and code, 1000 ms for a sketch. */
  quietMs: number;
  /** Clock, replaceable in tests. */
  now?: () => number;
}

export interface PayloadBinding {
  /** The payload record's id once the first record arrived, else undefined. */
  readonly payloadId: string | undefined;
  /** Time of the last local change, 0 until the first. */
  readonly lastLocalChange: number;
  /** Notes a local change now and schedules the save. */
  changed(): void;
  /** Notes a change without scheduling a save (a foreign write applied that must not be echoed). */
  noteChangeTime(): void;
  /** Writes a pending save at once (if one is scheduled); gives the writes under way. */
  flush(): Promise<unknown>[];
  /** Drops the live query; a scheduled save still runs. */
  close(): void;
}

/** Whether a later result should reach an open editor. */
export function isForeignNewer(record: ContentDataRecord, myId: string, lastLocalChange: number): boolean {
  return record.my_id !== myId && record.timestamp > lastLocalChange;
}

/** Fallback for a page that paints no frame (hidden): the wait for the next frame ends after this. */
const frameWaitMs = 200;

/** Runs `work` once, in a task after the next painted frame, or after `frameWaitMs` if none comes. */
function afterNextFrame(work: () => void): void {
  let done = false;
  const once = (): void => {
    if (done) return;
    done = true;
    work();
  };
  if (typeof requestAnimationFrame === 'function') requestAnimationFrame(() => setTimeout(once, 0));
  setTimeout(once, frameWaitMs);
}

/** Whether two records are the same write of one payload. */
function isSameWrite(a: ContentDataRecord, b: ContentDataRecord): boolean {
  return a.id === b.id && a.timestamp === b.timestamp && a.my_id === b.my_id && a.data === b.data;
}

export function bindPayload(options: PayloadBindingOptions, hooks: PayloadEditorHooks): PayloadBinding {
  const now = options.now ?? Date.now;
  let payloadId: string | undefined;
  let lastLocalChange = 0;
  let built = false;
  // The record read ahead that built the editor, until the live query's first result is seen.
  let builtAhead: ContentDataRecord | undefined;

  const save = createDelayedWrite({
    label: `payload ${options.contentId}${options.payloadType === '' ? '' : ` ${options.payloadType}`}`,
    quietMs: options.quietMs,
    write() {
      if (payloadId === undefined) return undefined;
      // A failing read counts as a failed save: it is logged and reported by a flush.
      return modifyContent_data_timestamp(payloadId, hooks.read());
    },
  });

  const ahead = takePrefetched(options.contentId, options.payloadType)?.[0];
  if (ahead !== undefined) {
    built = true;
    payloadId = ahead.id;
    builtAhead = ahead;
    try {
      hooks.build(ahead);
    } catch (error) {
      console.error('payload editor error:', error);
    }
  }

  const follow = () => liveQuery(() => getContentDataArray(options.contentId, options.payloadType)).subscribe({
    next(records) {
      const record = records[0];
      if (record === undefined) return;
      // An editor that fails on a record is logged; the binding goes on following the payload.
      try {
        if (builtAhead !== undefined) {
          const readAhead = builtAhead;
          builtAhead = undefined;
          if (isSameWrite(record, readAhead)) return;
          // Written since it was read ahead (by this run too: a save of the note shown before).
          if (lastLocalChange === 0 && record.id === readAhead.id) {
            hooks.apply(record);
            return;
          }
        }
        if (!built) {
          built = true;
          payloadId = record.id;
          hooks.build(record);
          return;
        }
        if (isForeignNewer(record, getStateMyId(), lastLocalChange)) hooks.apply(record);
      } catch (error) {
        console.error('payload editor error:', error);
      }
    },
    error(error: unknown) {
      console.log('payload live query error:', error);
    },
  });

  let subscription: { unsubscribe(): void } | undefined;
  let closed = false;
  if (ahead === undefined) subscription = follow();
  else afterNextFrame(() => (subscription = closed ? undefined : follow()));

  return {
    get payloadId() {
      return payloadId;
    },
    get lastLocalChange() {
      return lastLocalChange;
    },
    changed() {
      lastLocalChange = now();
      save.schedule();
    },
    noteChangeTime() {
      lastLocalChange = now();
    },
    flush() {
      return save.flush();
    },
    close() {
      closed = true;
      subscription?.unsubscribe();
      subscription = undefined;
    },
  };
}
