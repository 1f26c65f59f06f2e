// Records as JSON lines. JSON carries every value the tables hold except raw bytes and a few numbers:
// bytes (an ArrayBuffer, a typed array, a Blob) go to entries of their own and the line holds a
// reference {"$bytes": entry, "as": …}; a picture stored as text (a data URL) goes to a picture entry
// as {"$text": entry}; a Date, NaN and ±Infinity get markers; an object whose own keys begin with "$"
// is wrapped in {"$object": …} so it is never taken for a marker.
import { bytesFolder, picturesFolder } from './archive-format';

type Json = null | boolean | number | string | Json[] | { [key: string]: Json };

/** A byte or text value set aside into its own entry while a record is encoded. */
export interface FileOut {
  entry: string;
  bytes: Uint8Array;
}

/** Hands out entry names and collects the files of one record. */
export interface FileNamer {
  next(folder: string, extension: string): string;
}

const encoder = new TextEncoder();

/** The picture type of `bytes` by their first bytes, or undefined when they are no picture. */
export function pictureType(bytes: Uint8Array): 'jpg' | 'png' | 'webp' | 'gif' | undefined {
  const b = bytes;
  if (b.length >= 3 && b[0] === 0xff && b[1] === 0xd8 && b[2] === 0xff) return 'jpg';
  if (b.length >= 8 && b[0] === 0x89 && b[1] === 0x50 && b[2] === 0x4e && b[3] === 0x47) return 'png';
  if (b.length >= 12 && b[0] === 0x52 && b[1] === 0x49 && b[2] === 0x46 && b[3] === 0x46 && b[8] === 0x57 && b[9] === 0x45 && b[10] === 0x42 && b[11] === 0x50) return 'webp';
  if (b.length >= 6 && b[0] === 0x47 && b[1] === 0x49 && b[2] === 0x46 && b[3] === 0x38) return 'gif';
  return undefined;
}

/** Whether a picture stored as text is a data URL of a picture. */
export function isPictureText(text: string): boolean {
  return /^data:image\/[a-z0-9.+-]+(;[^,]*)?,/i.test(text);
}

function isPlainObject(value: unknown): value is Record<string, unknown> {
  if (value === null || typeof value !== 'object') return false;
  const prototype = Object.getPrototypeOf(value);
  return prototype === Object.prototype || prototype === null;
}

function bytesOf(value: ArrayBuffer | ArrayBufferView): Uint8Array {
  if (value instanceof ArrayBuffer) return new Uint8Array(value);
  return new Uint8Array(value.buffer, value.byteOffset, value.byteLength);
}

function byteReference(bytes: Uint8Array, as: string, files: FileOut[], namer: FileNamer, extra: Record<string, Json> = {}): Json {
  const type = bytes.length > 0 ? pictureType(bytes) : undefined;
  const entry = type ? namer.next(picturesFolder, type) : namer.next(bytesFolder, 'bin');
  // The bytes are not copied: records given to the writer are read for it and not used again.
  files.push({ entry, bytes });
  return { $bytes: entry, as, ...extra };
}

/**
 * The JSON form of `value`, a field of a record, with bytes moved to `files`. `pictureText` marks the
 * field that holds a picture (`img_base64`): a data URL there goes to a picture entry too. Blobs must
 * have been turned into `{blob, bytes}` by `readBlobs` first. Throws on a function, a symbol or a cycle.
 */
export function encodeValue(value: unknown, files: FileOut[], namer: FileNamer, pictureText = false, depth = 0): Json {
  if (depth > 100) throw new Error('a value is nested too deeply');
  if (value === null || typeof value === 'boolean' || typeof value === 'string') {
    if (pictureText && typeof value === 'string' && isPictureText(value)) {
      const entry = namer.next(picturesFolder, 'txt');
      files.push({ entry, bytes: encoder.encode(value) });
      return { $text: entry };
    }
    return value;
  }
  if (typeof value === 'number') return Number.isFinite(value) ? value : { $number: String(value) };
  if (value instanceof ArrayBuffer) return byteReference(bytesOf(value), 'ArrayBuffer', files, namer);
  if (ArrayBuffer.isView(value)) return byteReference(bytesOf(value), value.constructor.name, files, namer);
  if (value instanceof ReadBlob) return byteReference(value.bytes, 'Blob', files, namer, { type: value.type });
  if (value instanceof Date) return { $date: value.getTime() };
  if (Array.isArray(value)) return value.map((item) => (item === undefined ? null : encodeValue(item, files, namer, false, depth + 1)));
  if (isPlainObject(value)) {
    const out: Record<string, Json> = {};
    let marked = false;
    for (const [key, member] of Object.entries(value)) {
      if (member === undefined) continue;
      if (key.startsWith('$')) marked = true;
      out[key] = encodeValue(member, files, namer, false, depth + 1);
    }
    return marked ? { $object: out } : out;
  }
  throw new Error(`a value of type ${typeof value} cannot be archived`);
}

