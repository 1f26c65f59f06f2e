// One synchronisation with the service: push the queued changes in order, then pull every page since
// the stored cursor and store it, laying queued local changes over the records that arrive. Also the
// two resync answers of the service, and the adoption of a device's data into an account on its first
// synchronisation. Writes that apply pulled data run in transactions marked for the recorder, so they
// are not sent back.
import Dexie, { type Table } from 'dexie';
import { rebaseOnPulled, type QueuedChange } from './change-queue';
import { metaTable, queueTable } from './change-recorder';
import {
  decodeReceivedRecord,
  encodeRecord,
  encodeValue,
  isSyncedTable,
  revisionField,
  syncedTables,
  type SyncedTable,
} from './record-codec';
import { ServiceError, type PullPage, type ServiceApi } from './service-api';
import { setAsideChanges } from './set-aside';

type JsonRecord = Record<string, unknown>;

/** Changes per push and pages of a pull, as the service bounds them. */
const maxChangesPerPush = 1000;
const pullPageSize = 1000;
/** Push bodies stay well below the service's default limit of 8 MiB. */
const pushBodyBudget = 6 * 1024 * 1024;

export interface SyncSession {
  db: Dexie;
  api: ServiceApi;
  token: string;
  /** The account (its e-mail address); the cursor belongs to it. */
  user: string;
  deviceId: string;
  /** Sequence numbers of the queue entries in the push that is under way. */
  inFlight: Set<number>;
  pullTransactions: WeakSet<object>;
  setPhase(phase: 'pushing' | 'pulling'): void;
  /** Told each time changes were set aside, also when the synchronisation fails later. */
  noteSetAside?(amount: number): void;
}

interface CursorRow {
  key: 'cursor';
  user: string;
  cursor: number;
}

const queue = (db: Dexie): Table<QueuedChange, number> => db.table(queueTable);
const meta = (db: Dexie): Table<JsonRecord, string> => db.table(metaTable);

/** Runs `work` in a read-write transaction over every table whose writes the recorder leaves alone. */
function applyingTransaction<T>(session: SyncSession, work: () => Promise<T>): Promise<T> {
  const { db } = session;
  const tables = [...syncedTables.map((name) => db.table(name)), queue(db), meta(db)];
  return db.transaction('rw', tables, async () => {
    const current = Dexie.currentTransaction as unknown as { idbtrans: object };
    session.pullTransactions.add(current.idbtrans);
    return work();
  });
}

/**
 * One complete synchronisation. Gives the number of changes set aside because the service refused
 * them for good. Rejects with a `ServiceError` or the store's error.
 */
export async function synchronise(session: SyncSession): Promise<number> {
  const stored = (await meta(session.db).get('cursor')) as CursorRow | undefined;
  let cursor = stored?.user === session.user ? stored.cursor : undefined;
  if (cursor === undefined) {
    // This device has not synchronised with this account yet: whatever it holds merges into it.
    await adoptLocalData(session);
    cursor = 0;
  }
  session.setPhase('pushing');
  let setAside = await pushQueue(session);
  session.setPhase('pulling');
  try {
    await pullFrom(session, cursor);
  } catch (error) {
    if (!(error instanceof ServiceError) || error.code !== 'RESYNC') throw error;
    const reason = error.params.reason;
    console.warn(`---- sync: the service asks for a resync (${String(reason)})`);
    if (reason === 'cursor_ahead') {
      await adoptLocalData(session);
      session.setPhase('pushing');
      setAside += await pushQueue(session);
      session.setPhase('pulling');
      await pullFrom(session, 0);
    } else {
      await pullEverythingAndDropMissing(session);
    }
  }
  return setAside;
}

/**
 * Makes every local record a change to push as a put with base 0, so a first synchronisation (or one
 * after the account went back in time) merges the device's data into the account and never replaces
 * it. Queued changes keep their place, with base 0.
 */
async function adoptLocalData(session: SyncSession): Promise<void> {
  const { db } = session;
  await applyingTransaction(session, async () => {
    const queued = await queue(db).toArray();
    const lastChangeAt = new Map<string, number>();
    for (const change of queued) {
      lastChangeAt.set(`${change.table}\u0000${change.id}`, change.at);
      change.base_revision = 0;
    }
    if (queued.length > 0) await queue(db).bulkPut(queued);
    const puts: QueuedChange[] = [];
    for (const table of syncedTables) {
      const records = (await db.table(table).toArray()) as JsonRecord[];
      const rewritten: JsonRecord[] = [];
      for (const record of records) {
        let clean = record;
        if (revisionField in record) {
          const { [revisionField]: _revision, ...rest } = record;
          clean = rest;
          rewritten.push(rest);
        }
        const id = String(record.id);
        puts.push({
          change_id: crypto.randomUUID(),
          op: 'put',
          table,
          id,
          base_revision: 0,
          at: lastChangeAt.get(`${table}\u0000${id}`) ?? 0,
          record: clean,
        });
      }
      if (rewritten.length > 0) await db.table(table).bulkPut(rewritten);
    }
    if (puts.length > 0) await queue(db).bulkAdd(puts);
    await meta(db).put({ key: 'cursor', user: session.user, cursor: 0 });
  });
}

