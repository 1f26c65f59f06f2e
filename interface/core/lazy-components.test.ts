// The lazily loaded component table: eager components at once, one shared load per name, a failed
// load logged and tried again, and idle-time preloading of every loader.
import type { Component } from 'svelte';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { lazyComponents } from './lazy-components';

const Eager = (() => {}) as unknown as Component;
const Later = (() => {}) as unknown as Component;

afterEach(() => vi.restoreAllMocks());

describe('lazyComponents', () => {
  it('gives eager components at once and loads the others once, sharing the load', async () => {
    const loader = vi.fn(async () => ({ default: Later }));
    const table = lazyComponents<'a' | 'b' | 'c'>('dialog', { a: Eager }, { b: loader });
    expect(table.loaded('a')).toBe(Eager);
    expect(table.loaded('b')).toBeUndefined();
    const [first, second] = await Promise.all([table.load('b'), table.load('b')]);
    expect(first).toBe(Later);
    expect(second).toBe(Later);
    expect(loader).toHaveBeenCalledTimes(1);
    expect(table.loaded('b')).toBe(Later);
    expect(await table.load('c')).toBeUndefined();
  });

  it('logs a failed load and tries again on the next call', async () => {
    const logged = vi.spyOn(console, 'error').mockImplementation(() => {});
    const loader = vi
      .fn<() => Promise<{ default: Component }>>()
      .mockRejectedValueOnce(new Error('no such chunk'))
      .mockResolvedValueOnce({ default: Later });
    const table = lazyComponents<'b'>('dialog', {}, { b: loader });
    expect(await table.load('b')).toBeUndefined();
    expect(String(logged.mock.calls[0]?.[0])).toContain('the dialog b could not be loaded');
    expect(await table.load('b')).toBe(Later);
  });

  it('preloads every loader in idle time, one after the other, only once', async () => {
    const loaders = { b: vi.fn(async () => ({ default: Later })), c: vi.fn(async () => ({ default: Eager })) };
    const table = lazyComponents<'b' | 'c'>('view', {}, loaders);
    table.preload();
    table.preload();
    await vi.waitFor(() => expect(table.loaded('c')).toBe(Eager));
    expect(loaders.b).toHaveBeenCalledTimes(1);
    expect(loaders.c).toHaveBeenCalledTimes(1);
  });
});
