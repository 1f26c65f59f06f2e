// The content operations against the real schema on fake-indexeddb: the records each type gets at
// creation, deleting an item with everything it owns, and the two moves within a note.
import { describe, expect, it, vi } from 'vitest';
import * as store from '../store';
import type { CardData } from '../store';
import { useFreshDatabase } from '../store/testing/fresh-database';
import { contentDataRecord, contentRecord, imageRecord } from '../store/testing/records';
import {
  addContent,
  deleteContent,
  insertClipboardAsSibling,
  insertClipboardOnTop,
  modifyContent,
  modifyContent_data_timestamp,
} from './content-operations';
import { cardPayloadTypes, dataAtCreation, isAtLimit, newCardData } from './content-types';

useFreshDatabase();

const myId = 'run-writer';

async function payloadsOf(contentId: string) {
  const all = await Promise.all(['', ...cardPayloadTypes].map((type) => store.getContentDataArray(contentId, type)));
  return all.flat();
}

/** The stored chain of note "note" as ids from the first; fails when it is not one consistent chain. */
async function storedChain(): Promise<string[]> {
  const items = await store.getContentArrayFromNote('note');
  const chain: string[] = [];
  for (let item = items.find((i) => i.sibling_of === ''); item; item = items.find((i) => i.sibling_of === item!.id)) {
    chain.push(item.id);
  }
  expect(chain.length, 'one consistent chain').toBe(items.length);
  return chain;
}

async function storeChain(ids: string[], fields: Record<string, unknown> = {}): Promise<void> {
  for (let i = 0; i < ids.length; i++) {
    await store.addContent(contentRecord(ids[i]!, { sibling_of: i === 0 ? '' : ids[i - 1], ...fields }));
  }
}

describe('addContent', () => {
  it.each([
    ['text', ''],
    ['code', ''],
    ['img', ''],
    ['sketch', 'some sketch'],
  ] as const)('stores a %s item and its one payload with the same data and time', async (type, data) => {
    store.setStateMyId(myId);
    expect(dataAtCreation(type)).toBe(data);
    const added = await addContent('note', type, 'above', dataAtCreation(type));
    expect(added).toBeDefined();
    const [contentId, payloadId] = added!;
    const content = await store.getContent(contentId);
    expect(content).toEqual({
      id: contentId,
      timestamp: expect.any(Number),
      note_id: 'note',
      sibling_of: 'above',
      status: '',
      type,
      data,
      selected: false,
      show_content: true,
      files: [],
    });
    expect(contentId).toMatch(/^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$/);
    expect(await payloadsOf(contentId)).toEqual([
      { id: payloadId, content_id: contentId, type: '', timestamp: content.timestamp, data, my_id: myId },
    ]);
  });

  it('stores a flash card with its card object and eight empty side parts, and gives back no ids', async () => {
    store.setStateMyId(myId);
    expect(await addContent('note', 'flashcard', '', newCardData())).toBeUndefined();
    const [content] = await store.getContentArrayFromNote('note');
    expect(content!.data).toEqual({
      q_text: true, q_code: false, q_img: false, q_sketch: false,
      a_text: true, a_code: false, a_img: false, a_sketch: false,
      register: 1, answered_wright: 0, answered_wrong: 0,
    });
    // The side parts are written without being awaited.
    await vi.waitFor(async () => expect(await payloadsOf(content!.id)).toHaveLength(8));
    const parts = await payloadsOf(content!.id);
    expect(parts.map((part) => part.type).sort()).toEqual([...cardPayloadTypes].sort());
    for (const part of parts) {
      expect(part).toMatchObject({ data: '', timestamp: content!.timestamp, my_id: myId, content_id: content!.id });
    }
  });

  it('rejects when the content cannot be stored, adding no payload', async () => {
    vi.spyOn(store.getDatabase().contents, 'add').mockRejectedValueOnce(new Error('disk full'));
    await expect(addContent('note', 'text', '', '')).rejects.toThrow('disk full');
    expect(await store.getDatabase().contents_data.count()).toBe(0);
  });
});

