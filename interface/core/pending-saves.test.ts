// The pending-save registry with delayed writes on the real schema (fake-indexeddb): a flush writes
// every waiting save once and at once, waits for writes under way, reports failures, and is safe to
// call when nothing waits and while another flush runs.
import { afterEach, describe, expect, it, vi } from 'vitest';
import * as store from '../store';
import { useFreshDatabase } from '../store/testing/fresh-database';
import { contentDataRecord } from '../store/testing/records';
import { createDelayedWrite } from './delayed-write';
import { delayedWriterCount, flushPendingSaves, registerDelayedWriter, trackWrite } from './pending-saves';

useFreshDatabase();

afterEach(() => vi.restoreAllMocks());

/** A promise settled from outside, standing for a write the database has not committed yet. */
function deferred() {
  let resolve!: (value?: unknown) => void;
  let reject!: (reason: unknown) => void;
  const promise = new Promise((res, rej) => ((resolve = res), (reject = rej)));
  return { promise, resolve, reject };
}

describe('flushPendingSaves', () => {
  it('writes the waiting saves of several editors once, at once, and leaves nothing waiting', async () => {
    store.setStateMyId('this-run');
    const editors = [
      { id: 'text', quietMs: 2000, state: '<p>typed sentence</p>' },
      { id: 'code', quietMs: 2000, state: 'const typed = 1;' },
      { id: 'sketch', quietMs: 1000, state: { strokes: [[1, 2]] } },
    ];
    for (const { id } of editors) await store.addContent_data(contentDataRecord(id, { content_id: id, data: '' }));
    const update = vi.spyOn(store.getDatabase().contents_data, 'update');
    const saves = editors.map(({ id, quietMs, state }) =>
      createDelayedWrite({ label: `payload ${id}`, quietMs, write: () => store.modifyContent_data_timestamp(id, state) }),
    );
    for (const save of saves) {
      save.schedule();
      save.schedule();
    }
    expect(delayedWriterCount()).toBe(3);

    await expect(flushPendingSaves()).resolves.toEqual({ written: 3, failed: 0, errors: [] });
    for (const { id, state } of editors) {
      const stored = await store.getDatabase().contents_data.get(id);
      expect(stored?.data).toEqual(state);
      expect(stored?.my_id).toBe('this-run');
    }
    expect(update).toHaveBeenCalledTimes(3);
    expect(saves.some((save) => save.isWaiting)).toBe(false);
    expect(delayedWriterCount()).toBe(0);
    await expect(flushPendingSaves()).resolves.toEqual({ written: 0, failed: 0, errors: [] });
  });

  it('resolves at once with nothing pending', async () => {
    expect(delayedWriterCount()).toBe(0);
    await expect(flushPendingSaves()).resolves.toEqual({ written: 0, failed: 0, errors: [] });
  });

  it('lets a flush during a flush wait for the same write, not repeat it, and take a later one', async () => {
    const first = deferred();
    const writeFirst = vi.fn(() => first.promise);
    const writeLater = vi.fn(() => Promise.resolve());
    const saveFirst = createDelayedWrite({ label: 'first', quietMs: 60_000, write: writeFirst });
    const saveLater = createDelayedWrite({ label: 'later', quietMs: 60_000, write: writeLater });
    saveFirst.schedule();

    let outerDone = false;
    const outer = flushPendingSaves().then((report) => ((outerDone = true), report));
    expect(writeFirst).toHaveBeenCalledTimes(1);
    saveLater.schedule();
    const inner = flushPendingSaves();
    expect(writeLater).toHaveBeenCalledTimes(1);
    await Promise.resolve();
    expect(outerDone).toBe(false);

    first.resolve();
    await expect(outer).resolves.toEqual({ written: 1, failed: 0, errors: [] });
    await expect(inner).resolves.toEqual({ written: 2, failed: 0, errors: [] });
    expect(writeFirst).toHaveBeenCalledTimes(1);
  });

  it('reports and logs a failed write instead of swallowing it, and still writes the others', async () => {
    const errors = vi.spyOn(console, 'error').mockImplementation(() => {});
    const full = new DOMException('the disk is full', 'QuotaExceededError');
    createDelayedWrite({ label: 'payload full', quietMs: 60_000, write: () => Promise.reject(full) }).schedule();
    createDelayedWrite({
      label: 'payload unreadable',
      quietMs: 60_000,
      write: () => {
        throw new Error('editor gone');
      },
    }).schedule();
    createDelayedWrite({ label: 'payload fine', quietMs: 60_000, write: () => Promise.resolve(1) }).schedule();
    const unregister = registerDelayedWriter({
      label: 'broken writer',
      flush: () => {
        throw new Error('cannot start');
      },
    });

    const report = await flushPendingSaves();
    unregister();
    expect(report.written).toBe(1);
    expect(report.failed).toBe(3);
    expect(report.errors).toEqual(
      expect.arrayContaining([
        'payload full: QuotaExceededError: the disk is full',
        'payload unreadable: editor gone',
        'broken writer: cannot start',
      ]),
    );
    expect(errors).toHaveBeenCalledWith('---- a pending save failed:', 'payload full: QuotaExceededError: the disk is full', full);
    expect(delayedWriterCount()).toBe(0);
  });

  it('waits for a tracked write issued without being awaited', async () => {
    const write = deferred();
    trackWrite('notes sibling_of write-back', write.promise);
    let done = false;
    const flushed = flushPendingSaves().then((report) => ((done = true), report));
    await Promise.resolve();
    expect(done).toBe(false);
    write.resolve();
    await expect(flushed).resolves.toEqual({ written: 1, failed: 0, errors: [] });
  });
});