/** The JSON text of one change as the service takes it; throws when the record cannot be sent. */
function encodeChange(change: QueuedChange): string {
  const wire: JsonRecord = {
    change_id: change.change_id,
    op: change.op,
    table: change.table,
    id: change.id,
    base_revision: change.base_revision,
    at: change.at,
  };
  if (change.op === 'put') wire.record = encodeRecord(change.record ?? {});
  if (change.op === 'update') wire.fields = encodeValue(change.fields ?? {});
  return JSON.stringify(wire);
}

/**
 * Whether a refusal of a whole push may come from one of its changes (its size or shape), so that
 * splitting the batch finds it. An unusable device id, a token or a failing service are no change's fault.
 */
function mayBeOneChangesFault(error: unknown): error is ServiceError {
  if (!(error instanceof ServiceError)) return false;
  if (error.status === 413) return true;
  return error.status === 400 && error.code !== 'INVALID_DEVICE_ID' && error.code !== 'TOO_MANY_CHANGES';
}

/**
 * Pushes the queue in order until it is empty (or holds only changes made during this push). A change
 * the service refuses for good is set aside (./set-aside.ts) and the rest goes on; when the service
 * refuses a whole batch for a change's size or shape, the batch is halved until the change is alone.
 * Without an answer (network, 5xx) the queue stays as it is and the error goes to the caller.
 * Gives the number of changes set aside.
 */
async function pushQueue(session: SyncSession): Promise<number> {
  const { db, api } = session;
  let limit = maxChangesPerPush;
  let setAside = 0;
  const lastSeqAtStart = (await queue(db).orderBy('seq').last())?.seq ?? 0;
  for (;;) {
    const pending = await queue(db).where('seq').belowOrEqual(lastSeqAtStart).limit(limit).toArray();
    if (pending.length === 0) return setAside;
    const batch: { change: QueuedChange; text: string }[] = [];
    const unsendable: { change: QueuedChange; code: string; message: string }[] = [];
    let size = 64;
    for (const change of pending) {
      let text: string;
      try {
        text = encodeChange(change);
      } catch (error) {
        unsendable.push({ change, code: 'UNSENDABLE', message: `the record ${(error as Error).message}` });
        continue;
      }
      if (batch.length > 0 && size + text.length + 1 > pushBodyBudget) break;
      batch.push({ change, text });
      size += text.length + 1;
    }
    await setAsideChanges(db, unsendable);
    setAside += unsendable.length;
    if (unsendable.length > 0) session.noteSetAside?.(unsendable.length);
    if (batch.length === 0) continue;
    const body = `{"device_id":${JSON.stringify(session.deviceId)},"changes":[${batch.map((entry) => entry.text).join(',')}]}`;
    for (const entry of batch) session.inFlight.add(entry.change.seq!);
    try {
      let answer: Awaited<ReturnType<ServiceApi['push']>>;
      try {
        answer = await api.push(session.token, body);
      } catch (error) {
        if (!mayBeOneChangesFault(error)) throw error;
        if (batch.length > 1) {
          limit = Math.ceil(batch.length / 2);
          continue;
        }
        await setAsideChanges(db, [{ change: batch[0]!.change, code: error.code, message: error.message }]);
        setAside += 1;
        session.noteSetAside?.(1);
        limit = maxChangesPerPush;
        continue;
      }
      if (!Array.isArray(answer.results) || answer.results.length !== batch.length) {
        throw new ServiceError(200, 'BAD_ANSWER', 'the sync service answered a push with the wrong number of results');
      }
      const refused: { change: QueuedChange; code: string; message: string }[] = [];
      answer.results.forEach((result, index) => {
        const { change } = batch[index]!;
        if (result?.status === 'rejected') {
          refused.push({ change, code: String(result.error?.code ?? 'REJECTED'), message: String(result.error?.message ?? '') });
        } else if (result?.duplicate === true) {
          // The change was applied by an earlier push whose answer never came; its record took a new
          // revision, so the pull below brings the service's copy.
          console.info(`---- sync: the service already had the change of ${change.table}/${change.id} (record now at revision ${String(result.record_revision ?? 'unknown')})`);
        }
      });
      const answered = batch.filter((entry) => !refused.some((item) => item.change.seq === entry.change.seq));
      await queue(db).bulkDelete(answered.map((entry) => entry.change.seq!));
      await setAsideChanges(db, refused);
      setAside += refused.length;
      if (refused.length > 0) session.noteSetAside?.(refused.length);
      limit = maxChangesPerPush;
    } finally {
      for (const entry of batch) session.inFlight.delete(entry.change.seq!);
    }
  }
}

