// Files outside the program's storage: save and open dialogs, folder saves and the backups folder.
// The page never sees or chooses a path; the host shows the system's dialogs and answers with opaque
// tokens that the byte commands below write to or read from (a save's bytes go as request bodies
// where the engine carries them, else as base64 like the rest). Without the host (a plain browser) saves
// become downloads and opening uses a file input (host-files-browser.ts); backups need the host.
import { translate } from '../i18n';
import { decodeBase64, encodeBase64 } from './base64';
import { invoke } from './host';
import { HostFileError, toHostFileError } from './host-file-error';
import { browserOpenFile, browserSaveFile, browserSaveFolder } from './host-files-browser';

export type FileKind = 'archive' | 'html';
export type { HostFileErrorCode } from './host-file-error';
export { HostFileError, toHostFileError } from './host-file-error';

/** A file being written: bytes are appended by `write`; the file appears under its name only at `finish`. */
export interface SaveTarget {
  /** The file name the user chose (no folder). */
  readonly name: string;
  /** Appends `bytes`; rejects with a HostFileError (no_space, no_permission, …). */
  write(bytes: Uint8Array): Promise<void>;
  /**
   * Appends bytes already given as base64 text of at most `maxChunkBytes` bytes (made off the
   * interface thread); present only where the bytes may travel as base64 (the host).
   */
  writeBase64?(text: string): Promise<void>;
  /** True where `write` hands the bytes on as they are (the host's request bodies): no base64 needed. */
  readonly takesBytes?: boolean;
  /** Flushes and puts the file in place; resolves with the place's text to show (a path or the name). */
  finish(): Promise<string>;
  /** Drops everything written; never rejects. */
  abort(): Promise<void>;
}

/** A folder being written file by file; it appears under its name only at `finish`. */
export interface FolderTarget {
  /** The folder name that will be made (the suggested name). */
  readonly name: string;
  /** Writes one file at `relativePath` ("/"-separated, no "..", no empty segments), of any size; folders are made. */
  writeFile(relativePath: string, bytes: Uint8Array): Promise<void>;
  /** Puts the folder in place (numbered " (2)" when the name is taken); resolves with its path. */
  finish(): Promise<string>;
  /** Drops everything written; never rejects. */
  abort(): Promise<void>;
}

/** A file chosen for reading. */
export interface OpenSource {
  readonly name: string;
  /** Size in bytes when it was opened. */
  readonly size: number;
  /** Up to `length` bytes from `offset` (fewer at the end of the file); any length, read in chunks. */
  read(offset: number, length: number): Promise<Uint8Array>;
  /** Releases the file; never rejects. */
  close(): Promise<void>;
}

/** One file of the backups folder. */
export interface BackupEntry {
  name: string;
  size: number;
  modifiedMs: number;
}

export { decodeBase64, encodeBase64 } from './base64';

/** Largest byte count of one write_chunk or read_chunk command. */
export const maxChunkBytes = 8 * 1024 * 1024;

interface HostBridgeScope {
  webkit?: { messageHandlers?: { tarnwick?: unknown } };
}

/** True when the native host answers file commands (false in a plain browser). */
export function hostFilesAvailable(): boolean {
  return (globalThis as HostBridgeScope).webkit?.messageHandlers?.tarnwick !== undefined;
}

async function call<T>(command: string, args: Record<string, unknown>): Promise<T> {
  try {
    return await invoke<T>(command, args);
  } catch (error) {
    throw toHostFileError(error);
  }
}

async function quietly(command: string, args: Record<string, unknown>): Promise<void> {
  try {
    await invoke(command, args);
  } catch (error) {
    console.warn(`---- ${command} failed:`, error);
  }
}

function decodedAnswer(answer: unknown): Uint8Array {
  try {
    if (typeof answer !== 'string') throw new Error(`a ${typeof answer} instead of text`);
    return decodeBase64(answer);
  } catch (error) {
    throw new HostFileError('failed', 'failed: the host answered with text that is no base64', { cause: error });
  }
}

interface TokenAnswer {
  token: string;
  name?: string;
  size?: number;
}

function checkedToken(answer: unknown, command: string): TokenAnswer {
  const record = answer as TokenAnswer | null;
  if (record === null || typeof record !== 'object' || typeof record.token !== 'string') {
    throw new HostFileError('failed', `failed: ${command} answered ${JSON.stringify(answer)}`);
  }
  return record;
}

/** Where the host takes a save's bytes as a request body (the same checks as write_chunk). */
const writeChunkPath = '/.host/write-chunk';

/**
 * Appends `bytes` to the save `token` as the body of a request to the host. Resolves false when the
 * engine or host cannot carry the body (no such route, no body arrived): the caller then uses the
 * write_chunk command. Rejects with a HostFileError when the host refused the bytes.
 */
async function writeBody(token: string, bytes: Uint8Array): Promise<boolean> {
  let response: Response;
  try {
    response = await fetch(`${writeChunkPath}?token=${encodeURIComponent(token)}`, {
      method: 'POST',
      // The host takes uploads marked so: another origin cannot send this header without its consent.
      headers: { 'X-Tarnwick-Upload': '1' },
      body: bytes as Uint8Array<ArrayBuffer>,
    });
  } catch {
    return false;
  }
  if (response.ok) return true;
  const text = await response.text().catch(() => '');
  if (response.status === 411 || !/^[a-z_]+: /.test(text)) return false;
  throw toHostFileError(new Error(text));
}