describe('deleteContent', () => {
  it('removes the first of three items and makes the second one first', async () => {
    await storeChain(['a', 'b', 'c'], { type: 'code' });
    await store.addContent_data(contentDataRecord('pa', { content_id: 'a' }));
    await store.addContent_data(contentDataRecord('pb', { content_id: 'b' }));
    await deleteContent('a', '', 'b', 'code');
    expect(await storedChain()).toEqual(['b', 'c']);
    expect(await payloadsOf('a')).toEqual([]);
    expect(await payloadsOf('b')).toHaveLength(1);
  });

  it.each([
    ['img', 0],
    ['flashcard', 0],
    ['text', 2],
  ])('for a %s item leaves %i of its pictures and removes every payload', async (type, picturesLeft) => {
    await storeChain(['a', 'b', 'c'], { type });
    await store.addImage(imageRecord('i1', { content_id: 'b' }));
    await store.addImage(imageRecord('i2', { content_id: 'b', type: 'q_img' }));
    await store.addImage(imageRecord('other', { content_id: 'c' }));
    for (const part of ['q_text', 'a_text', 'q_img']) {
      await store.addContent_data(contentDataRecord(`p-${part}`, { content_id: 'b', type: part }));
    }
    await deleteContent('b', 'a', 'c', type);
    expect(await storedChain()).toEqual(['a', 'c']);
    expect(await store.getImagesByContentID('b')).toHaveLength(picturesLeft);
    expect(await store.getImagesByContentID('c')).toHaveLength(1);
    expect(await payloadsOf('b')).toEqual([]);
  });

  it('goes on with every step when one fails, logging each failure', async () => {
    const errors = vi.spyOn(console, 'error').mockImplementation(() => {});
    await storeChain(['a', 'b'], { type: 'img' });
    await store.addImage(imageRecord('i1', { content_id: 'a' }));
    await store.addContent_data(contentDataRecord('pa', { content_id: 'a' }));
    vi.spyOn(store.getDatabase().contents, 'delete').mockRejectedValueOnce(new Error('locked'));
    await deleteContent('a', '', 'b', 'img');
    expect(errors).toHaveBeenCalledWith('deleteContentError: ', expect.any(Error));
    expect((await store.getContent('b')).sibling_of).toBe('');
    expect(await store.getImagesByContentID('a')).toEqual([]);
    expect(await payloadsOf('a')).toEqual([]);
  });
});

describe('moving an item within its note', () => {
  const below = (ids: string[], id: string) => ids[ids.indexOf(id) + 1];

  it.each([
    // moved, target, expected chain
    ['d', 'a', ['a', 'd', 'b', 'c']],
    ['a', 'c', ['b', 'c', 'a', 'd']],
    ['b', 'd', ['a', 'c', 'd', 'b']],
  ])('puts %s directly below %s', async (moved, target, expected) => {
    const ids = ['a', 'b', 'c', 'd'];
    await storeChain(ids);
    const siblingOf = ids[ids.indexOf(moved) - 1] ?? '';
    expect(await insertClipboardAsSibling(moved, target, below(ids, target), below(ids, moved), siblingOf)).toBe('moved');
    expect(await storedChain()).toEqual(expected);
  });

  it.each([
    ['c', ['c', 'a', 'b', 'd']],
    ['d', ['d', 'a', 'b', 'c']],
  ])('puts %s on top', async (moved, expected) => {
    const ids = ['a', 'b', 'c', 'd'];
    await storeChain(ids);
    expect(await insertClipboardOnTop(moved, 'a', below(ids, moved), ids[ids.indexOf(moved) - 1]!)).toBe('moved');
    expect(await storedChain()).toEqual(expected);
  });

  it('writes nothing and reports "same position" below the item above, on top for the first one', async () => {
    await storeChain(['a', 'b', 'c']);
    const modify = vi.spyOn(store.getDatabase().contents, 'update');
    expect(await insertClipboardAsSibling('b', 'a', 'b', 'c', 'a')).toBe('same position');
    expect(await insertClipboardOnTop('a', 'a', 'b', '')).toBe('same position');
    expect(modify).not.toHaveBeenCalled();
    expect(console.log).toHaveBeenCalledWith('same position');
    expect(await storedChain()).toEqual(['a', 'b', 'c']);
  });
});

describe('the writes that do not wait', () => {
  it('modifyContent sets one field or card member; modifyContent_data_timestamp stamps time and writer', async () => {
    store.setStateMyId(myId);
    await store.addContent(contentRecord('card', { type: 'flashcard', data: newCardData() }));
    await store.addContent_data(contentDataRecord('p', { content_id: 'card', timestamp: 5, my_id: 'other' }));
    modifyContent('card', 'show_content', false);
    modifyContent('card', 'data.q_img', true);
    const before = Date.now();
    modifyContent_data_timestamp('p', '<p>x</p>');
    await vi.waitFor(async () => {
      const content = await store.getContent('card');
      expect(content.show_content).toBe(false);
      expect((content.data as CardData).q_img).toBe(true);
      expect((content.data as CardData).register).toBe(1);
      const payload = await store.getContentData('card', '');
      expect(payload.data).toBe('<p>x</p>');
      expect(payload.my_id).toBe(myId);
      expect(payload.timestamp).toBeGreaterThanOrEqual(before);
    });
  });

  it('logs a failed field write instead of throwing', async () => {
    const errors = vi.spyOn(console, 'error').mockImplementation(() => {});
    await store.addContent(contentRecord('t', { data: '' }));
    expect(() => modifyContent('t', 'data.q_img', true)).not.toThrow();
    await vi.waitFor(() => expect(errors).toHaveBeenCalledWith('modifyContentError: ', expect.any(Error)));
  });
});

describe('the limits per note', () => {
  it.each([
    ['text', 6],
    ['img', 3],
    ['code', 4],
    ['sketch', 3],
    ['flashcard', 10],
  ] as const)('a note is full of %s items at %i', (type, most) => {
    const list = (n: number) => [...Array.from({ length: n }, () => ({ type })), { type: 'other' }];
    expect(isAtLimit(list(most - 1), type)).toBe(false);
    expect(isAtLimit(list(most), type)).toBe(true);
  });
});
