// Records every local write to the mirrored tables as a queued change, in the same transaction as the
// write, so a change is queued exactly when it is stored. It is a Dexie middleware: it widens each
// read-write transaction on a mirrored table to the queue table, and after each write adds (or folds
// into an unsent one) a change per record written. Writes that the synchroniser makes while applying
// a pull run in transactions it marks, and are not recorded.
import type {
  DBCore,
  DBCoreMutateRequest,
  DBCoreMutateResponse,
  DBCoreTable,
  DBCoreTransaction,
  Middleware,
} from 'dexie';
import { coalesceChanges, type QueuedChange } from './change-queue';
import { isSyncedTable, revisionField } from './record-codec';

/** From this many changes in one write, the queue's part for their table is read at once. */
const manyChanges = 64;

/** The client's own tables, declared next to the program's six. */
export const queueTable = '_syncQueue';
export const metaTable = '_syncMeta';
export const bookkeepingTables = {
  [queueTable]: '++seq, [table+id]',
  [metaTable]: 'key',
};

type JsonRecord = Record<string, unknown>;

export interface RecorderContext {
  /** The signed-in account, stamped as `owner` and `realmId` on records that lack them. */
  owner(): string | undefined;
  /** Queue entries being pushed right now: they must not change until their answer arrives. */
  isInFlight(seq: number): boolean;
  /** Transactions of the synchroniser, whose writes are not recorded. */
  readonly pullTransactions: WeakSet<object>;
}

/** A field map Dexie can describe faithfully as a field-path update: plain values, valid paths. */
function isPlainUpdate(changeSpec: JsonRecord): boolean {
  return Object.entries(changeSpec).every(([path, value]) => {
    if (value === undefined) return false;
    if (value !== null && typeof value === 'object' && !Array.isArray(value)) {
      const prototype = Object.getPrototypeOf(value);
      // Dexie's own modification operators (add, remove, replacePrefix) are class instances.
      if (prototype !== Object.prototype && prototype !== null && !ArrayBuffer.isView(value) && !(value instanceof ArrayBuffer)) {
        return false;
      }
    }
    const names = path.split('.');
    return path !== 'id' && names[0] !== revisionField && names.length <= 8 && names.every((name) => name.length > 0 && name.length <= 128);
  });
}

function revisionOf(record: unknown): number {
  const value = (record as JsonRecord | undefined)?.[revisionField];
  return typeof value === 'number' && Number.isInteger(value) && value > 0 ? value : 0;
}

function withoutRevision(record: JsonRecord): JsonRecord {
  const { [revisionField]: _revision, ...rest } = record;
  return structuredClone(rest);
}

function succeeded(response: DBCoreMutateResponse, index: number): boolean {
  return !(index in response.failures);
}

