// Failures, field updates and payload writes of the table functions, and the identifier maker.
import { describe, expect, it, vi } from 'vitest';
import {
  addContent,
  addContent_data,
  addImage,
  addNote,
  addNotebook,
  deleteAllImagesFromContent,
  deleteContent_data,
  getContent,
  getContentArrayFromNote,
  getContentData,
  getContentDataArray,
  getImage,
  getImagesByContentID,
  getNote,
  makeId,
  modifyContent,
  modifyContent_data_timestamp,
  modifyNote,
  modifyNotebook,
  setStateMyId,
  updateNotebookAtNode,
  findNotebook,
  getNotebookList,
  liveQuery,
} from './index.ts';
import { useFreshDatabase } from './testing/fresh-database.ts';
import {
  contentDataRecord,
  contentRecord,
  imageRecord,
  noteRecord,
  notebookRecord,
} from './testing/records.ts';

useFreshDatabase();

const card = {
  q_text: true, q_code: false, q_img: false, q_sketch: false,
  a_text: true, a_code: false, a_img: false, a_sketch: false,
  register: 1, answered_wright: 0, answered_wrong: 0,
};

describe('failures', () => {
  const cases: [string, () => Promise<unknown>, string][] = [
    ['getNote of a missing id', () => getNote('missing'), 'getNote returned "undefined"'],
    ['getContent of a missing id', () => getContent('missing'), 'getContent returned "undefined"'],
    ['getContentData without a payload of that type', () => getContentData('missing', ''), 'getContentData returned "undefined"'],
    ['getImage of a missing id', () => getImage('missing'), 'getImage returned "undefined"'],
    ['updateNotebookAtNode of a missing id', () => updateNotebookAtNode('missing', 'name', 'x'), 'renameNotebook returned 0'],
  ];
  it.each(cases)('%s', async (_name, call, message) => {
    await expect(call()).rejects.toThrow(new Error(message));
  });

  it('an add of an existing id rejects with the store error and keeps the stored record', async () => {
    await addNote(noteRecord('n1', { name: 'first' }));
    await expect(addNote(noteRecord('n1', { name: 'second' }))).rejects.toMatchObject({ name: 'ConstraintError' });
    expect((await getNote('n1')).name).toBe('first');
  });

  it('empty lists are results, not failures', async () => {
    expect(await getContentArrayFromNote('no-note')).toEqual([]);
    expect(await getImagesByContentID('no-content')).toEqual([]);
    expect(await getContentDataArray('no-content', '')).toEqual([]);
  });

  it('a dotted path through a text member rejects and changes nothing', async () => {
    await addContent(contentRecord('c1', { type: 'text', data: 'plain' }));
    await expect(modifyContent('c1', 'data.register', 3)).rejects.toThrow(
      new Error('modifyContent: cannot set data.register of c1: data is not an object'),
    );
    expect((await getContent('c1')).data).toBe('plain');
  });
});

describe('setting one field', () => {
  it('gives 1 for a stored record and 0, without error, for a missing one', async () => {
    await addNote(noteRecord('n1'));
    await addNotebook(notebookRecord('b1'));
    await addContent(contentRecord('c1'));
    expect(await modifyNote('n1', 'sibling_of', 'n0')).toBe(1);
    expect(await modifyNote('gone', 'sibling_of', 'n0')).toBe(0);
    expect(await modifyNotebook('b1', 'selected_register', '3')).toBe(1);
    expect(await modifyNotebook('gone', 'selected_note', null)).toBe(0);
    expect(await modifyContent('gone', 'show_content', false)).toBe(0);
    expect(await modifyContent_data_timestamp('gone', 'x')).toBe(0);
    expect((await getNote('n1')).sibling_of).toBe('n0');
    expect((await findNotebook('b1'))?.selected_register).toBe('3');
  });

  it('changes only the member a dotted path names', async () => {
    await addContent(contentRecord('card', { type: 'flashcard', data: card }));
    await modifyContent('card', 'data.register', 4);
    await modifyContent('card', 'data.q_img', true);
    expect((await getContent('card')).data).toEqual({ ...card, register: 4, q_img: true });

    await addNote(noteRecord('n1'));
    await modifyNote('n1', 'settings.color', 'yellow');
    expect((await getNote('n1')).settings).toEqual({ bold: false, strike: false, color: 'yellow', font_color: 'none' });
  });

  it('updateNotebookAtNode changes the field of a stored notebook', async () => {
    await addNotebook(notebookRecord('b1', { name: 'old' }));
    expect(await updateNotebookAtNode('b1', 'name', 'new')).toBe(1);
    expect((await findNotebook('b1'))?.name).toBe('new');
  });
});

