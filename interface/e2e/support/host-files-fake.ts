// A fake of the native host's file commands for the Chromium suites: the real host (GTK dialogs, its
// file table) cannot run inside Chromium, so these handlers do the same work in Node on a temporary
// folder, with the dialogs' answers scripted by the test. Saves are written to a temporary file or folder
// beside the target and renamed at finish_save, as the host does.
import { randomBytes } from 'node:crypto';
import { closeSync, existsSync, fsyncSync, mkdirSync, openSync, readdirSync, readSync, renameSync, rmSync, statSync, writeSync } from 'node:fs';
import { basename, dirname, join } from 'node:path';
import type { CommandHandler } from './test-host-bridge.ts';

const maxChunkBytes = 8 * 1024 * 1024;
const backupNamePattern = /^[A-Za-z0-9._-]{1,120}\.tarnwick$/;

type Save = { kind: 'file'; temporary: string; target: string } | { kind: 'folder'; temporary: string; parent: string; name: string };
type Open = { path: string; size: number };

/** The handlers to pass to installTestHostBridge, and the test's controls over the dialogs. */
export interface HostFilesFake {
  handlers: Record<string, CommandHandler>;
  /** The next choose_save_file answers this path (null: the user cancels). */
  answerNextSave(path: string | null): void;
  /** The next choose_open_file answers this path (null: the user cancels). */
  answerNextOpen(path: string | null): void;
  /** The next choose_save_folder answers this parent folder (null: the user cancels). */
  answerNextFolder(parent: string | null): void;
  /** The folder holding the backups (`<dataDirectory>/backups`). */
  readonly backupsDirectory: string;
  /** Tokens still open (saves and opens not yet finished, aborted or closed). */
  openTokens(): number;
}

function fail(code: string, details: string): never {
  throw new Error(`${code}: ${details}`);
}

function mapped(error: unknown): never {
  const code = (error as NodeJS.ErrnoException).code;
  const message = error instanceof Error ? error.message : String(error);
  if (code === 'ENOSPC' || code === 'EDQUOT') fail('no_space', message);
  if (code === 'EACCES' || code === 'EPERM' || code === 'EROFS') fail('no_permission', message);
  if (code === 'ENOENT') fail('not_found', message);
  fail('failed', message);
}

function guarded<T>(work: () => T): T {
  try {
    return work();
  } catch (error) {
    if (error instanceof Error && /^(no_space|no_permission|not_found|invalid|failed): /.test(error.message)) throw error;
    mapped(error);
  }
}

function text(args: Record<string, unknown>, key: string): string {
  const value = args[key];
  if (typeof value !== 'string') fail('invalid', `"${key}" must be text`);
  return value;
}

function decoded(args: Record<string, unknown>): Buffer {
  const data = text(args, 'data_base64');
  if (!/^[A-Za-z0-9+/]*={0,2}$/.test(data) || data.length % 4 !== 0) fail('invalid', 'data_base64 is no base64');
  const bytes = Buffer.from(data, 'base64');
  if (bytes.length > maxChunkBytes) fail('invalid', 'more than 8 MiB in one chunk');
  return bytes;
}

/** Whether `path` is a relative "/"-separated path without "..", "." or empty segments, as the host asks. */
export function validRelativePath(path: string): boolean {
  if (path.length === 0 || path.length > 4096 || path.includes('\0') || path.includes('\\')) return false;
  return path.split('/').every((segment) => segment !== '' && segment !== '.' && segment !== '..');
}

function freeName(parent: string, name: string): string {
  if (!existsSync(join(parent, name))) return name;
  for (let number = 2; ; number += 1) {
    const candidate = `${name} (${number})`;
    if (!existsSync(join(parent, candidate))) return candidate;
  }
}

