// The page's side of the archive worker: starts a worker for one export or import, answers its writes
// (to the save target) and reads (of the chosen archive) through the host, and passes its progress on.
// The interface thread only moves bytes, so it keeps drawing while the worker reads, compresses,
// checks and writes. Where no worker can run (unit tests, a worker that fails to load) the same work
// runs in the page, batch by batch as before.
import { HostFileError, type HostFileErrorCode } from '../core/host-file-error';
import { getDatabase } from '../store';
import { queueTable } from '../sync/change-recorder';
import { ArchiveError, type ArchiveErrorCode } from './archive-error';
import type { ArchiveManifest } from './archive-format';
import type { DatabaseShape, ExportScope, SentError, WorkerMessage, WorkerTask } from './archive-worker-protocol';
import { sendError } from './archive-worker-protocol';
import { writeArchive } from './export-archive';
import { importArchive, type ImportOutcome } from './import-archive';
import { readArchive } from './read-archive';
import { oneNotebook, wholeDatabase } from './record-sources';
import type { ProgressReport } from './yield-to-page';
import type { ByteSink } from './zip-writer';
import type { ByteSource } from './zip-reader';

type WorkerMaker = () => Worker;

let makeWorker: WorkerMaker | undefined =
  typeof Worker === 'undefined' ? undefined : () => new Worker(new URL('./archive-worker.ts', import.meta.url), { type: 'module' });

/** Puts `maker` in place of the bundled worker (the benchmark's page loads it its own way); undefined runs in the page. */
export function useArchiveWorker(maker: WorkerMaker | undefined): void {
  makeWorker = maker;
}

/** A worker that could not start (its script failed to load); the work then runs in the page. */
class WorkerUnavailable extends Error {}

/** The error `sent` stood for: an ArchiveError or HostFileError with its code, else an Error of its name. */
export function receivedError(sent: SentError): Error {
  if (sent.name === 'ArchiveError' && sent.code) return new ArchiveError(sent.code as ArchiveErrorCode, sent.detail ?? sent.message);
  if (sent.name === 'HostFileError' && sent.code) return new HostFileError(sent.code as HostFileErrorCode, sent.message);
  const error = new Error(sent.message);
  error.name = sent.innerName === 'QuotaExceededError' ? 'QuotaExceededError' : sent.name;
  return error;
}

/** The page's database as the worker must open it; `owner` is the signed-in account, if any. */
function databaseShape(owner?: string): DatabaseShape {
  const syncTables = getDatabase().tables.some((table) => table.name === queueTable);
  return owner === undefined ? { syncTables } : { syncTables, owner };
}

/**
 * Where an export goes: bytes, or base64 text where the target takes it and bytes would be turned
 * into base64 anyway (the host's save targets where no request bodies arrive).
 */
export type ExportSink = ByteSink & { writeBase64?(text: string): Promise<void>; readonly takesBytes?: boolean };

interface PageSide {
  sink?: ExportSink;
  source?: ByteSource;
  onProgress?: ProgressReport;
}

/** Runs `task` in a new worker; resolves with its final message. Rejects with the task's error, or WorkerUnavailable. */
function runInWorker(task: WorkerTask, page: PageSide): Promise<WorkerMessage> {
  const worker = makeWorker!();
  let heard = false;
  // The worker may hand over the next part before the last is written: writes go one after the
  // other, in the order given, and none after a failed one.
  let writing = Promise.resolve();
  const inOrder = (write: () => Promise<void>): Promise<undefined> => {
    writing = writing.then(write);
    return writing.then(() => undefined);
  };
  return new Promise<WorkerMessage>((resolve, reject) => {
    const answer = (id: number, work: Promise<Uint8Array | undefined>) => {
      work.then(
        (bytes) => worker.postMessage({ type: 'answer', id, bytes }, bytes ? [bytes.buffer] : []),
        (error: unknown) => worker.postMessage({ type: 'answer', id, error: sendError(error) }),
      );
    };
    worker.onmessage = (event: MessageEvent<WorkerMessage>) => {
      heard = true;
      const message = event.data;
      if (message.type === 'progress') page.onProgress?.(message.phase, message.done, message.total);
      else if (message.type === 'write') answer(message.id, inOrder(() => page.sink!.write(message.bytes)));
      else if (message.type === 'write-base64') answer(message.id, inOrder(() => page.sink!.writeBase64!(message.text)));
      else if (message.type === 'read') answer(message.id, page.source!.read(message.offset, message.length).then((bytes) => bytes.slice()));
      else if (message.type === 'failed') reject(receivedError(message.error));
      else resolve(message);
    };
    worker.onerror = (event) => {
      event.preventDefault();
      reject(heard ? new Error(`the archive worker failed: ${event.message}`) : new WorkerUnavailable(event.message || 'the archive worker did not start'));
    };
    worker.postMessage(task);
  }).finally(() => worker.terminate());
}

/** Runs `inWorker`, or `inPage` when there is no worker or it cannot start (logged). */
async function eitherWay<T>(inWorker: () => Promise<T>, inPage: () => Promise<T>): Promise<T> {
  if (!makeWorker) return inPage();
  try {
    return await inWorker();
  } catch (error) {
    if (!(error instanceof WorkerUnavailable)) throw error;
    console.warn('---- the archive worker is unavailable, working in the page:', error.message);
    return inPage();
  }
}

export interface ExportOptions {
  appVersion: string;
  onProgress?: ProgressReport;
  now?: Date;
}

/**
 * Writes the archive of `what` to `sink` and resolves with its manifest, as writeArchive does (and
 * with its errors), reading and compressing in a worker.
 */
export function exportArchive(what: ExportScope, sink: ExportSink, options: ExportOptions): Promise<ArchiveManifest> {
  const now = options.now ?? new Date();
  return eitherWay(
    async () => {
      const base64 = typeof sink.writeBase64 === 'function' && sink.takesBytes !== true;
      const task: WorkerTask = { type: 'export', what, appVersion: options.appVersion, now: now.getTime(), base64, database: databaseShape() };
      const done = await runInWorker(task, { sink, onProgress: options.onProgress });
      return (done as Extract<WorkerMessage, { type: 'exported' }>).manifest;
    },
    () => writeArchive(what.scope === 'all' ? wholeDatabase() : oneNotebook(what.notebookId), sink, { ...options, now }),
  );
}

/**
 * Reads and checks the archive in `source` and imports its notebooks as new ones, as readArchive and
 * importArchive do (all or nothing, with their errors), in a worker. `owner`, the signed-in account,
 * is stamped on the records as the page's change recorder would.
 */
export function importArchiveFrom(source: ByteSource, onProgress?: ProgressReport, owner?: string): Promise<ImportOutcome> {
  return eitherWay(
    async () => {
      const done = await runInWorker({ type: 'import', size: source.size, database: databaseShape(owner) }, { source, onProgress });
      return (done as Extract<WorkerMessage, { type: 'imported' }>).outcome;
    },
    async () => importArchive(await readArchive(source, onProgress), onProgress),
  );
}