describe('payload writes', () => {
  it('store data, the time of the write and the writer id of the run in one record', async () => {
    vi.useFakeTimers({ toFake: ['Date'], now: new Date(2025, 0, 1, 12, 0, 0) });
    try {
      setStateMyId('writer-of-this-run');
      await addContent_data(contentDataRecord('d1', { content_id: 'c1', timestamp: 5, my_id: 'other-device' }));
      expect(await modifyContent_data_timestamp('d1', '<p>hello</p>')).toBe(1);
      expect(await getContentData('c1', '')).toEqual(
        contentDataRecord('d1', {
          content_id: 'c1',
          data: '<p>hello</p>',
          timestamp: new Date(2025, 0, 1, 12, 0, 0).getTime(),
          my_id: 'writer-of-this-run',
        }),
      );
    } finally {
      vi.useRealTimers();
      setStateMyId('');
    }
  });
});

describe('deleting by content', () => {
  it('removes every payload and picture of that content and nothing of another', async () => {
    for (const type of ['', 'q_text', 'a_img']) {
      await addContent_data(contentDataRecord(`d-${type}`, { content_id: 'c1', type }));
    }
    await addContent_data(contentDataRecord('d-other', { content_id: 'c2' }));
    await addImage(imageRecord('i1', { content_id: 'c1' }));
    await addImage(imageRecord('i2', { content_id: 'c1', type: 'q_img' }));
    await addImage(imageRecord('i3', { content_id: 'c2' }));

    expect(await deleteContent_data('c1')).toBe(3);
    expect(await deleteAllImagesFromContent('c1')).toBe(2);
    expect(await getContentDataArray('c2', '')).toHaveLength(1);
    expect((await getImagesByContentID('c2')).map((image) => image.id)).toEqual(['i3']);
    expect(await getImagesByContentID('c1')).toEqual([]);
  });
});

describe('makeId', () => {
  const canonicalV4 = /^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$/;

  it('gives canonical version-4 UUIDs from the platform', () => {
    const ids = new Set(Array.from({ length: 100 }, () => makeId()));
    expect(ids.size).toBe(100);
    for (const id of ids) expect(id).toMatch(canonicalV4);
  });

  it('formats strong random bytes when the platform has no UUID generator', () => {
    const allOnes = { getRandomValues: (bytes: Uint8Array) => bytes.fill(0xff) };
    const allZeros = { getRandomValues: (bytes: Uint8Array) => bytes.fill(0) };
    expect(makeId(allOnes)).toBe('ffffffff-ffff-4fff-bfff-ffffffffffff');
    expect(makeId(allZeros)).toBe('00000000-0000-4000-8000-000000000000');
  });

  it('fails without a strong random source', () => {
    expect(() => makeId({})).toThrow('makeId: no cryptographically strong random source');
  });
});

describe('live queries over the table functions', () => {
  it('deliver the whole result again after an add and after a field change', async () => {
    const results: string[][] = [];
    const subscription = liveQuery(() => getNotebookList()).subscribe((notebooks) =>
      results.push(notebooks.map((notebook) => `${notebook.id}:${notebook.name}`)),
    );
    const delivered = async (count: number) => vi.waitFor(() => expect(results).toHaveLength(count));
    try {
      await delivered(1);
      await addNotebook(notebookRecord('b1', { name: 'one', timestamp: 2 }));
      await delivered(2);
      await addNotebook(notebookRecord('b0', { name: 'zero', timestamp: 1 }));
      await delivered(3);
      await modifyNotebook('b1', 'name', 'renamed');
      await delivered(4);
      expect(results).toEqual([[], ['b1:one'], ['b0:zero', 'b1:one'], ['b0:zero', 'b1:renamed']]);
    } finally {
      subscription.unsubscribe();
    }
  });
});
