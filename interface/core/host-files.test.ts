// The page's file API over a fake bridge: the native host cannot run inside Node, so each test installs a
// stand-in for window.webkit.messageHandlers.tarnwick that keeps saved and opened files in memory.
import { afterEach, describe, expect, it } from 'vitest';
import {
  beginBackup,
  chooseOpenFile,
  chooseSaveFile,
  chooseSaveFolder,
  decodeBase64,
  encodeBase64,
  hostFilesAvailable,
  HostFileError,
  listBackups,
  maxChunkBytes,
  openBackup,
  toHostFileError,
} from './host-files';

interface Message {
  command: string;
  args: Record<string, unknown>;
}

type Handler = (args: Record<string, unknown>) => unknown;

function installFakeBridge(handlers: Record<string, Handler>): Message[] {
  const messages: Message[] = [];
  (globalThis as Record<string, unknown>).webkit = {
    messageHandlers: {
      tarnwick: {
        async postMessage(message: Message) {
          messages.push(message);
          const handler = handlers[message.command];
          if (!handler) throw new Error(`unknown command: ${message.command}`);
          return handler(message.args);
        },
      },
    },
  };
  return messages;
}

afterEach(() => {
  delete (globalThis as Record<string, unknown>).webkit;
});

describe('host file errors', () => {
  it.each([
    ['no_space: /media/stick: No space left on device', 'no_space'],
    ['no_permission: /root/x.tarnwick: Permission denied', 'no_permission'],
    ['not_found: no such token', 'not_found'],
    ['invalid: "../x" is no relative path', 'invalid'],
    ['failed: rename: Input/output error', 'failed'],
    ['unknown command: choose_save_file', 'failed'],
    ['no_spaces: not one of ours', 'failed'],
  ])('"%s" gives the code %s and keeps the text', (text, code) => {
    const error = toHostFileError(new Error(text));
    expect(error).toBeInstanceOf(HostFileError);
    expect(error.code).toBe(code);
    expect(error.message).toBe(text);
  });
});

describe('saving through the host', () => {
  it('splits large writes into chunks of at most 8 MiB and answers the finished path', { timeout: 60_000 }, async () => {
    const written: Uint8Array[] = [];
    const messages = installFakeBridge({
      choose_save_file: () => ({ token: 't1', name: 'Plants.tarnwick' }),
      write_chunk: (args) => void written.push(decodeBase64(String(args.data_base64))),
      finish_save: () => ({ path: '/home/ann/Plants.tarnwick' }),
    });
    const target = await chooseSaveFile('Plants.tarnwick', 'archive');
    expect(target?.name).toBe('Plants.tarnwick');
    const bytes = new Uint8Array(maxChunkBytes * 2 + 5).fill(7);
    bytes.set([1, 2, 3, 4, 5], maxChunkBytes * 2);
    await target!.write(bytes);
    await target!.write(new Uint8Array(0));
    expect(written.map((part) => part.length)).toEqual([maxChunkBytes, maxChunkBytes, 5]);
    expect(written[2]).toEqual(bytes.subarray(maxChunkBytes * 2));
    await expect(target!.finish()).resolves.toBe('/home/ann/Plants.tarnwick');
    expect(messages[0]).toMatchObject({ command: 'choose_save_file', args: { suggested_name: 'Plants.tarnwick', kind: 'archive' } });
    expect(typeof messages[0]!.args.title).toBe('string');
    expect(messages.every((message) => message.command === 'choose_save_file' || message.args.token === 't1')).toBe(true);
  });

  it('gives null for a cancelled dialog and a HostFileError for a failed write', async () => {
    installFakeBridge({
      choose_save_file: () => null,
      choose_save_folder: () => ({ token: 'f1', name: 'Plants' }),
      write_folder_file: () => {
        throw new Error('no_space: No space left on device');
      },
      abort_save: () => {
        throw new Error('not_found: gone already');
      },
    });
    await expect(chooseSaveFile('a.html', 'html')).resolves.toBeNull();
    const folder = await chooseSaveFolder('Plants');
    const failure = await folder!.writeFile('Plants.md', new Uint8Array([35])).catch((error: unknown) => error);
    expect(failure).toBeInstanceOf(HostFileError);
    expect((failure as HostFileError).code).toBe('no_space');
    await expect(folder!.abort()).resolves.toBeUndefined();
  });
});

describe('saving a folder through the host', () => {
  it('writes a file past one chunk in appended parts and an empty file in one call', { timeout: 60_000 }, async () => {
    const calls: [unknown, unknown, number][] = [];
    installFakeBridge({
      choose_save_folder: () => ({ token: 'f1', name: 'Plants' }),
      write_folder_file: (args) => void calls.push([args.path, args.append, decodeBase64(String(args.data_base64)).length]),
    });
    const folder = await chooseSaveFolder('Plants');
    await folder!.writeFile('media/big.png', new Uint8Array(maxChunkBytes + 1));
    await folder!.writeFile('Empty.md', new Uint8Array(0));
    expect(calls).toEqual([
      ['media/big.png', false, maxChunkBytes],
      ['media/big.png', true, 1],
      ['Empty.md', false, 0],
    ]);
  });
});

describe('opening through the host', () => {
  it('reads across chunk boundaries and stops at the end of the file', { timeout: 60_000 }, async () => {
    const file = new Uint8Array(maxChunkBytes + 10).fill(9);
    file.set([1, 2, 3], file.length - 3);
    const messages = installFakeBridge({
      choose_open_file: () => ({ token: 'o1', name: 'Plants.tarnwick', size: file.length }),
      read_chunk: (args) => {
        const offset = Number(args.offset);
        return encodeBase64(file.subarray(offset, offset + Number(args.length)));
      },
      close_open: () => null,
    });
    const source = await chooseOpenFile('archive');
    expect(source).toMatchObject({ name: 'Plants.tarnwick', size: file.length });
    // Compared as text: a deep comparison of 8 MiB element by element takes a minute.
    expect(encodeBase64(await source!.read(0, file.length + 100))).toBe(encodeBase64(file));
    await expect(source!.read(file.length - 3, 3)).resolves.toEqual(file.subarray(file.length - 3));
    await source!.close();
    const reads = messages.filter((message) => message.command === 'read_chunk').map((message) => message.args.length);
    expect(reads).toEqual([maxChunkBytes, 110, 3]);
  });

  it('rejects a malformed answer instead of reading garbage', async () => {
    installFakeBridge({ open_backup: () => ({ token: 'b', size: 3 }), read_chunk: () => '%%%not base64' });
    const backup = await openBackup('a.tarnwick');
    await expect(backup.read(0, 3)).rejects.toMatchObject({ code: 'failed' });
  });
});

describe('backups', () => {
  it('lists the host answer with camel-case fields', async () => {
    installFakeBridge({
      list_backups: () => [
        { name: 'b.tarnwick', size: 20, modified_ms: 2000 },
        { name: 'a.tarnwick', size: 10, modified_ms: 1000 },
      ],
    });
    await expect(listBackups()).resolves.toEqual([
      { name: 'b.tarnwick', size: 20, modifiedMs: 2000 },
      { name: 'a.tarnwick', size: 10, modifiedMs: 1000 },
    ]);
  });

  it('need the host: without it they reject with "failed"', async () => {
    expect(hostFilesAvailable()).toBe(false);
    await expect(beginBackup('x.tarnwick')).rejects.toMatchObject({ code: 'failed' });
    await expect(listBackups()).rejects.toBeInstanceOf(HostFileError);
  });
});