/** The Dexie middleware that records the writes. */
export function createChangeRecorder(context: RecorderContext): Middleware<DBCore> {
  return {
    stack: 'dbcore',
    name: 'tarnwickSyncRecorder',
    level: 1,
    create(down: DBCore): DBCore {
      const queueCore = () => down.table(queueTable);

      // The newest queued change of the record `change` is about, if any.
      async function lastQueued(trans: DBCoreTransaction, change: QueuedChange): Promise<QueuedChange | undefined> {
        const queue = queueCore();
        const index = queue.schema.getIndexByKeyPath(['table', 'id']);
        if (!index) return undefined;
        const key = [change.table, change.id];
        const { result } = await queue.query({
          trans,
          values: true,
          query: { index, range: { type: 1 /* Equal */, lower: key, upper: key } },
        });
        return result[result.length - 1] as QueuedChange | undefined;
      }

      // The newest queued change of each record of `items` (all of one table), from one read of the
      // table's part of the queue.
      async function lastQueuedOfTable(trans: DBCoreTransaction, items: readonly { change: QueuedChange }[]): Promise<(QueuedChange | undefined)[]> {
        const queue = queueCore();
        const index = queue.schema.getIndexByKeyPath(['table', 'id']);
        if (!index) return items.map(() => undefined);
        const table = items[0]!.change.table;
        const { result } = await queue.query({
          trans,
          values: true,
          query: { index, range: { type: 2 /* Range */, lower: [table, ''], upper: [table, []], lowerOpen: false, upperOpen: false } },
        });
        const newest = new Map<string, QueuedChange>();
        for (const change of result as QueuedChange[]) newest.set(change.id, change);
        return items.map(({ change }) => newest.get(change.id));
      }

      // `change` folded into the unsent change before it, or undefined when it is queued on its own.
      function foldedInto(previous: QueuedChange | undefined, change: QueuedChange, after: JsonRecord | undefined): QueuedChange | undefined {
        if (previous?.seq === undefined || context.isInFlight(previous.seq)) return undefined;
        const merged = coalesceChanges(previous, change, after);
        return merged ? { ...merged, seq: previous.seq } : undefined;
      }

      async function enqueue(trans: DBCoreTransaction, change: QueuedChange, after: JsonRecord | undefined): Promise<void> {
        const queue = queueCore();
        const folded = foldedInto(await lastQueued(trans, change), change, after);
        if (folded) await queue.mutate({ trans, type: 'put', values: [folded] });
        else await queue.mutate({ trans, type: 'add', values: [change] });
      }

      // Queues the changes of one write. Changes of distinct records are looked up together and written
      // in two requests, so a bulk write of thousands of records does not wait for thousands of round
      // trips; the queue ends as if they had been queued one after the other. Several changes of one
      // record in one write fold in order, one after the other.
      async function enqueueAll(trans: DBCoreTransaction, items: readonly { change: QueuedChange; after?: JsonRecord }[]): Promise<void> {
        if (items.length < 2 || new Set(items.map(({ change }) => change.id)).size !== items.length) {
          for (const { change, after } of items) await enqueue(trans, change, after);
          return;
        }
        const queue = queueCore();
        const previous = items.length < manyChanges ? await Promise.all(items.map(({ change }) => lastQueued(trans, change))) : await lastQueuedOfTable(trans, items);
        const folded: QueuedChange[] = [];
        const added: QueuedChange[] = [];
        items.forEach(({ change, after }, index) => {
          const merged = foldedInto(previous[index], change, after);
          if (merged) folded.push(merged);
          else added.push(change);
        });
        if (folded.length > 0) await queue.mutate({ trans, type: 'put', values: folded });
        if (added.length > 0) await queue.mutate({ trans, type: 'add', values: added });
      }

      function stamp(values: readonly unknown[]): readonly unknown[] {
        const owner = context.owner();
        if (!owner) return values;
        return values.map((value) => {
          const record = value as JsonRecord;
          if (record === null || typeof record !== 'object' || (record.owner !== undefined && record.realmId !== undefined)) {
            return value;
          }
          return { ...record, owner: record.owner ?? owner, realmId: record.realmId ?? owner };
        });
      }

      function recordingTable(table: DBCoreTable): DBCoreTable {
        const tableName = table.name;
        const primaryKey = table.schema.primaryKey;
        const keyOf = (value: unknown): string => primaryKey.extractKey!(value) as string;

        async function mutate(request: DBCoreMutateRequest): Promise<DBCoreMutateResponse> {
          if (context.pullTransactions.has(request.trans as object)) return table.mutate(request);
          const trans = request.trans;
          const at = Date.now();
          const changes: { change: QueuedChange; after?: JsonRecord }[] = [];
          const newChange = (op: QueuedChange['op'], id: string, base: number): QueuedChange => ({
            change_id: crypto.randomUUID(),
            op,
            table: tableName,
            id,
            base_revision: base,
            at,
          });

          if (request.type === 'add' || request.type === 'put') {
            const values = stamp(request.values);
            let changeSpecs: (JsonRecord | undefined)[] | undefined;
            if (request.type === 'put' && request.changeSpec) {
              changeSpecs = values.map(() => request.changeSpec as JsonRecord);
            } else if (request.type === 'put' && request.updates) {
              const byKey = new Map<unknown, JsonRecord>();
              request.updates.keys.forEach((key, index) => byKey.set(key, request.updates!.changeSpecs[index] as JsonRecord));
              changeSpecs = values.map((value) => byKey.get(keyOf(value)));
            }
            // A whole-record write keeps the base of the record it replaces, whatever the value says.
            let existing: unknown[] = [];
            if (request.type === 'put' && !changeSpecs) {
              existing = await table.getMany({ trans, keys: values.map(keyOf) });
            }
            const response = await table.mutate({ ...request, values } as DBCoreMutateRequest);
            values.forEach((value, index) => {
              if (!succeeded(response, index)) return;
              const record = value as JsonRecord;
              const id = keyOf(record);
              const spec = changeSpecs?.[index];
              if (request.type === 'add') {
                changes.push({ change: { ...newChange('put', id, 0), record: withoutRevision(record) }, after: record });
              } else if (spec && isPlainUpdate(spec)) {
                const change = { ...newChange('update', id, revisionOf(record)), fields: structuredClone(spec) };
                changes.push({ change, after: withoutRevision(record) });
              } else {
                const base = changeSpecs ? revisionOf(record) : revisionOf(existing[index]);
                changes.push({ change: { ...newChange('put', id, base), record: withoutRevision(record) }, after: record });
              }
            });
            await enqueueAll(trans, changes);
            return response;
          }

          let keys: unknown[];
          let existing: unknown[];
          if (request.type === 'delete') {
            keys = request.keys;
            existing = keys.length > 0 ? await table.getMany({ trans, keys }) : [];
          } else {
            // The records of the range in one read, their keys taken from them.
            const { result } = await table.query({
              trans,
              values: true,
              query: { index: primaryKey, range: request.range },
            });
            existing = result;
            keys = result.map(keyOf);
          }
          const response = await table.mutate(request);
          const deletions: { change: QueuedChange }[] = [];
          for (const [index, key] of keys.entries()) {
            if (existing[index] === undefined) continue;
            if (request.type === 'delete' && !succeeded(response, index)) continue;
            deletions.push({ change: newChange('delete', key as string, revisionOf(existing[index])) });
          }
          await enqueueAll(trans, deletions);
          return response;
        }

        return { ...table, mutate };
      }

      return {
        ...down,
        transaction(stores, mode, options) {
          const widened =
            mode === 'readwrite' && stores.some(isSyncedTable) && !stores.includes(queueTable)
              ? [...stores, queueTable]
              : stores;
          return down.transaction(widened, mode, options);
        },
        table(name) {
          const table = down.table(name);
          return isSyncedTable(name) ? recordingTable(table) : table;
        },
      };
    },
  };
}