/** Makes the fake over `dataDirectory` (backups go to its "backups" folder). */
export function createHostFilesFake(dataDirectory: string): HostFilesFake {
  const backupsDirectory = join(dataDirectory, 'backups');
  const saves = new Map<string, Save>();
  const opens = new Map<string, Open>();
  let nextSave: string | null = null;
  let nextOpen: string | null = null;
  let nextFolder: string | null = null;

  const newToken = () => randomBytes(16).toString('hex');
  const temporaryBeside = (target: string) => join(dirname(target), `.${basename(target)}.${randomBytes(4).toString('hex')}.part`);
  const save = (args: Record<string, unknown>) => saves.get(text(args, 'token')) ?? fail('not_found', 'no such save token');
  const open = (args: Record<string, unknown>) => opens.get(text(args, 'token')) ?? fail('not_found', 'no such open token');
  const backupName = (args: Record<string, unknown>) => {
    const name = text(args, 'name');
    if (!backupNamePattern.test(name)) fail('invalid', `"${name}" is no backup name`);
    return name;
  };
  const startFileSave = (target: string) => {
    const temporary = temporaryBeside(target);
    guarded(() => closeSync(openSync(temporary, 'w')));
    const token = newToken();
    saves.set(token, { kind: 'file', temporary, target });
    return token;
  };
  const startOpen = (path: string) => {
    const size = guarded(() => statSync(path).size);
    const token = newToken();
    opens.set(token, { path, size });
    return { token, size };
  };

  const handlers: Record<string, CommandHandler> = {
    choose_save_file: () => {
      const target = nextSave;
      nextSave = null;
      return target === null ? null : { token: startFileSave(target), name: basename(target) };
    },
    choose_save_folder: (args) => {
      const name = text(args, 'suggested_name');
      const parent = nextFolder;
      nextFolder = null;
      if (parent === null) return null;
      const temporary = temporaryBeside(join(parent, name));
      guarded(() => mkdirSync(temporary));
      const token = newToken();
      saves.set(token, { kind: 'folder', temporary, parent, name });
      return { token, name };
    },
    choose_open_file: () => {
      const path = nextOpen;
      nextOpen = null;
      if (path === null) return null;
      return { ...startOpen(path), name: basename(path) };
    },
    write_chunk: (args) => {
      const entry = save(args);
      if (entry.kind !== 'file') fail('invalid', 'write_chunk needs a file save');
      const bytes = decoded(args);
      guarded(() => {
        const handle = openSync(entry.temporary, 'a');
        try {
          writeSync(handle, bytes);
        } finally {
          closeSync(handle);
        }
      });
      return null;
    },
    write_folder_file: (args) => {
      const entry = save(args);
      if (entry.kind !== 'folder') fail('invalid', 'write_folder_file needs a folder save');
      const path = text(args, 'path');
      if (!validRelativePath(path)) fail('invalid', `"${path}" is no relative path`);
      const bytes = decoded(args);
      const target = join(entry.temporary, ...path.split('/'));
      guarded(() => {
        mkdirSync(dirname(target), { recursive: true });
        const handle = openSync(target, args.append === true ? 'a' : 'w');
        try {
          writeSync(handle, bytes);
          fsyncSync(handle);
        } finally {
          closeSync(handle);
        }
      });
      return null;
    },
    finish_save: (args) => {
      const token = text(args, 'token');
      const entry = save(args);
      saves.delete(token);
      const path = entry.kind === 'file' ? entry.target : join(entry.parent, freeName(entry.parent, entry.name));
      guarded(() => renameSync(entry.temporary, path));
      return { path };
    },
    abort_save: (args) => {
      const token = text(args, 'token');
      const entry = saves.get(token);
      saves.delete(token);
      if (entry) rmSync(entry.temporary, { recursive: true, force: true });
      return null;
    },
    read_chunk: (args) => {
      const entry = open(args);
      const offset = Number(args.offset);
      const length = Number(args.length);
      if (!Number.isSafeInteger(offset) || offset < 0 || !Number.isSafeInteger(length) || length < 0 || length > maxChunkBytes) {
        fail('invalid', 'offset and length must be whole numbers, length at most 8 MiB');
      }
      const buffer = Buffer.alloc(Math.max(0, Math.min(length, entry.size - offset)));
      guarded(() => {
        const handle = openSync(entry.path, 'r');
        try {
          readSync(handle, buffer, 0, buffer.length, offset);
        } finally {
          closeSync(handle);
        }
      });
      return buffer.toString('base64');
    },
    close_open: (args) => {
      opens.delete(text(args, 'token'));
      return null;
    },
    begin_backup: (args) => {
      const name = backupName(args);
      guarded(() => mkdirSync(backupsDirectory, { recursive: true }));
      return { token: startFileSave(join(backupsDirectory, name)) };
    },
    list_backups: () => {
      if (!existsSync(backupsDirectory)) return [];
      return readdirSync(backupsDirectory)
        .filter((name) => backupNamePattern.test(name))
        .map((name) => {
          const stats = statSync(join(backupsDirectory, name));
          return { name, size: stats.size, modified_ms: Math.floor(stats.mtimeMs) };
        })
        .sort((a, b) => b.modified_ms - a.modified_ms || b.name.localeCompare(a.name));
    },
    open_backup: (args) => startOpen(join(backupsDirectory, backupName(args))),
    remove_backup: (args) => {
      const name = backupName(args);
      guarded(() => rmSync(join(backupsDirectory, name)));
      return null;
    },
  };

  return {
    handlers,
    answerNextSave: (path) => (nextSave = path),
    answerNextOpen: (path) => (nextOpen = path),
    answerNextFolder: (parent) => (nextFolder = parent),
    backupsDirectory,
    openTokens: () => saves.size + opens.size,
  };
}
