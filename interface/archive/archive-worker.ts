// The archive worker: runs one export or import per start, off the interface thread, against the same
// database the page has open (same name, same declared versions, and for a page with the
// synchronisation client the same change recorder, so imported records are queued for the user's
// other devices exactly as a write in the page would queue them). The page moves the bytes: the
// worker asks it to write each part of an export to the save target, and to read parts of the
// archive being imported, and waits for each answer.
import { closeDatabase, openDatabase } from '../store';
import type { PageAnswer, WorkerMessage, WorkerTask } from './archive-worker-protocol';
import { plainError, sendError, writeChunkBytes } from './archive-worker-protocol';
import { encodeBase64 } from '../core/base64';
import { writeArchive } from './export-archive';
import { importArchive } from './import-archive';
import { readArchive } from './read-archive';
import { oneNotebook, wholeDatabase } from './record-sources';
import type { ProgressReport } from './yield-to-page';
import { workerAttachments } from './worker-database';
import type { ByteSink } from './zip-writer';

const scope = globalThis as unknown as {
  postMessage(message: WorkerMessage, transfer?: Transferable[]): void;
  onmessage: ((event: MessageEvent<WorkerTask | PageAnswer>) => void) | null;
};

const waiting = new Map<number, { resolve: (bytes: Uint8Array | undefined) => void; reject: (error: Error) => void }>();
let nextId = 1;

function post(message: WorkerMessage, transfer: Transferable[] = []): void {
  scope.postMessage(message, transfer);
}

type Request = { type: 'write'; bytes: Uint8Array } | { type: 'write-base64'; text: string } | { type: 'read'; offset: number; length: number };

/** Sends a request to the page and resolves with its answer's bytes (rejects with its error). */
function ask(message: Request): Promise<Uint8Array | undefined> {
  const id = nextId++;
  return new Promise((resolve, reject) => {
    waiting.set(id, { resolve, reject });
    if (message.type === 'write') {
      const whole = message.bytes.byteOffset === 0 && message.bytes.byteLength === message.bytes.buffer.byteLength;
      const bytes = whole ? message.bytes : message.bytes.slice();
      post({ type: 'write', id, bytes }, [bytes.buffer]);
    } else {
      post({ ...message, id });
    }
  });
}

/** Writes handed to the page at most at once: the next part is made while the page writes one. */
const writesAhead = 2;

/**
 * A sink that hands the archive's parts to the page (as base64 text of at most one host command
 * each, when `base64`), with a few writes under way at once. `drain` waits for all of them; a failed
 * write rejects the next `write` or the `drain`.
 */
function pageSink(base64: boolean): ByteSink & { drain(): Promise<void> } {
  const pending: Promise<unknown>[] = [];
  const send = async (request: Request) => {
    pending.push(ask(request));
    // Only the oldest is awaited here; a rejection of a later one waits for its turn (or the drain).
    pending[pending.length - 1]!.catch(() => {});
    while (pending.length > writesAhead) await pending.shift();
  };
  return {
    async write(bytes) {
      if (!base64) return send({ type: 'write', bytes });
      for (let start = 0; start < bytes.length; start += writeChunkBytes) {
        await send({ type: 'write-base64', text: encodeBase64(bytes.subarray(start, start + writeChunkBytes)) });
      }
    },
    async drain() {
      while (pending.length > 0) await pending.shift();
    },
  };
}

const progress: ProgressReport = (phase, done, total) => post({ type: 'progress', phase, done, total });

async function run(task: WorkerTask): Promise<void> {
  await openDatabase({ attachments: workerAttachments(task.database) });
  try {
    if (task.type === 'export') {
      const source = task.what.scope === 'all' ? wholeDatabase() : oneNotebook(task.what.notebookId);
      const sink = pageSink(task.base64);
      const manifest = await writeArchive(source, sink, { appVersion: task.appVersion, now: new Date(task.now), onProgress: progress });
      await sink.drain();
      post({ type: 'exported', manifest });
    } else {
      const source = { size: task.size, read: async (offset: number, length: number) => (await ask({ type: 'read', offset, length }))! };
      const archive = await readArchive(source, progress);
      post({ type: 'imported', outcome: await importArchive(archive, progress) });
    }
  } finally {
    closeDatabase();
  }
}

scope.onmessage = (event) => {
  const message = event.data;
  if (message.type === 'answer') {
    const pending = waiting.get(message.id);
    waiting.delete(message.id);
    if (message.error) pending?.reject(plainError(message.error));
    else pending?.resolve(message.bytes);
    return;
  }
  run(message).catch((error: unknown) => post({ type: 'failed', error: sendError(error) }));
};