function checkPage(page: PullPage): PullPage {
  const valid =
    Number.isInteger(page.cursor) &&
    typeof page.more === 'boolean' &&
    Array.isArray(page.records) &&
    Array.isArray(page.deleted);
  if (!valid) throw new ServiceError(200, 'BAD_ANSWER', 'the sync service answered a pull with a malformed page');
  return page;
}

/** Pulls every page after `since`, storing the cursor page by page. Gives the keys seen. */
async function pullFrom(session: SyncSession, since: number, seen?: Set<string>): Promise<void> {
  let cursor = since;
  for (;;) {
    const page = checkPage(await session.api.pull(session.token, cursor, pullPageSize));
    await applyPage(session, page, seen);
    if (page.cursor <= cursor && page.more) {
      throw new ServiceError(200, 'BAD_ANSWER', 'the sync service answered a pull without progress');
    }
    cursor = page.cursor;
    if (!page.more) return;
  }
}

/** Writes one page: records with queued local changes laid on top, tombstones, the cursor. */
async function applyPage(session: SyncSession, page: PullPage, seen?: Set<string>): Promise<void> {
  const { db } = session;
  await applyingTransaction(session, async () => {
    const queuedByRecord = new Map<string, QueuedChange[]>();
    for (const change of await queue(db).toArray()) {
      const key = `${change.table}\u0000${change.id}`;
      const list = queuedByRecord.get(key) ?? [];
      list.push(change);
      queuedByRecord.set(key, list);
    }
    const puts = new Map<SyncedTable, JsonRecord[]>();
    const deletes = new Map<SyncedTable, string[]>();
    const droppedChanges: number[] = [];

    for (const row of page.records) {
      const table = row?.table;
      if (typeof table !== 'string' || !isSyncedTable(table) || typeof row.id !== 'string') {
        console.error(`---- sync: refused a record of an unknown table from the service: ${String(table)}`);
        continue;
      }
      let record: JsonRecord;
      try {
        record = decodeReceivedRecord(table, row.id, row.record);
      } catch (error) {
        console.error(`---- sync: refused a record from the service, the local copy stays: ${(error as Error).message}`);
        continue;
      }
      const key = `${table}\u0000${row.id}`;
      seen?.add(key);
      const queued = queuedByRecord.get(key);
      const value = queued ? rebaseOnPulled(record, queued) : record;
      if (value === undefined) continue;
      value[revisionField] = Number.isInteger(row.revision) ? row.revision : 0;
      const list = puts.get(table) ?? [];
      list.push(value);
      puts.set(table, list);
    }

    for (const row of page.deleted) {
      if (typeof row?.table !== 'string' || !isSyncedTable(row.table) || typeof row.id !== 'string') continue;
      const key = `${row.table}\u0000${row.id}`;
      for (const change of queuedByRecord.get(key) ?? []) droppedChanges.push(change.seq!);
      const list = deletes.get(row.table) ?? [];
      list.push(row.id);
      deletes.set(row.table, list);
    }

    for (const [table, records] of puts) await db.table(table).bulkPut(records);
    for (const [table, ids] of deletes) await db.table(table).bulkDelete(ids);
    if (droppedChanges.length > 0) await queue(db).bulkDelete(droppedChanges);
    await meta(db).put({ key: 'cursor', user: session.user, cursor: page.cursor });
  });
}

/**
 * The answer to a cursor the service no longer serves: pull everything again; a local record that
 * came from the service and is not in the account any more was deleted elsewhere, and goes here too.
 */
async function pullEverythingAndDropMissing(session: SyncSession): Promise<void> {
  const seen = new Set<string>();
  await pullFrom(session, 0, seen);
  const { db } = session;
  await applyingTransaction(session, async () => {
    const queued = new Set((await queue(db).toArray()).map((change) => `${change.table}\u0000${change.id}`));
    for (const table of syncedTables) {
      const gone: string[] = [];
      await db.table(table).each((record: JsonRecord) => {
        const key = `${table}\u0000${String(record.id)}`;
        const revision = record[revisionField];
        if (typeof revision === 'number' && revision > 0 && !seen.has(key) && !queued.has(key)) gone.push(String(record.id));
      });
      if (gone.length > 0) await db.table(table).bulkDelete(gone);
    }
  });
}
