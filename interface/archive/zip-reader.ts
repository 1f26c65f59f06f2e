// Reads a zip file through random access (a chosen file or a backup, read in pieces from the host):
// the end record and central directory first, then single entries by name. Every entry is checked
// against the sizes and CRC-32 of the directory, so a cut-short or altered archive is refused.
// Only what the writer makes is accepted: stored or deflated entries, no encryption; the zip64 end
// record and extra fields are read for archives past 65,535 entries or 4 GiB.
import { inflate, inflateSync } from 'fflate';
import { ArchiveError } from './archive-error';
import { crc32 } from './crc32';

/** Random access to the archive's bytes (the host's OpenSource, or bytes in memory). */
export interface ByteSource {
  readonly size: number;
  read(offset: number, length: number): Promise<Uint8Array>;
}

/** One entry as the central directory lists it. */
export interface ZipEntry {
  name: string;
  method: number;
  crc: number;
  compressedSize: number;
  size: number;
  offset: number;
}

const decoder = new TextDecoder('utf-8', { fatal: true });

async function readExactly(source: ByteSource, offset: number, length: number, what: string): Promise<Uint8Array> {
  if (offset < 0 || offset + length > source.size) throw new ArchiveError('damaged', `${what} lies beyond the end of the file`);
  const bytes = await source.read(offset, length);
  if (bytes.length !== length) throw new ArchiveError('damaged', `${what} is cut short`);
  return bytes;
}

/** `value` as a number; "damaged" when it passes what the reader can address (2^53). */
function bigNumber(value: bigint, what: string): number {
  if (value > BigInt(Number.MAX_SAFE_INTEGER)) throw new ArchiveError('damaged', `${what} is out of range`);
  return Number(value);
}

/**
 * Takes the 64-bit size, compressed size and offset from the zip64 extra field in `extra`, for each of
 * them whose 32-bit field holds 0xffffffff (in that order, as the format gives them).
 */
function withZip64Fields(entry: ZipEntry, extra: Uint8Array): void {
  const fields = (['size', 'compressedSize', 'offset'] as const).filter((field) => entry[field] === 0xffffffff);
  if (fields.length === 0) return;
  const view = new DataView(extra.buffer, extra.byteOffset, extra.byteLength);
  for (let at = 0; at + 4 <= extra.length; ) {
    const id = view.getUint16(at, true);
    const length = view.getUint16(at + 2, true);
    if (id === 0x0001) {
      if (length < 8 * fields.length || at + 4 + length > extra.length) break;
      fields.forEach((field, index) => (entry[field] = bigNumber(view.getBigUint64(at + 4 + 8 * index, true), `the ${field} of ${entry.name}`)));
      return;
    }
    at += 4 + length;
  }
  throw new ArchiveError('damaged', `${entry.name} lacks its zip64 sizes`);
}

/** Compressed entries above this size are inflated on fflate's worker, smaller ones inline. */
const inlineInflateBytes = 2 * 1024 * 1024;

/** Deflated bytes inflated (large ones on fflate's worker where there are workers); rejects on bad data. */
async function inflated(bytes: Uint8Array, size: number): Promise<Uint8Array> {
  if (typeof Worker === 'undefined' || bytes.length <= inlineInflateBytes) return inflateSync(bytes, { out: new Uint8Array(size) });
  return new Promise((resolve, reject) => {
    inflate(bytes, { size }, (error, data) => (error ? reject(error) : resolve(data)));
  });
}

/** An opened zip: its entries by name. */
export class ZipReader {
  private constructor(
    private readonly source: ByteSource,
    readonly entries: ReadonlyMap<string, ZipEntry>,
  ) {}

