// The host channel against a fake bridge: the native host cannot run inside Node, so each test installs
// a stand-in for window.webkit.messageHandlers.tarnwick that records messages and answers as told.
import { afterEach, describe, expect, it, vi } from 'vitest';
import {
  getHostInfo,
  getHostVersion,
  getVersion,
  invoke,
  open,
  resetHostInfoForTests,
  type CommandMessage,
} from './host';

type Answer = (message: CommandMessage) => unknown;

function installFakeBridge(answer: Answer): CommandMessage[] {
  const messages: CommandMessage[] = [];
  (globalThis as Record<string, unknown>).webkit = {
    messageHandlers: {
      tarnwick: {
        postMessage(message: CommandMessage) {
          messages.push(message);
          return answer(message);
        },
      },
    },
  };
  return messages;
}

afterEach(() => {
  resetHostInfoForTests();
  delete (globalThis as Record<string, unknown>).webkit;
  vi.restoreAllMocks();
});

describe('invoke', () => {
  it('posts the command name and arguments and resolves with the host value', async () => {
    const messages = installFakeBridge(() => Promise.resolve({ answer: [1, 'two'] }));
    await expect(invoke('some_command', { a: 1, nested: { b: true } })).resolves.toEqual({ answer: [1, 'two'] });
    await invoke('no_args');
    expect(messages).toEqual([
      { command: 'some_command', args: { a: 1, nested: { b: true } } },
      { command: 'no_args', args: {} },
    ]);
  });

  it.each([
    ['a text', 'Version not found', 'Version not found'],
    ['an Error', new Error('link refused'), 'link refused'],
    ['an object with a message', { message: 'unknown command' }, 'unknown command'],
    ['an object without a message', { code: 7 }, '{"code":7}'],
    ['a number', 42, '42'],
    ['nothing', undefined, 'host command "cmd" failed without a reason'],
  ])('turns a rejection with %s into an Error with the host text', async (_kind, reason, message) => {
    installFakeBridge(() => Promise.reject(reason));
    const error = await invoke('cmd').catch((e: unknown) => e);
    expect(error).toBeInstanceOf(Error);
    expect((error as Error).message).toBe(message);
    expect((error as Error).cause).toBe(reason);
  });

  it('rejects when postMessage throws at once, as for arguments that cannot be cloned', async () => {
    installFakeBridge(() => {
      throw new DOMException('could not be cloned', 'DataCloneError');
    });
    await expect(invoke('cmd', { f: () => 1 })).rejects.toThrow('could not be cloned');
  });

  it('rejects with a clear error when the page runs without the host', async () => {
    await expect(invoke('app_version')).rejects.toThrow(/no host bridge.*messageHandlers\.tarnwick.*app_version/);
  });

  it('stops waiting when the signal aborts, before or during the call', async () => {
    installFakeBridge(() => new Promise(() => {}));
    const controller = new AbortController();
    const pending = invoke('get_wp_version', {}, { signal: controller.signal });
    controller.abort(new Error('gave up'));
    await expect(pending).rejects.toThrow('gave up');
    await expect(invoke('get_wp_version', {}, { signal: controller.signal })).rejects.toThrow('gave up');
  });
});

describe('versions', () => {
  it('getVersion sends app_version and resolves with the text', async () => {
    const messages = installFakeBridge(() => Promise.resolve('1.0.2'));
    await expect(getVersion()).resolves.toBe('1.0.2');
    expect(messages).toEqual([{ command: 'app_version', args: {} }]);
  });

  it('getVersion rejects an answer that is not text', async () => {
    installFakeBridge(() => Promise.resolve(102));
    await expect(getVersion()).rejects.toThrow(/instead of a version text/);
  });

  it.each([
    ['the host rejects', () => installFakeBridge(() => Promise.reject('unknown command'))],
    ['the answer is not text', () => installFakeBridge(() => Promise.resolve(null))],
    ['there is no host', () => {}],
  ])('getHostVersion resolves with null when %s', async (_case, setUp) => {
    vi.spyOn(console, 'warn').mockImplementation(() => {});
    setUp();
    await expect(getHostVersion()).resolves.toBeNull();
  });
});

describe('host information', () => {
  it('is asked once and shared', async () => {
    const messages = installFakeBridge(() =>
      Promise.resolve({ data_directory: '/home/ann/.local/share/tarnwick', sync_service_url: 'http://127.0.0.1:8787' }),
    );
    const [first, second] = await Promise.all([getHostInfo(), getHostInfo()]);
    expect(first).toEqual({ dataDirectory: '/home/ann/.local/share/tarnwick', syncServiceUrl: 'http://127.0.0.1:8787' });
    expect(second).toBe(first);
    expect(messages).toEqual([{ command: 'host_info', args: {} }]);
  });

  it.each([
    ['an older host rejects the command', () => installFakeBridge(() => Promise.reject('unknown command'))],
    ['the answer has no data directory', () => installFakeBridge(() => Promise.resolve({ sync_service_url: null }))],
    ['there is no host', () => {}],
  ])('resolves with null when %s', async (_case, setUp) => {
    vi.spyOn(console, 'warn').mockImplementation(() => {});
    setUp();
    await expect(getHostInfo()).resolves.toBeNull();
  });
});

describe('open', () => {
  it('sends open_link with the path, and with the program only when one is named', async () => {
    const messages = installFakeBridge(() => Promise.resolve(null));
    await expect(open('https://example.com/a', 'firefox')).resolves.toBeUndefined();
    await open('mailto:someone@example.com');
    expect(messages).toEqual([
      { command: 'open_link', args: { path: 'https://example.com/a', with: 'firefox' } },
      { command: 'open_link', args: { path: 'mailto:someone@example.com' } },
    ]);
    expect('with' in messages[1]!.args).toBe(false);
  });

  it('lets a refused link reach the caller', async () => {
    installFakeBridge(() => Promise.reject('link not allowed: mailto:'));
    await expect(open('mailto:')).rejects.toThrow('link not allowed: mailto:');
  });
});