/** A Blob's bytes, read ahead of encoding (reading a Blob is asynchronous). */
export class ReadBlob {
  constructor(
    readonly bytes: Uint8Array,
    readonly type: string,
  ) {}
}

/**
 * Whether `value` is JSON as it stands: nothing but plain objects without `$` keys, arrays, texts,
 * finite numbers, booleans, null and undefined. Its JSON text is then what `encodeValue` would give,
 * so a record of such fields is written without building an encoded copy.
 */
export function isPlainJson(value: unknown, depth = 0): boolean {
  if (value === null || value === undefined || typeof value === 'string' || typeof value === 'boolean') return true;
  if (typeof value === 'number') return Number.isFinite(value);
  if (depth > 100 || typeof value !== 'object') return false;
  if (Array.isArray(value)) {
    for (const item of value) if (!isPlainJson(item, depth + 1)) return false;
    return true;
  }
  if (!isPlainObject(value)) return false;
  for (const key in value) if (key.startsWith('$') || !isPlainJson(value[key], depth + 1)) return false;
  return true;
}

/** Whether `value` holds a Blob anywhere inside (checked without waiting, so most records need no read). */
export function holdsBlob(value: unknown, depth = 0): boolean {
  if (depth > 100 || value === null || typeof value !== 'object') return false;
  if (typeof Blob !== 'undefined' && value instanceof Blob) return true;
  if (Array.isArray(value)) return value.some((item) => holdsBlob(item, depth + 1));
  if (!isPlainObject(value)) return false;
  for (const key in value) if (holdsBlob(value[key], depth + 1)) return true;
  return false;
}

/** `value` with every Blob inside replaced by a `ReadBlob`; the same object when it holds none. */
export async function readBlobs(value: unknown, depth = 0): Promise<unknown> {
  if (depth > 100) return value;
  if (typeof Blob !== 'undefined' && value instanceof Blob) return new ReadBlob(new Uint8Array(await value.arrayBuffer()), value.type);
  if (Array.isArray(value)) {
    const items = await Promise.all(value.map((item) => readBlobs(item, depth + 1)));
    return items.some((item, index) => item !== value[index]) ? items : value;
  }
  if (isPlainObject(value)) {
    let changed = false;
    const out: Record<string, unknown> = {};
    for (const [key, member] of Object.entries(value)) {
      out[key] = await readBlobs(member, depth + 1);
      if (out[key] !== member) changed = true;
    }
    return changed ? out : value;
  }
  return value;
}

/** Looks up the bytes of a referenced entry while a record is decoded. */
export type FileLookup = (entry: string) => Uint8Array;

const typedArrays: Record<string, (buffer: ArrayBuffer) => ArrayBufferView> = {
  Uint8Array: (buffer) => new Uint8Array(buffer),
  Int8Array: (buffer) => new Int8Array(buffer),
  Uint8ClampedArray: (buffer) => new Uint8ClampedArray(buffer),
};

/**
 * The stored form of a JSON value read from an archive: references become the bytes, text, Date or
 * number they stand for. Throws an Error naming `path` for a malformed marker or a missing entry.
 */
export function decodeValue(value: unknown, lookup: FileLookup, path: string, depth = 0): unknown {
  if (depth > 100) throw new Error(`${path} is nested too deeply`);
  if (Array.isArray(value)) return value.map((item, index) => decodeValue(item, lookup, `${path}[${index}]`, depth + 1));
  if (!isPlainObject(value)) return value;
  const keys = Object.keys(value);
  if (keys.some((key) => key.startsWith('$'))) {
    if ('$object' in value && keys.length === 1 && isPlainObject(value.$object)) {
      const out: Record<string, unknown> = {};
      for (const [key, member] of Object.entries(value.$object)) out[key] = decodeValue(member, lookup, `${path}.${key}`, depth + 1);
      return out;
    }
    if (typeof value.$bytes === 'string') {
      const bytes = lookup(value.$bytes);
      const buffer = bytes.slice().buffer;
      if (value.as === 'ArrayBuffer') return buffer;
      if (value.as === 'Blob') return new Blob([buffer], { type: typeof value.type === 'string' ? value.type : '' });
      const make = typeof value.as === 'string' ? typedArrays[value.as] : undefined;
      if (make) return make(buffer);
      throw new Error(`${path} holds bytes of an unknown kind ${JSON.stringify(value.as)}`);
    }
    if (typeof value.$text === 'string' && keys.length === 1) {
      try {
        return new TextDecoder('utf-8', { fatal: true }).decode(lookup(value.$text));
      } catch (error) {
        throw new Error(`${path}: ${(error as Error).message}`);
      }
    }
    if (typeof value.$date === 'number' && keys.length === 1) return new Date(value.$date);
    if (typeof value.$number === 'string' && keys.length === 1 && ['NaN', 'Infinity', '-Infinity'].includes(value.$number)) {
      return Number(value.$number);
    }
    throw new Error(`${path} is a malformed marker`);
  }
  const out: Record<string, unknown> = {};
  for (const [key, member] of Object.entries(value)) out[key] = decodeValue(member, lookup, `${path}.${key}`, depth + 1);
  return out;
}
