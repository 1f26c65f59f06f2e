// Writes a zip file entry by entry to a byte sink, front to back, without seeking: each entry is whole
// (its size and CRC known) before its local header is written, so no data descriptors are needed.
// Text entries are deflated batch by batch, pictures are stored as they are.
// Plain zip: at most 65,535 entries and 4 GiB; beyond that the writer fails with "too_large".
import { Deflate } from 'fflate';
import { ArchiveError } from './archive-error';
import { crc32 } from './crc32';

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

const encoder = new TextEncoder();
/** Bytes collected before one write to the sink (the host takes up to 8 MiB per call). */
const flushBytes = 4 * 1024 * 1024;
const deflateLevel = 2;

function dosTime(date: Date): { time: number; day: number } {
  const year = Math.max(1980, date.getFullYear());
  return {
    time: (date.getHours() << 11) | (date.getMinutes() << 5) | (date.getSeconds() >> 1),
    day: ((year - 1980) << 9) | ((date.getMonth() + 1) << 5) | date.getDate(),
  };
}

/** The deflated form of one entry's bytes, ready for `ZipWriter.addDeflated`. */
export interface DeflatedBytes {
  parts: Uint8Array[];
  crc: number;
  size: number;
}

/** Deflates the bytes pushed into it, chunk by chunk as they come. */
export interface Deflater {
  /** Adds `chunk`. */
  push(chunk: Uint8Array): void;
  /** Ends the input; resolves with the output once the last part is made. */
  end(): Promise<DeflatedBytes>;
}

/**
 * A deflater on the engine's own compressor (CompressionStream, native code, several times faster
 * than deflating in script); the chunks are compressed as they are pushed, off the caller's turn.
 */
function nativeDeflater(): Deflater {
  const stream = new CompressionStream('deflate-raw');
  const writer = stream.writable.getWriter();
  const parts: Uint8Array[] = [];
  const reading = (async () => {
    const reader = stream.readable.getReader();
    for (;;) {
      const { done, value } = await reader.read();
      if (done) return;
      parts.push(value);
    }
  })();
  // A failure is reported by `end`, not as an unhandled rejection.
  reading.catch(() => {});
  let crc = 0;
  let size = 0;
  let failed: unknown;
  return {
    push(chunk) {
      crc = crc32(chunk, crc);
      size += chunk.length;
      writer.write(chunk as Uint8Array<ArrayBuffer>).catch((error: unknown) => (failed ??= error));
    },
    async end() {
      await writer.close();
      await reading;
      if (failed !== undefined) throw failed;
      return { parts, crc, size };
    },
  };
}

/** A new deflater for one entry: the engine's own where it has one, else one in script. */
export function createDeflater(): Deflater {
  if (typeof CompressionStream !== 'undefined') return nativeDeflater();
  const parts: Uint8Array[] = [];
  let crc = 0;
  let size = 0;
  let finished!: () => void;
  const done = new Promise<void>((resolve) => (finished = resolve));
  const take = (chunk: Uint8Array, final: boolean) => {
    parts.push(chunk);
    if (final) finished();
  };
  // Inline: each chunk is one batch of records (a few hundred KiB, a few milliseconds of work), and a
  // worker would cost more to start than the whole entry takes to deflate.
  const deflater = new Deflate({ level: deflateLevel });
  deflater.ondata = take;
  return {
    push(chunk) {
      crc = crc32(chunk, crc);
      size += chunk.length;
      deflater.push(chunk, false);
    },
    async end() {
      deflater.push(new Uint8Array(0), true);
      await done;
      return { parts, crc, size };
    },
  };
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

  constructor(sink: ByteSink) {
    this.sink = sink;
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
    if (this.entries.length >= 0xffff) throw new ArchiveError('too_large', 'more than 65,535 entries');
    const nameBytes = encoder.encode(name);
    const compressedSize = parts.reduce((sum, part) => sum + part.length, 0);
    if (size > 0xffffffff || this.offset + 30 + nameBytes.length + compressedSize > 0xffffffff) {
      throw new ArchiveError('too_large', 'the archive would exceed 4 GiB');
    }
    const header = new Uint8Array(30 + nameBytes.length);
    const view = new DataView(header.buffer);
    view.setUint32(0, 0x04034b50, true);
    view.setUint16(4, 20, true);
    view.setUint16(6, 0x0800, true);
    view.setUint16(8, method, true);
    view.setUint16(10, this.stamp.time, true);
    view.setUint16(12, this.stamp.day, true);
    view.setUint32(14, crc, true);
    view.setUint32(18, compressedSize, true);
    view.setUint32(22, size, true);
    view.setUint16(26, nameBytes.length, true);
    header.set(nameBytes, 30);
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

  /** Writes the central directory and the end record, and hands every remaining byte to the sink. */
  async finish(): Promise<void> {
    const start = this.offset;
    for (const entry of this.entries) {
      const record = new Uint8Array(46 + entry.name.length);
      const view = new DataView(record.buffer);
      view.setUint32(0, 0x02014b50, true);
      view.setUint16(4, 20, true);
      view.setUint16(6, 20, true);
      view.setUint16(8, 0x0800, true);
      view.setUint16(10, entry.method, true);
      view.setUint16(12, this.stamp.time, true);
      view.setUint16(14, this.stamp.day, true);
      view.setUint32(16, entry.crc, true);
      view.setUint32(20, entry.compressedSize, true);
      view.setUint32(24, entry.size, true);
      view.setUint16(28, entry.name.length, true);
      view.setUint32(42, entry.offset, true);
      record.set(entry.name, 46);
      await this.emit(record);
    }
    const end = new Uint8Array(22);
    const view = new DataView(end.buffer);
    view.setUint32(0, 0x06054b50, true);
    view.setUint16(8, this.entries.length, true);
    view.setUint16(10, this.entries.length, true);
    view.setUint32(12, this.offset - start, true);
    view.setUint32(16, start, true);
    if (this.offset + 22 > 0xffffffff) throw new ArchiveError('too_large', 'the archive would exceed 4 GiB');
    await this.emit(end);
    await this.flush();
  }
}