  /**
   * Reads the directory of the zip in `source`. Rejects with "foreign" when the bytes are no zip, and
   * with "damaged" when the directory is cut short or inconsistent.
   */
  static async open(source: ByteSource): Promise<ZipReader> {
    if (source.size < 22) throw new ArchiveError('foreign', 'the file is too short to be an archive');
    const tailLength = Math.min(source.size, 22 + 0xffff);
    const tail = await readExactly(source, source.size - tailLength, tailLength, 'the end of the file');
    const tailView = new DataView(tail.buffer, tail.byteOffset, tail.byteLength);
    let end = -1;
    for (let at = tail.length - 22; at >= 0; at--) {
      if (tailView.getUint32(at, true) === 0x06054b50) {
        end = at;
        break;
      }
    }
    if (end < 0) {
      const head = await source.read(0, 4);
      const isZip = head.length === 4 && new DataView(head.buffer, head.byteOffset, 4).getUint32(0, true) === 0x04034b50;
      throw new ArchiveError(isZip ? 'damaged' : 'foreign', isZip ? 'the end of the archive is missing' : 'the file is no zip archive');
    }
    let count = tailView.getUint16(end + 10, true);
    let directorySize = tailView.getUint32(end + 12, true);
    let directoryOffset = tailView.getUint32(end + 16, true);
    // A zip64 locator right before the end record points at the zip64 end record with the true values.
    if (end >= 20 && tailView.getUint32(end - 20, true) === 0x07064b50) {
      const at = bigNumber(tailView.getBigUint64(end - 20 + 8, true), 'the zip64 end record');
      const record = await readExactly(source, at, 56, 'the zip64 end record');
      const view = new DataView(record.buffer, record.byteOffset, 56);
      if (view.getUint32(0, true) !== 0x06064b50) throw new ArchiveError('damaged', 'the zip64 end record is malformed');
      count = bigNumber(view.getBigUint64(32, true), 'the entry count');
      directorySize = bigNumber(view.getBigUint64(40, true), 'the directory size');
      directoryOffset = bigNumber(view.getBigUint64(48, true), 'the directory offset');
    }
    const directory = await readExactly(source, directoryOffset, directorySize, 'the directory');
    const view = new DataView(directory.buffer, directory.byteOffset, directory.byteLength);
    const entries = new Map<string, ZipEntry>();
    let at = 0;
    for (let index = 0; index < count; index++) {
      if (at + 46 > directory.length || view.getUint32(at, true) !== 0x02014b50) {
        throw new ArchiveError('damaged', `directory record ${index} is malformed`);
      }
      const flags = view.getUint16(at + 8, true);
      const nameLength = view.getUint16(at + 28, true);
      const extraLength = view.getUint16(at + 30, true);
      const commentLength = view.getUint16(at + 32, true);
      if (at + 46 + nameLength > directory.length) throw new ArchiveError('damaged', `directory record ${index} is cut short`);
      let name: string;
      try {
        name = decoder.decode(directory.subarray(at + 46, at + 46 + nameLength));
      } catch {
        throw new ArchiveError('damaged', `directory record ${index} has a name that is no UTF-8`);
      }
      const entry: ZipEntry = {
        name,
        method: view.getUint16(at + 10, true),
        crc: view.getUint32(at + 16, true),
        compressedSize: view.getUint32(at + 20, true),
        size: view.getUint32(at + 24, true),
        offset: view.getUint32(at + 42, true),
      };
      if (at + 46 + nameLength + extraLength > directory.length) throw new ArchiveError('damaged', `directory record ${index} is cut short`);
      withZip64Fields(entry, directory.subarray(at + 46 + nameLength, at + 46 + nameLength + extraLength));
      if (flags & 1) throw new ArchiveError('foreign', `${name} is encrypted`);
      if (entry.method !== 0 && entry.method !== 8) throw new ArchiveError('foreign', `${name} uses compression method ${entry.method}`);
      if (entries.has(name)) throw new ArchiveError('damaged', `${name} appears twice`);
      entries.set(name, entry);
      at += 46 + nameLength + extraLength + commentLength;
    }
    return new ZipReader(source, entries);
  }

  /**
   * The bytes of the entry `name`, inflated and checked against its size and CRC. Rejects with
   * "damaged" when it is missing (with `required`), cut short, or its bytes do not match.
   */
  async read(name: string): Promise<Uint8Array> {
    const entry = this.entries.get(name);
    if (!entry) throw new ArchiveError('damaged', `the entry ${name} is missing`);
    const header = await readExactly(this.source, entry.offset, 30, `the header of ${name}`);
    const view = new DataView(header.buffer, header.byteOffset, 30);
    if (view.getUint32(0, true) !== 0x04034b50) throw new ArchiveError('damaged', `the header of ${name} is malformed`);
    const dataOffset = entry.offset + 30 + view.getUint16(26, true) + view.getUint16(28, true);
    const stored = await readExactly(this.source, dataOffset, entry.compressedSize, `the data of ${name}`);
    let bytes: Uint8Array;
    if (entry.method === 0) {
      bytes = stored;
    } else {
      try {
        bytes = await inflated(stored, entry.size);
      } catch (error) {
        throw new ArchiveError('damaged', `${name} cannot be decompressed (${(error as Error).message})`);
      }
    }
    if (bytes.length !== entry.size || crc32(bytes) !== entry.crc) {
      throw new ArchiveError('damaged', `${name} does not match its checksum`);
    }
    return bytes;
  }
}

/** A source over bytes in memory. */
export function memorySource(bytes: Uint8Array): ByteSource {
  return {
    size: bytes.length,
    read: async (offset, length) => bytes.subarray(offset, Math.min(bytes.length, offset + length)),
  };
}
