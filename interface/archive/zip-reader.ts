// Reads a zip file through random access (a chosen file or a backup, read in pieces from the host):
// the end record and central directory first, then single entries by name. Every entry is checked
// against the sizes and CRC-32 of the directory, so a cut-short or altered archive is refused.
// Only what the writer makes is accepted: stored or deflated entries, no encryption, no zip64.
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
    const count = tailView.getUint16(end + 10, true);
    const directorySize = tailView.getUint32(end + 12, true);
    const directoryOffset = tailView.getUint32(end + 16, true);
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
