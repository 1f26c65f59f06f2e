// The queue of local changes waiting to be pushed, as pure rules: what one recorded change is, how a
// new change folds into an unsent one of the same record, and how queued changes are laid over a
// record pulled from the service (rebasing). The recorder (./change-recorder.ts) and the synchroniser
// (./synchroniser.ts) apply them to the tables. Pure module: no DOM, no Dexie.

type JsonRecord = Record<string, unknown>;

/** One local change as it waits in the queue. `seq` orders the queue; the store assigns it. */
export interface QueuedChange {
  seq?: number;
  change_id: string;
  op: 'put' | 'update' | 'delete';
  table: string;
  id: string;
  /** The revision of the record when the change was made; 0 when it never came from the service. */
  base_revision: number;
  /** Local clock (ms) when the change was made. */
  at: number;
  /** `put`: the whole record. */
  record?: JsonRecord;
  /** `update`: dotted field paths and their new values. */
  fields?: JsonRecord;
}

function clone<T>(value: T): T {
  return structuredClone(value);
}

/** Sets the member at dotted `path` of `target`, making missing or non-object members objects. */
export function setByPath(target: JsonRecord, path: string, value: unknown): void {
  const names = path.split('.');
  let member: JsonRecord = target;
  for (const name of names.slice(0, -1)) {
    const next = member[name];
    if (next === null || typeof next !== 'object' || Array.isArray(next)) member[name] = {};
    member = member[name] as JsonRecord;
  }
  member[names[names.length - 1] as string] = value;
}

function isInside(path: string, ancestor: string): boolean {
  return path.startsWith(ancestor + '.');
}

/** `earlier` followed by `later`, as one field map. */
export function mergeFields(earlier: JsonRecord, later: JsonRecord): JsonRecord {
  const merged: JsonRecord = clone(earlier);
  for (const [path, value] of Object.entries(later)) {
    // A later write of a whole member replaces the earlier writes below it.
    for (const existing of Object.keys(merged)) if (isInside(existing, path)) delete merged[existing];
    const ancestor = Object.keys(merged).find((existing) => isInside(path, existing));
    if (ancestor === undefined) {
      merged[path] = clone(value);
      continue;
    }
    // A later write below an earlier whole-member write changes that member's value.
    const holder: JsonRecord = { value: merged[ancestor] };
    setByPath(holder, 'value.' + path.slice(ancestor.length + 1), clone(value));
    merged[ancestor] = holder.value;
  }
  return merged;
}

/**
 * `previous` and `next` (both of one record, `next` made later) as one change, or undefined when they
 * must stay apart: different bases, or an update after a delete. The result takes `next`'s change id
 * and time, so a previous change that a lost answer may already have applied is never confused with it.
 * `nextValue` is the whole record after `next` (undefined after a delete).
 */
export function coalesceChanges(
  previous: QueuedChange,
  next: QueuedChange,
  nextValue: JsonRecord | undefined,
): QueuedChange | undefined {
  if (previous.base_revision !== next.base_revision) return undefined;
  const merged: QueuedChange = {
    change_id: next.change_id,
    table: next.table,
    id: next.id,
    base_revision: next.base_revision,
    at: next.at,
    op: next.op,
  };
  if (next.op === 'delete') return merged;
  if (next.op === 'put') return { ...merged, record: next.record };
  // next is an update
  if (previous.op === 'delete') return undefined;
  if (previous.op === 'put') {
    if (nextValue === undefined) return undefined;
    return { ...merged, op: 'put', record: clone(nextValue) };
  }
  return { ...merged, fields: mergeFields(previous.fields ?? {}, next.fields ?? {}) };
}

/**
 * The record to store after a pull brought `pulled` while `queued` (in order) wait for the same record:
 * the pulled record with every queued value laid on top, or undefined when a queued delete keeps the
 * record deleted. The queued changes stay queued and are pushed with the bases they were made with.
 */
export function rebaseOnPulled(pulled: JsonRecord, queued: readonly QueuedChange[]): JsonRecord | undefined {
  let result: JsonRecord | undefined = clone(pulled);
  for (const change of queued) {
    if (change.op === 'delete') {
      result = undefined;
    } else if (change.op === 'put') {
      result = { ...(result ?? {}), ...clone(change.record ?? {}) };
    } else if (result !== undefined) {
      for (const [path, value] of Object.entries(change.fields ?? {})) setByPath(result, path, clone(value));
    }
  }
  if (result !== undefined) result.id = pulled.id;
  return result;
}
