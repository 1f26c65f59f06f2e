// Writes a zip file entry by entry to a byte sink, front to back, without seeking: each entry is whole
// (its size and CRC known) before its local header is written, so no data descriptors are needed.
// Text entries come deflated (deflaters.ts), pictures are stored as they are. Past 65,535 entries or
// 4 GiB the zip64 forms take over: an extra field with the 64-bit sizes and offset on each entry
// that needs one, and the zip64 end record and its locator before the plain end record.
import { crc32 } from './crc32';
import type { DeflatedBytes } from './deflaters';

export { createDeflater, type DeflatedBytes, type Deflater } from './deflaters';

/** Where the archive's bytes go (a save target, a backup, an array in memory). */
export interface ByteSink {
  write(bytes: Uint8Array): Promise<void>;
}

interface CentralEntry {
  name: Uint8Array;
  method: number;
  crc: number;
  compressedSize: number;
  size: number;
  offset: number;
}

export interface ZipWriterOptions {
  /** Writes the zip64 forms for every entry and the end, also where plain fields would do (tests). */
  alwaysZip64?: boolean;
}

const encoder = new TextEncoder();
/** Bytes collected before one write to the sink (the host takes up to 8 MiB per call). */
const flushBytes = 4 * 1024 * 1024;
const max32 = 0xffffffff;
const max16 = 0xffff;

function dosTime(date: Date): { time: number; day: number } {
  const year = Math.max(1980, date.getFullYear());
  return {
    time: (date.getHours() << 11) | (date.getMinutes() << 5) | (date.getSeconds() >> 1),
    day: ((year - 1980) << 9) | ((date.getMonth() + 1) << 5) | date.getDate(),
  };
}

/** The zip64 extra field holding `values` (8 bytes each), in the order the format gives them. */
function zip64Extra(values: number[]): Uint8Array {
  const extra = new Uint8Array(4 + 8 * values.length);
  const view = new DataView(extra.buffer);
  view.setUint16(0, 0x0001, true);
  view.setUint16(2, 8 * values.length, true);
  values.forEach((value, index) => view.setBigUint64(4 + 8 * index, BigInt(value), true));
  return extra;
}

/** A zip being written to `sink`; call `finish` once after the last entry. */
export class ZipWriter {
  private readonly sink: ByteSink;
  private readonly entries: CentralEntry[] = [];
  private readonly names = new Set<string>();
  private pending: Uint8Array[] = [];
  private pendingBytes = 0;
  private offset = 0;
  private readonly stamp = dosTime(new Date());
  private readonly alwaysZip64: boolean;

  constructor(sink: ByteSink, options: ZipWriterOptions = {}) {
    this.sink = sink;
    this.alwaysZip64 = options.alwaysZip64 ?? false;
  }

  /** Bytes written so far (including those still collected for the next write). */
  get bytesWritten(): number {
    return this.offset;
  }

  /** Adds `bytes` uncompressed under `name` (pictures: deflating them again gains nothing). */
  async addStored(name: string, bytes: Uint8Array): Promise<void> {
    await this.addEntry(name, 0, [bytes], crc32(bytes), bytes.length);
  }

  /** Adds the output of a deflater under `name`. */
  async addDeflated(name: string, deflated: DeflatedBytes): Promise<void> {
    await this.addEntry(name, 8, deflated.parts, deflated.crc, deflated.size);
  }

  private async addEntry(name: string, method: number, parts: Uint8Array[], crc: number, size: number): Promise<void> {
    if (this.names.has(name)) throw new Error(`zip entry ${name} written twice`);
    this.names.add(name);
    const nameBytes = encoder.encode(name);
    const compressedSize = parts.reduce((sum, part) => sum + part.length, 0);
    // The local header carries both sizes in its zip64 field when either is too large for 32 bits.
    const large = this.alwaysZip64 || size >= max32 || compressedSize >= max32;
    const extra = large ? zip64Extra([size, compressedSize]) : new Uint8Array(0);
    const header = new Uint8Array(30 + nameBytes.length + extra.length);
    const view = new DataView(header.buffer);
    view.setUint32(0, 0x04034b50, true);
    view.setUint16(4, large ? 45 : 20, true);
    view.setUint16(6, 0x0800, true);
    view.setUint16(8, method, true);
    view.setUint16(10, this.stamp.time, true);
    view.setUint16(12, this.stamp.day, true);
    view.setUint32(14, crc, true);
    view.setUint32(18, large ? max32 : compressedSize, true);
    view.setUint32(22, large ? max32 : size, true);
    view.setUint16(26, nameBytes.length, true);
    view.setUint16(28, extra.length, true);
    header.set(nameBytes, 30);
    header.set(extra, 30 + nameBytes.length);
    this.entries.push({ name: nameBytes, method, crc, compressedSize, size, offset: this.offset });
    await this.emit(header);
    for (const part of parts) await this.emit(part);
  }

