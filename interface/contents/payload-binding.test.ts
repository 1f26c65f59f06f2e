// The saving and live-update convention on the real schema (fake-indexeddb): what reaches an open
// editor, when it saves, and that a save still happens after the editor is gone.
import { describe, expect, it, vi } from 'vitest';
import * as store from '../store';
import { useFreshDatabase } from '../store/testing/fresh-database';
import { contentDataRecord } from '../store/testing/records';
import { delayedWriterCount, flushPendingSaves } from '../core/pending-saves';
import { bindPayload, type PayloadBinding } from './payload-binding';
import { prefetchPayloads } from './payload-prefetch';

useFreshDatabase();

const myId = 'this-run';
const quietMs = 60;
const pause = (ms: number) => new Promise((resolve) => setTimeout(resolve, ms));

/** A bound editor whose state is a text; the clock is set by the test. */
async function openEditor(initial: unknown = '<p>start</p>') {
  store.setStateMyId(myId);
  await store.addContent_data(contentDataRecord('payload', { content_id: 'item', data: initial, timestamp: 100, my_id: 'earlier' }));
  const editor = { text: '', built: vi.fn(), applied: [] as unknown[], clock: 1000 };
  const binding: PayloadBinding = bindPayload(
    { contentId: 'item', payloadType: '', quietMs, now: () => editor.clock },
    {
      build(record) {
        editor.text = String(record.data);
        editor.built(record.id);
      },
      apply(record) {
        editor.text = String(record.data);
        editor.applied.push(record.data);
      },
      read: () => editor.text,
    },
  );
  await vi.waitFor(() => expect(editor.built).toHaveBeenCalledWith('payload'));
  return { editor, binding };
}

const write = (fields: Record<string, unknown>) => store.getDatabase().contents_data.update('payload', fields);
const stored = () => store.getContentData('item', '');

describe('bindPayload', () => {
  it('builds once from the first record and ignores its own echo', async () => {
    const { editor, binding } = await openEditor();
    expect(binding.payloadId).toBe('payload');
    expect(editor.text).toBe('<p>start</p>');
    editor.text = '<p>mine</p>';
    binding.changed();
    await vi.waitFor(async () => expect((await stored()).data).toBe('<p>mine</p>'));
    expect((await stored()).my_id).toBe(myId);
    // Its own write comes back through the query, and a later write with this run's id too: neither reaches it.
    await write({ data: '<p>echo</p>', my_id: myId, timestamp: Date.now() + 10_000 });
    await pause(50);
    expect(editor.applied).toEqual([]);
    expect(editor.built).toHaveBeenCalledTimes(1);
    binding.close();
  });

  it('applies a foreign write newer than the last local change, not an older one', async () => {
    const { editor, binding } = await openEditor();
    editor.clock = 5000;
    binding.noteChangeTime();
    await write({ data: '<p>older</p>', my_id: 'other device', timestamp: 4000 });
    await pause(50);
    expect(editor.applied).toEqual([]);
    await write({ data: '<p>newer</p>', my_id: 'other device', timestamp: 6000 });
    await vi.waitFor(() => expect(editor.applied).toEqual(['<p>newer</p>']));
    expect(editor.text).toBe('<p>newer</p>');
    binding.close();
  });

  it('keeps a local edit made after a foreign write', async () => {
    const { editor, binding } = await openEditor();
    await write({ data: '<p>theirs</p>', my_id: 'other device', timestamp: 2000 });
    await vi.waitFor(() => expect(editor.applied).toEqual(['<p>theirs</p>']));
    editor.clock = 3000;
    editor.text = '<p>theirs and mine</p>';
    binding.changed();
    // Another device's write from before the local edit arrives late: it must not undo the edit.
    await write({ data: '<p>stale</p>', my_id: 'other device', timestamp: 2500 });
    await vi.waitFor(async () => expect((await stored()).data).toBe('<p>theirs and mine</p>'));
    expect(editor.applied).toEqual(['<p>theirs</p>']);
    binding.close();
  });

  it('saves once per quiet period, however many changes it holds', async () => {
    const { editor, binding } = await openEditor();
    const update = vi.spyOn(store.getDatabase().contents_data, 'update');
    for (let i = 1; i <= 5; i++) {
      editor.text = `<p>${i}</p>`;
      binding.changed();
      await pause(quietMs / 4);
    }
    expect(update).not.toHaveBeenCalled();
    await vi.waitFor(async () => expect((await stored()).data).toBe('<p>5</p>'));
    await pause(quietMs * 2);
    expect(update).toHaveBeenCalledTimes(1);
    binding.close();
  });

  it('still saves a pending change after close, and follows nothing more', async () => {
    const { editor, binding } = await openEditor();
    editor.text = '<p>last words</p>';
    binding.changed();
    binding.close();
    await vi.waitFor(async () => expect((await stored()).data).toBe('<p>last words</p>'));
    await write({ data: '<p>later</p>', my_id: 'other device', timestamp: Date.now() + 10_000 });
    await pause(50);
    expect(editor.applied).toEqual([]);
  });

  it('is registered while a save waits, so a flush of the registry writes it at once', async () => {
    const { editor, binding } = await openEditor();
    expect(delayedWriterCount()).toBe(0);
    editor.text = '<p>typed before the window closed</p>';
    binding.changed();
    binding.close();
    expect(delayedWriterCount()).toBe(1);
    await expect(flushPendingSaves()).resolves.toEqual({ written: 1, failed: 0, errors: [] });
    expect((await stored()).data).toBe('<p>typed before the window closed</p>');
    expect(delayedWriterCount()).toBe(0);
  });

  it('reports a failing read through the flush, logged, and writes nothing', async () => {
    const errors = vi.spyOn(console, 'error').mockImplementation(() => {});
    await openEditor();
    const failing = bindPayload(
      { contentId: 'item', payloadType: '', quietMs: 60_000 },
      { build() {}, apply() {}, read: () => { throw new Error('editor gone'); } },
    );
    await vi.waitFor(() => expect(failing.payloadId).toBe('payload'));
    failing.changed();
    const report = await flushPendingSaves();
    expect(report).toEqual({ written: 0, failed: 1, errors: ['payload item: editor gone'] });
    expect(errors).toHaveBeenCalledWith('---- payload item save failed:', expect.any(Error));
    expect((await stored()).data).toBe('<p>start</p>');
    failing.close();
    errors.mockRestore();
  });

  it.each([
    ['the same record', undefined, []],
    ['a save of this run made after the read ahead', { data: '<p>saved meanwhile</p>', my_id: myId, timestamp: 200 }, ['<p>saved meanwhile</p>']],
  ])('builds at once from a read ahead, then takes %s from the query', async (_case, later, applied) => {
    store.setStateMyId(myId);
    await store.addContent_data(contentDataRecord('payload', { content_id: 'item', data: '<p>start</p>', timestamp: 100, my_id: 'earlier' }));
    await prefetchPayloads([{ id: 'item', type: 'text' } as store.ContentRecord]);
    if (later) await write(later);
    const seen = { built: [] as unknown[], applied: [] as unknown[] };
    const binding = bindPayload(
      { contentId: 'item', payloadType: '', quietMs },
      { build: (record) => seen.built.push(record.data), apply: (record) => seen.applied.push(record.data), read: () => '' },
    );
    // Built inside the call, before any query has answered; the query starts after the next frame.
    expect(seen.built).toEqual(['<p>start</p>']);
    await vi.waitFor(() => expect(seen.applied).toEqual(applied));
    await pause(50);
    expect(seen.applied).toEqual(applied);
    expect(seen.built).toHaveLength(1);
    binding.close();
  });
});
