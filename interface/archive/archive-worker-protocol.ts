// The messages between the page and the archive worker, and how a failure crosses between them: an
// export or import runs in the worker against the same database, and the page only moves bytes to and
// from the host. Errors travel as plain objects (name, code, details); the page turns them back into
// the classes its messages are chosen by. Nothing here touches the page's globals.
import type { ImportOutcome } from './import-archive';
import type { ArchiveManifest } from './archive-format';

/** What the worker needs to open the database as the page has it open. */
export interface DatabaseShape {
  /** The synchronisation client's tables are declared (and its recorder queues local writes). */
  syncTables: boolean;
  /** The signed-in account the recorder stamps on new records, if any. */
  owner?: string;
}

/** Bytes per write the worker asks for (the host takes up to 8 MiB per command). */
export const writeChunkBytes = 8 * 1024 * 1024;

/** Which records an export holds. */
export type ExportScope = { scope: 'all' } | { scope: 'notebook'; notebookId: string };

export type WorkerTask =
  /** `base64`: the page's target takes base64 text, which the worker then makes. */
  | { type: 'export'; what: ExportScope; appVersion: string; now: number; base64: boolean; database: DatabaseShape }
  | { type: 'import'; size: number; database: DatabaseShape };

/** The page's answer to a `write` or `read` of the worker. */
export interface PageAnswer {
  type: 'answer';
  id: number;
  bytes?: Uint8Array;
  error?: SentError;
}

export type WorkerMessage =
  | { type: 'progress'; phase: 'reading' | 'writing'; done: number; total: number }
  | { type: 'write'; id: number; bytes: Uint8Array }
  | { type: 'write-base64'; id: number; text: string }
  | { type: 'read'; id: number; offset: number; length: number }
  | { type: 'exported'; manifest: ArchiveManifest }
  | { type: 'imported'; outcome: ImportOutcome }
  | { type: 'failed'; error: SentError };

/** An error as it crosses between the page and the worker. */
export interface SentError {
  name: string;
  message: string;
  code?: string;
  detail?: string;
  innerName?: string;
}

/** `error` as a plain object for postMessage. */
export function sendError(error: unknown): SentError {
  const value = error as { name?: unknown; message?: unknown; code?: unknown; detail?: unknown; inner?: { name?: unknown } } | null;
  const sent: SentError = {
    name: typeof value?.name === 'string' ? value.name : 'Error',
    message: typeof value?.message === 'string' ? value.message : String(error),
  };
  if (typeof value?.code === 'string') sent.code = value.code;
  if (typeof value?.detail === 'string') sent.detail = value.detail;
  if (typeof value?.inner?.name === 'string') sent.innerName = value.inner.name;
  return sent;
}

/** An Error carrying what `sent` says (name and code), for rethrowing on the other side. */
export function plainError(sent: SentError): Error {
  const error = Object.assign(new Error(sent.message), { code: sent.code, detail: sent.detail });
  error.name = sent.innerName === 'QuotaExceededError' ? 'QuotaExceededError' : sent.name;
  return error;
}
