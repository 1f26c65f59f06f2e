// Deflating the text entries of an archive (record lines, the manifest) as their bytes come. In the
// archive worker a helper worker does the deflating, so that it runs on another core while the
// archive worker reads, encodes and checksums the next records; elsewhere the engine's own compressor
// (CompressionStream) does it in line, and where there is none, fflate in script.
import { Deflate } from 'fflate';
import { crc32 } from './crc32';
import { inWorker } from './yield-to-page';

/** The deflated form of one entry's bytes, ready for `ZipWriter.addDeflated`. */
export interface DeflatedBytes {
  parts: Uint8Array[];
  crc: number;
  size: number;
}

/** Deflates the bytes pushed into it, chunk by chunk as they come. */
export interface Deflater {
  /** Adds `chunk`; the deflater may take its buffer over (the caller must not use it again). */
  push(chunk: Uint8Array): void;
  /** Ends the input; resolves with the output once the last part is made. */
  end(): Promise<DeflatedBytes>;
}

const scriptLevel = 2;

/**
 * A deflater on the engine's own compressor (native code, several times faster than deflating in
 * script); the chunks are compressed as they are pushed.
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

/** A deflater in script (fflate), for engines without CompressionStream. */
function scriptDeflater(): Deflater {
  const parts: Uint8Array[] = [];
  let crc = 0;
  let size = 0;
  let finished!: () => void;
  const done = new Promise<void>((resolve) => (finished = resolve));
  const deflater = new Deflate({ level: scriptLevel });
  deflater.ondata = (chunk, final) => {
    parts.push(chunk);
    if (final) finished();
  };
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

// The helper's script, self-contained so that it needs no bundling: one gzip stream per entry (the
// engine's compressor then also gives the CRC-32, in the gzip trailer), answered as raw deflate
// without the gzip header and trailer.
const helperScript = `
const streams = new Map();
function open(id) {
  const stream = new CompressionStream('gzip');
  const writer = stream.writable.getWriter();
  const parts = [];
  const reading = (async () => {
    const reader = stream.readable.getReader();
    for (;;) {
      const { done, value } = await reader.read();
      if (done) return;
      parts.push(value);
    }
  })();
  reading.catch(() => {});
  const entry = { writer, parts, reading, failed: undefined };
  streams.set(id, entry);
  return entry;
}
async function end(id, entry) {
  await entry.writer.close();
  await entry.reading;
  if (entry.failed !== undefined) throw entry.failed;
  const total = entry.parts.reduce((sum, part) => sum + part.length, 0);
  const whole = new Uint8Array(total);
  let at = 0;
  for (const part of entry.parts) { whole.set(part, at); at += part.length; }
  if (total < 18 || whole[0] !== 0x1f || whole[1] !== 0x8b || whole[2] !== 8 || whole[3] !== 0) throw new Error('unexpected gzip header');
  const crc = new DataView(whole.buffer, total - 8, 4).getUint32(0, true);
  return { deflated: whole.subarray(10, total - 8), crc };
}
onmessage = (event) => {
  const { id, chunk } = event.data;
  const entry = streams.get(id) ?? open(id);
  if (chunk) {
    entry.writer.write(chunk).catch((error) => (entry.failed ??= error));
    return;
  }
  streams.delete(id);
  end(id, entry).then(
    ({ deflated, crc }) => postMessage({ id, deflated, crc }, [deflated.buffer]),
    (error) => postMessage({ id, error: String(error && error.message ? error.message : error) }),
  );
};
`;

interface HelperAnswer {
  id: number;
  deflated?: Uint8Array;
  crc?: number;
  error?: string;
}

let helper: { worker: Worker; waiting: Map<number, (answer: HelperAnswer) => void>; nextId: number } | null | undefined;

/** The helper worker, started on first use; null where none can start (then deflating stays in line). */
function helperWorker(): typeof helper {
  if (helper !== undefined) return helper;
  helper = null;
  try {
    const url = URL.createObjectURL(new Blob([helperScript], { type: 'text/javascript' }));
    const worker = new Worker(url);
    URL.revokeObjectURL(url);
    const waiting = new Map<number, (answer: HelperAnswer) => void>();
    worker.onmessage = (event: MessageEvent<HelperAnswer>) => {
      const answer = waiting.get(event.data.id);
      waiting.delete(event.data.id);
      answer?.(event.data);
    };
    // A helper that fails (or never starts) fails every entry it holds; later entries deflate in line.
    worker.onerror = (event) => {
      event.preventDefault?.();
      for (const answer of waiting.values()) answer({ id: 0, error: event.message || 'the deflating helper failed' });
      waiting.clear();
      helper = null;
    };
    helper = { worker, waiting, nextId: 1 };
  } catch {
    helper = null;
  }
  return helper;
}

function helperDeflater(found: NonNullable<typeof helper>): Deflater {
  const id = found.nextId++;
  let size = 0;
  // A worker that never started ends with no answer at all: the entry then fails with its error.
  const answered = new Promise<HelperAnswer>((resolve) => found.waiting.set(id, resolve));
  return {
    push(chunk) {
      size += chunk.length;
      const whole = chunk.byteOffset === 0 && chunk.byteLength === chunk.buffer.byteLength;
      const sent = whole ? chunk : chunk.slice();
      found.worker.postMessage({ id, chunk: sent }, [sent.buffer]);
    },
    async end() {
      found.worker.postMessage({ id });
      const answer = await answered;
      if (answer.error !== undefined || !answer.deflated) throw new Error(`deflating failed: ${answer.error ?? 'no answer'}`);
      return { parts: [answer.deflated], crc: answer.crc! >>> 0, size };
    },
  };
}

/**
 * A new deflater for one entry: on the helper worker inside a worker, else the engine's own
 * compressor, else one in script. Entries may be deflated at the same time.
 */
export function createDeflater(): Deflater {
  if (typeof CompressionStream === 'undefined') return scriptDeflater();
  const found = inWorker() && typeof Worker !== 'undefined' ? helperWorker() : null;
  return found ? helperDeflater(found) : nativeDeflater();
}
