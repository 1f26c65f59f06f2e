// Changes the service refuses for good are set aside: moved out of the queue, so they never block the
// changes behind them, and kept in the client's bookkeeping table (never silently dropped) with the
// reason, for a person or a later version to look at. Each time changes are set aside the program is
// told once (`setAsideNotices`), and shows a notice.
import type Dexie from 'dexie';
import type { QueuedChange } from './change-queue';
import { metaTable, queueTable } from './change-recorder';
import { ValueStream } from './value-stream';

/** One change the service refused for good, as kept on the device. */
export interface SetAsideChange {
  /** `setAsidePrefix` and the change id. */
  key: string;
  change: QueuedChange;
  /** The service's error code ("RECORD_TOO_LARGE", "PAYLOAD_TOO_LARGE", …) and message. */
  code: string;
  message: string;
  /** Local clock (ms) when it was set aside. */
  setAsideAt: number;
}

/** Rows of the bookkeeping table that hold set-aside changes have keys with this prefix. */
export const setAsidePrefix = 'setAside/';

/** The number of changes set aside by one synchronisation, delivered once each time (0 at first). */
export const setAsideNotices = new ValueStream<number>(0);

/**
 * Moves `entries` (queued changes with their refusal) from the queue to the set-aside rows in one
 * transaction and logs each. Rejects with the store's error, the queue then unchanged.
 */
export async function setAsideChanges(
  db: Dexie,
  entries: readonly { change: QueuedChange; code: string; message: string }[],
): Promise<void> {
  if (entries.length === 0) return;
  const now = Date.now();
  await db.transaction('rw', [db.table(queueTable), db.table(metaTable)], async () => {
    await db.table(queueTable).bulkDelete(entries.map((entry) => entry.change.seq!));
    await db.table(metaTable).bulkPut(
      entries.map(({ change, code, message }) => {
        const { seq: _seq, ...kept } = change;
        return { key: setAsidePrefix + change.change_id, change: kept, code, message, setAsideAt: now } satisfies SetAsideChange;
      }),
    );
  });
  for (const { change, code, message } of entries) {
    console.error(`---- sync: the service refused the change of ${change.table}/${change.id} for good (${code}: ${message}); it is set aside on this device and the others go on`);
  }
}

/** Every change set aside on this device, oldest first. */
export async function listSetAsideChanges(db: Dexie): Promise<SetAsideChange[]> {
  const rows = (await db.table(metaTable).where('key').startsWith(setAsidePrefix).toArray()) as SetAsideChange[];
  return rows.sort((a, b) => a.setAsideAt - b.setAsideAt);
}