function hostSaveTarget(token: string, name: string): SaveTarget {
  // Request bodies until the host shows it takes none; then base64 through write_chunk.
  let bodies = true;
  return {
    name,
    takesBytes: true,
    async write(bytes) {
      for (let start = 0; start < bytes.length; start += maxChunkBytes) {
        const part = bytes.subarray(start, start + maxChunkBytes);
        if (bodies && (await writeBody(token, part))) continue;
        bodies = false;
        await call('write_chunk', { token, data_base64: encodeBase64(part) });
      }
    },
    async writeBase64(data_base64) {
      await call('write_chunk', { token, data_base64 });
    },
    async finish() {
      const answer = await call<{ path?: unknown } | null>('finish_save', { token });
      return typeof answer?.path === 'string' ? answer.path : name;
    },
    abort: () => quietly('abort_save', { token }),
  };
}

function hostOpenSource(token: string, name: string, size: number): OpenSource {
  return {
    name,
    size,
    async read(offset, length) {
      const parts: Uint8Array[] = [];
      let total = 0;
      while (total < length) {
        const want = Math.min(maxChunkBytes, length - total);
        const part = decodedAnswer(await call<unknown>('read_chunk', { token, offset: offset + total, length: want }));
        parts.push(part);
        total += part.length;
        if (part.length < want) break;
      }
      if (parts.length === 1 && parts[0]) return parts[0];
      const bytes = new Uint8Array(total);
      let at = 0;
      for (const part of parts) {
        bytes.set(part, at);
        at += part.length;
      }
      return bytes;
    },
    close: () => quietly('close_open', { token }),
  };
}

/**
 * Shows the save dialog with `suggestedName` and a filter for `kind`. Resolves with the target to write
 * to, or null when the user cancels. Rejects with a HostFileError when the dialog cannot be shown.
 */
export async function chooseSaveFile(suggestedName: string, kind: FileKind): Promise<SaveTarget | null> {
  if (!hostFilesAvailable()) return browserSaveFile(suggestedName, kind);
  const answer = await call<unknown>('choose_save_file', { suggested_name: suggestedName, kind, title: translate('FILE_DIALOG_SAVE') });
  if (answer === null) return null;
  const { token, name } = checkedToken(answer, 'choose_save_file');
  return hostSaveTarget(token, name ?? suggestedName);
}

/**
 * Lets the user choose a parent folder; the folder `suggestedName` is made in it at `finish`. Resolves
 * with null when cancelled. Without the host the folder is downloaded as "<suggestedName>.zip".
 */
export async function chooseSaveFolder(suggestedName: string): Promise<FolderTarget | null> {
  if (!hostFilesAvailable()) return browserSaveFolder(suggestedName);
  const answer = await call<unknown>('choose_save_folder', { suggested_name: suggestedName, title: translate('FILE_DIALOG_FOLDER') });
  if (answer === null) return null;
  const { token, name } = checkedToken(answer, 'choose_save_folder');
  return {
    name: name ?? suggestedName,
    async writeFile(relativePath, bytes) {
      // The first call makes the file; a file past one chunk is appended to in further calls.
      for (let start = 0; start === 0 || start < bytes.length; start += maxChunkBytes) {
        const data_base64 = encodeBase64(bytes.subarray(start, start + maxChunkBytes));
        await call('write_folder_file', { token, path: relativePath, data_base64, append: start > 0 });
      }
    },
    async finish() {
      const done = await call<{ path?: unknown } | null>('finish_save', { token });
      return typeof done?.path === 'string' ? done.path : suggestedName;
    },
    abort: () => quietly('abort_save', { token }),
  };
}

/** Shows the open dialog filtered for `kind`; resolves with the chosen file or null when cancelled. */
export async function chooseOpenFile(kind: FileKind): Promise<OpenSource | null> {
  if (!hostFilesAvailable()) return browserOpenFile(kind);
  const answer = await call<unknown>('choose_open_file', { kind, title: translate('FILE_DIALOG_OPEN') });
  if (answer === null) return null;
  const { token, name, size } = checkedToken(answer, 'choose_open_file');
  return hostOpenSource(token, name ?? '', size ?? 0);
}

function needHost(): void {
  if (!hostFilesAvailable()) throw new HostFileError('failed', 'failed: backups need the desktop program');
}

/** Starts writing the backup `name` (see the backups folder's name rule); rejects "invalid" on a bad name. */
export async function beginBackup(name: string): Promise<SaveTarget> {
  needHost();
  const { token } = checkedToken(await call<unknown>('begin_backup', { name }), 'begin_backup');
  return hostSaveTarget(token, name);
}

/** The files of the backups folder, newest first. */
export async function listBackups(): Promise<BackupEntry[]> {
  needHost();
  const answer = await call<unknown>('list_backups', {});
  if (!Array.isArray(answer)) throw new HostFileError('failed', `failed: list_backups answered ${JSON.stringify(answer)}`);
  return answer
    .filter((entry): entry is { name: string; size: number; modified_ms: number } => typeof entry?.name === 'string')
    .map((entry) => ({ name: entry.name, size: Number(entry.size) || 0, modifiedMs: Number(entry.modified_ms) || 0 }));
}

/** Opens the backup `name` for reading; rejects "not_found" when it is gone. */
export async function openBackup(name: string): Promise<OpenSource> {
  needHost();
  const { token, size } = checkedToken(await call<unknown>('open_backup', { name }), 'open_backup');
  return hostOpenSource(token, name, size ?? 0);
}

/** Deletes the backup `name`. */
export async function removeBackup(name: string): Promise<void> {
  needHost();
  await call('remove_backup', { name });
}
