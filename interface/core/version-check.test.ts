// The update check against a stand-in for the host's command channel (the native host cannot run in
// Node): the running version is "1.0.2", the published one whatever the case answers.
import { get } from 'svelte/store';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import type { CommandMessage } from './host';
import { setStateUpdateAvailable, stateUpdateAvailable } from './state';
import { compareVersions } from './version-check';

function installHost(published: () => Promise<unknown>): CommandMessage[] {
  const messages: CommandMessage[] = [];
  const answers: Record<string, () => Promise<unknown>> = {
    app_version: () => Promise.resolve('1.0.2'),
    get_wp_version: published,
  };
  vi.stubGlobal('webkit', {
    messageHandlers: {
      tarnwick: {
        postMessage(message: CommandMessage) {
          messages.push(message);
          return answers[message.command]?.() ?? Promise.reject(`unknown command: ${message.command}`);
        },
      },
    },
  });
  return messages;
}

beforeEach(() => {
  vi.spyOn(console, 'log').mockImplementation(() => {});
  vi.spyOn(console, 'warn').mockImplementation(() => {});
  vi.spyOn(console, 'error').mockImplementation(() => {});
});

afterEach(() => {
  vi.unstubAllGlobals();
  vi.restoreAllMocks();
});

describe('compareVersions', () => {
  it.each([
    ['the same version', () => Promise.resolve('1.0.2'), false],
    ['a newer one', () => Promise.resolve('1.0.3'), true],
    ['an older one', () => Promise.resolve('1.0.1'), true],
    ['the same with a trailing space', () => Promise.resolve('1.0.2 '), true],
  ])('%s published: update available is %s', async (_case, published, expected) => {
    setStateUpdateAvailable(!expected);
    const messages = installHost(published);
    await compareVersions();
    expect(get(stateUpdateAvailable)).toBe(expected);
    // The running version is asked for first, then the published one.
    expect(messages.map((message) => message.command)).toEqual(['app_version', 'get_wp_version']);
  });

  it.each([
    ['the host rejects "Version not found"', () => Promise.reject('Version not found')],
    ['the host answers a number', () => Promise.resolve(102)],
    ['the host answers null', () => Promise.resolve(null)],
  ])('leaves the notice as it is when %s', async (_case, published) => {
    installHost(published);
    for (const before of [false, true]) {
      setStateUpdateAvailable(before);
      await compareVersions();
      expect(get(stateUpdateAvailable)).toBe(before);
    }
    expect(console.warn).toHaveBeenCalledWith('Could not fetch version from WP endpoint', expect.any(Error));
    expect(console.error).toHaveBeenCalledWith('Failed to retrieve versions.');
  });

  it('leaves the notice as it is without a running version', async () => {
    vi.stubGlobal('webkit', undefined);
    setStateUpdateAvailable(false);
    await compareVersions();
    expect(get(stateUpdateAvailable)).toBe(false);
    expect(console.error).toHaveBeenCalledWith('Failed to retrieve versions.');
  });
});
