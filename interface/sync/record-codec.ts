// Records as they travel to and from the service. Raw bytes (pictures) travel as {"$bytes": base64};
// everything else is JSON as stored. Records that arrive are checked against the field types the
// program relies on before they reach a table, so a malformed record from another device or the
// service is refused with a clear reason instead of breaking a view. Pure module: no DOM, no Dexie.

import { fieldKind, fieldKinds, type FieldKind } from '../store/field-kinds';

/** The tables the client mirrors. */
export const syncedTables = ['notebooks', 'notes', 'contents', 'contents_data', 'images', 'audios'] as const;
export type SyncedTable = (typeof syncedTables)[number];

export function isSyncedTable(name: string): name is SyncedTable {
  return (syncedTables as readonly string[]).includes(name);
}

/** The field in which the client keeps, on each mirrored record, the revision it last pulled. */
export const revisionField = 'syncRevision';

type JsonRecord = Record<string, unknown>;

const base64Pattern = /^(?:[A-Za-z0-9+/]{4})*(?:[A-Za-z0-9+/]{2}==|[A-Za-z0-9+/]{3}=)?$/;

/** Standard base64 with padding of `bytes`. */
export function bytesToBase64(bytes: Uint8Array): string {
  let binary = '';
  const chunk = 0x8000;
  for (let start = 0; start < bytes.length; start += chunk) {
    binary += String.fromCharCode(...bytes.subarray(start, start + chunk));
  }
  return btoa(binary);
}

/** The bytes of standard padded base64; throws on any other text. */
export function base64ToBytes(text: string): Uint8Array {
  if (!base64Pattern.test(text)) throw new Error('holds invalid base64');
  const binary = atob(text);
  const bytes = new Uint8Array(binary.length);
  for (let index = 0; index < binary.length; index++) bytes[index] = binary.charCodeAt(index);
  return bytes;
}

function isPlainObject(value: unknown): value is JsonRecord {
  if (value === null || typeof value !== 'object') return false;
  const prototype = Object.getPrototypeOf(value);
  return prototype === Object.prototype || prototype === null;
}

/**
 * A copy of `value` ready for JSON: bytes become {"$bytes": …}, the client's revision field is left
 * out at the top. Throws on what JSON cannot carry faithfully (a Blob, a function, a cycle).
 */
export function encodeValue(value: unknown, depth = 0): unknown {
  if (depth > 60) throw new Error('is nested too deeply');
  if (value instanceof ArrayBuffer) return { $bytes: bytesToBase64(new Uint8Array(value)) };
  if (ArrayBuffer.isView(value)) {
    return { $bytes: bytesToBase64(new Uint8Array(value.buffer, value.byteOffset, value.byteLength)) };
  }
  if (typeof Blob !== 'undefined' && value instanceof Blob) throw new Error('holds a Blob, which is not sent');
  if (Array.isArray(value)) return value.map((item) => encodeValue(item, depth + 1));
  if (value instanceof Date) return value.getTime();
  if (isPlainObject(value)) {
    const out: JsonRecord = {};
    for (const [name, member] of Object.entries(value)) {
      if (member === undefined) continue;
      out[name] = encodeValue(member, depth + 1);
    }
    return out;
  }
  if (typeof value === 'function' || typeof value === 'symbol' || typeof value === 'bigint') {
    throw new Error(`holds a ${typeof value}`);
  }
  if (typeof value === 'number' && !Number.isFinite(value)) return null;
  return value;
}

/** A record for a push: `encodeValue` without the client's revision field. */
export function encodeRecord(record: JsonRecord): JsonRecord {
  const { [revisionField]: _revision, ...rest } = record;
  return encodeValue(rest) as JsonRecord;
}

/** The stored form of a received value: every {"$bytes": …} becomes an ArrayBuffer. Throws on bad bytes. */
export function decodeValue(value: unknown, path = ''): unknown {
  if (Array.isArray(value)) return value.map((item, index) => decodeValue(item, `${path}[${index}]`));
  if (isPlainObject(value)) {
    if ('$bytes' in value) {
      const keys = Object.keys(value);
      if (keys.length !== 1 || typeof value.$bytes !== 'string') {
        throw new Error(`${path || 'the record'} is a malformed bytes value`);
      }
      try {
        const bytes = base64ToBytes(value.$bytes);
        return bytes.buffer.slice(bytes.byteOffset, bytes.byteOffset + bytes.byteLength);
      } catch (error) {
        throw new Error(`${path} ${(error as Error).message}`);
      }
    }
    const out: JsonRecord = {};
    for (const [name, member] of Object.entries(value)) out[name] = decodeValue(member, path ? `${path}.${name}` : name);
    return out;
  }
  return value;
}

const common: Record<string, readonly FieldKind[]> = { id: ['text'], owner: ['text'], realmId: ['text'] };

/**
 * The stored form of a record received for `table`/`id`, with its bytes decoded. Throws an error that
 * names the table, the id and the offending field when the record is not an object, its id differs, it
 * holds malformed bytes, or a field the program reads has the wrong type.
 */
export function decodeReceivedRecord(table: SyncedTable, id: string, received: unknown): JsonRecord {
  const where = `${table}/${id}`;
  if (!isPlainObject(received)) throw new Error(`${where}: the record is not an object`);
  let record: JsonRecord;
  try {
    record = decodeValue(received) as JsonRecord;
  } catch (error) {
    throw new Error(`${where}: ${(error as Error).message}`);
  }
  if (record.id !== undefined && record.id !== id) throw new Error(`${where}: the record holds another id`);
  const kinds = { ...common, ...fieldKinds[table] };
  for (const [field, allowed] of Object.entries(kinds)) {
    if (!(field in record)) continue;
    const kind = fieldKind(record[field]);
    if (!(allowed as readonly string[]).includes(kind)) {
      throw new Error(`${where}: field "${field}" is ${kind}, expected ${allowed.join(' or ')}`);
    }
  }
  delete record[revisionField];
  record.id = id;
  return record;
}