  private async emit(bytes: Uint8Array): Promise<void> {
    this.pending.push(bytes);
    this.pendingBytes += bytes.length;
    this.offset += bytes.length;
    if (this.pendingBytes >= flushBytes) await this.flush();
  }

  private async flush(): Promise<void> {
    if (this.pendingBytes === 0) return;
    const joined = new Uint8Array(this.pendingBytes);
    let at = 0;
    for (const part of this.pending) {
      joined.set(part, at);
      at += part.length;
    }
    this.pending = [];
    this.pendingBytes = 0;
    await this.sink.write(joined);
  }

  private centralRecord(entry: CentralEntry): Uint8Array {
    // Each field too large for its plain form (or all, in the always-zip64 form) moves to the extra field.
    const always = this.alwaysZip64;
    const moved = [entry.size, entry.compressedSize, entry.offset].filter((value) => always || value >= max32);
    const extra = moved.length > 0 ? zip64Extra(moved) : new Uint8Array(0);
    const record = new Uint8Array(46 + entry.name.length + extra.length);
    const view = new DataView(record.buffer);
    const plain = (value: number) => (always || value >= max32 ? max32 : value);
    view.setUint32(0, 0x02014b50, true);
    view.setUint16(4, moved.length > 0 ? 45 : 20, true);
    view.setUint16(6, moved.length > 0 ? 45 : 20, true);
    view.setUint16(8, 0x0800, true);
    view.setUint16(10, entry.method, true);
    view.setUint16(12, this.stamp.time, true);
    view.setUint16(14, this.stamp.day, true);
    view.setUint32(16, entry.crc, true);
    view.setUint32(20, plain(entry.compressedSize), true);
    view.setUint32(24, plain(entry.size), true);
    view.setUint16(28, entry.name.length, true);
    view.setUint16(30, extra.length, true);
    view.setUint32(42, plain(entry.offset), true);
    record.set(entry.name, 46);
    record.set(extra, 46 + entry.name.length);
    return record;
  }

  /** Writes the central directory and the end records, and hands every remaining byte to the sink. */
  async finish(): Promise<void> {
    const start = this.offset;
    for (const entry of this.entries) await this.emit(this.centralRecord(entry));
    const count = this.entries.length;
    const directorySize = this.offset - start;
    const zip64 = this.alwaysZip64 || count >= max16 || start >= max32 || directorySize >= max32;
    if (zip64) {
      const endAt = this.offset;
      const end64 = new Uint8Array(56 + 20);
      const view = new DataView(end64.buffer);
      view.setUint32(0, 0x06064b50, true);
      view.setBigUint64(4, 44n, true);
      view.setUint16(12, 45, true);
      view.setUint16(14, 45, true);
      view.setBigUint64(24, BigInt(count), true);
      view.setBigUint64(32, BigInt(count), true);
      view.setBigUint64(40, BigInt(directorySize), true);
      view.setBigUint64(48, BigInt(start), true);
      // The locator: where the zip64 end record is, on the only disk.
      view.setUint32(56, 0x07064b50, true);
      view.setBigUint64(56 + 8, BigInt(endAt), true);
      view.setUint32(56 + 16, 1, true);
      await this.emit(end64);
    }
    const end = new Uint8Array(22);
    const view = new DataView(end.buffer);
    view.setUint32(0, 0x06054b50, true);
    view.setUint16(8, zip64 ? max16 : count, true);
    view.setUint16(10, zip64 ? max16 : count, true);
    view.setUint32(12, zip64 ? max32 : directorySize, true);
    view.setUint32(16, zip64 ? max32 : start, true);
    await this.emit(end);
    await this.flush();
  }
}
