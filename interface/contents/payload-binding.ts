// The saving and live-update convention every payload editor follows (rich text, code, sketch, and the
// text, code and sketch sides of a flash card). One binding per shown editor:
//   - a live query on the payload with the content's id and the payload type; the first record of each
//     result counts;
//   - the first result holding a record builds the editor (`build`);
//   - a later result reaches the editor (`apply`) only when another run wrote it (`my_id` differs from
//     this run's writer id) and it is newer than the editor's last local change, so the editor's own
//     saves coming back are ignored and a local edit made after a foreign write is kept;
//   - a local change (`changed`) notes its time and (re)starts the quiet period; at its end the current
//     state (`read`) is written with `modifyContent_data_timestamp`;
//   - `close` drops the live query; a save whose quiet period is running still takes place.
import { getContentDataArray, getStateMyId, liveQuery, type ContentDataRecord } from '../store';
import { modifyContent_data_timestamp } from './content-operations';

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
  /** Writes a pending save at once (if one is scheduled). */
  flush(): void;
  /** Drops the live query; a scheduled save still runs. */
  close(): void;
}

/** Whether a later result should reach an open editor. */
export function isForeignNewer(record: ContentDataRecord, myId: string, lastLocalChange: number): boolean {
  return record.my_id !== myId && record.timestamp > lastLocalChange;
}

export function bindPayload(options: PayloadBindingOptions, hooks: PayloadEditorHooks): PayloadBinding {
  const now = options.now ?? Date.now;
  let payloadId: string | undefined;
  let lastLocalChange = 0;
  let timer: ReturnType<typeof setTimeout> | undefined;
  let built = false;

  const save = (): void => {
    timer = undefined;
    if (payloadId === undefined) return;
    let data: unknown;
    try {
      data = hooks.read();
    } catch (error) {
      console.log('payload save error:', error);
      return;
    }
    modifyContent_data_timestamp(payloadId, data);
  };

  const subscription = liveQuery(() => getContentDataArray(options.contentId, options.payloadType)).subscribe({
    next(records) {
      const record = records[0];
      if (record === undefined) return;
      // An editor that fails on a record is logged; the binding goes on following the payload.
      try {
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

  return {
    get payloadId() {
      return payloadId;
    },
    get lastLocalChange() {
      return lastLocalChange;
    },
    changed() {
      lastLocalChange = now();
      if (timer !== undefined) clearTimeout(timer);
      timer = setTimeout(save, options.quietMs);
    },
    noteChangeTime() {
      lastLocalChange = now();
    },
    flush() {
      if (timer === undefined) return;
      clearTimeout(timer);
      save();
    },
    close() {
      subscription.unsubscribe();
    },
  };
}
