// The ordering state of a list view under fake timers: the quiet period, the progress flag, equal
// results, results that arrive while an ordering runs, and failures of the ordering function.
import { get, writable } from 'svelte/store';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { createOrderedList, listQuietMs, trashQuietMs } from './ordered-list.ts';
import { sameResult } from './same-result.ts';

type Result = { id: string; sibling_of: string }[];
const result = (...ids: string[]): Result => ids.map((id, i) => ({ id, sibling_of: i === 0 ? '' : ids[i - 1]! }));

function setup(options: { quietMs?: number; firstAtOnce?: boolean; order?: (result: Result) => string | Promise<string> } = {}) {
  const progress = writable(false);
  const order = vi.fn(options.order ?? ((r: Result) => r.map((item) => item.id).join(' ')));
  const list = createOrderedList<Result, string>({
    order,
    isProgressing: progress,
    initial: 'nothing yet',
    quietMs: options.quietMs,
    firstAtOnce: options.firstAtOnce,
  });
  return { progress, order, list };
}

beforeEach(() => {
  vi.useFakeTimers();
});
afterEach(() => {
  vi.useRealTimers();
  vi.restoreAllMocks();
});

describe('createOrderedList', () => {
  it.each([
    ['lists', undefined, listQuietMs, 100],
    ['the recycle bin', trashQuietMs, trashQuietMs, 10],
  ])('orders the first result of %s after the quiet period and not before', (_name, quietMs, period, expected) => {
    expect(period).toBe(expected);
    const { list, order } = setup({ quietMs });
    list.update(result('A', 'B'));
    vi.advanceTimersByTime(period - 1);
    expect(order).not.toHaveBeenCalled();
    expect(get(list)).toBe('nothing yet');
    vi.advanceTimersByTime(1);
    expect(order).toHaveBeenCalledTimes(1);
    expect(get(list)).toBe('A B');
  });

  it('orders the first result at once where asked, after the flag clears, and later ones after the quiet period', () => {
    const { list, order, progress } = setup({ firstAtOnce: true });
    progress.set(true);
    list.update(result('A'));
    expect(order).not.toHaveBeenCalled();
    progress.set(false);
    expect(get(list)).toBe('A');
    list.update(result('A', 'B'));
    vi.advanceTimersByTime(listQuietMs - 1);
    expect(get(list)).toBe('A');
    vi.advanceTimersByTime(1);
    expect(get(list)).toBe('A B');
    expect(order).toHaveBeenCalledTimes(2);
  });

  it('orders a burst of results once, with the latest, without restarting the period', () => {
    const { list, order } = setup();
    list.update(result('A'));
    vi.advanceTimersByTime(60);
    list.update(result('A', 'B'));
    vi.advanceTimersByTime(39);
    list.update(result('A', 'B', 'C'));
    expect(list.latest).toEqual(result('A', 'B', 'C'));
    vi.advanceTimersByTime(1);
    expect(order.mock.calls).toEqual([[result('A', 'B', 'C')]]);
    vi.advanceTimersByTime(1000);
    expect(order).toHaveBeenCalledTimes(1);
  });

  it('skips a result equal to the one ordered last, field by field, even as new objects', () => {
    const { list, order } = setup();
    list.update(result('A', 'B'));
    vi.advanceTimersByTime(100);
    list.update(result('A', 'B'));
    vi.advanceTimersByTime(1000);
    expect(order).toHaveBeenCalledTimes(1);
    list.update(result('B', 'A'));
    vi.advanceTimersByTime(100);
    expect(order).toHaveBeenCalledTimes(2);
    expect(list.isPending).toBe(false);
  });

  it('orders nothing while the progress flag is set and the latest result once it clears', () => {
    const { list, order, progress } = setup();
    progress.set(true);
    list.update(result('A'));
    list.update(result('A', 'B'));
    vi.advanceTimersByTime(5000);
    expect(order).not.toHaveBeenCalled();
    progress.set(false);
    vi.advanceTimersByTime(99);
    expect(order).not.toHaveBeenCalled();
    vi.advanceTimersByTime(1);
    expect(order.mock.calls).toEqual([[result('A', 'B')]]);
  });

  it('waits for the flag when it is set during the quiet period', () => {
    const { list, order, progress } = setup();
    list.update(result('A'));
    vi.advanceTimersByTime(50);
    progress.set(true);
    list.update(result('A', 'B'));
    vi.advanceTimersByTime(500);
    expect(order).not.toHaveBeenCalled();
    progress.set(false);
    vi.advanceTimersByTime(100);
    expect(order.mock.calls).toEqual([[result('A', 'B')]]);
  });

  it('does nothing when the flag clears and the latest result is the one ordered last', () => {
    const { list, order, progress } = setup();
    list.update(result('A'));
    vi.advanceTimersByTime(100);
    progress.set(true);
    list.update(result('A', 'B'));
    list.update(result('A'));
    progress.set(false);
    vi.advanceTimersByTime(1000);
    expect(order).toHaveBeenCalledTimes(1);
  });

  it('orders a result that arrived while an asynchronous ordering ran, right after it', async () => {
    let finish: (value: string) => void = () => {};
    const { list, order } = setup({
      order: (r) => (r.length === 1 ? new Promise<string>((resolve) => (finish = resolve)) : r.map((item) => item.id).join(' ')),
    });
    list.update(result('A'));
    vi.advanceTimersByTime(100);
    list.update(result('A', 'B'));
    vi.advanceTimersByTime(1000);
    expect(order).toHaveBeenCalledTimes(1);
    finish('A');
    await vi.advanceTimersByTimeAsync(0);
    expect(get(list)).toBe('A');
    await vi.advanceTimersByTimeAsync(100);
    expect(order).toHaveBeenCalledTimes(2);
    expect(get(list)).toBe('A B');
  });

  it('logs a failing ordering, keeps what is shown and does not retry the same result', () => {
    const error = vi.spyOn(console, 'error').mockImplementation(() => {});
    const { list, order } = setup({
      order: (r) => {
        if (r.length === 2) throw new Error('broken');
        return r.map((item) => item.id).join(' ');
      },
    });
    list.update(result('A'));
    vi.advanceTimersByTime(100);
    list.update(result('A', 'B'));
    vi.advanceTimersByTime(100);
    list.update(result('A', 'B'));
    vi.advanceTimersByTime(1000);
    expect(order).toHaveBeenCalledTimes(2);
    expect(get(list)).toBe('A');
    expect(error).toHaveBeenCalledTimes(1);
  });

  it('stops ordering and drops the flag subscription when destroyed', () => {
    const { list, order, progress } = setup();
    list.update(result('A'));
    list.destroy();
    vi.advanceTimersByTime(1000);
    list.update(result('B'));
    progress.set(true);
    progress.set(false);
    vi.advanceTimersByTime(1000);
    expect(order).not.toHaveBeenCalled();
    expect(vi.getTimerCount()).toBe(0);
  });
});

describe('sameResult', () => {
  const record = { id: 'a', sibling_of: '', settings: { bold: false, color: 'none' }, files: [] as unknown[] };
  it.each([
    ['a copy with fields in another order', { files: [], settings: { color: 'none', bold: false }, sibling_of: '', id: 'a' }, true],
    ['a changed nested member', { ...record, settings: { bold: true, color: 'none' } }, false],
    ['a number where a text was', { ...record, sibling_of: 0 }, false],
    ['a field more', { ...record, showChildren: true }, false],
    ['a missing field against one holding undefined', { id: 'a', sibling_of: '', settings: record.settings, files: [], x: undefined }, false],
  ])('tells %s', (_name, other, same) => {
    expect(sameResult([record], [other])).toBe(same);
  });

  it('compares lists in order and raw bytes by content', () => {
    expect(sameResult([1, 2], [2, 1])).toBe(false);
    expect(sameResult({ img: new Uint8Array([1, 2]).buffer }, { img: new Uint8Array([1, 2]).buffer })).toBe(true);
    expect(sameResult({ img: new Uint8Array([1, 2]).buffer }, { img: new Uint8Array([1, 3]).buffer })).toBe(false);
  });
});
