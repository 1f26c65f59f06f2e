// The access paths and their result orders, on one small fixture that also holds records with wrong
// types as another device may send them (a numeric link, a missing field, a boolean in an index).
import { beforeEach, describe, expect, it } from 'vitest';
import {
  addContent,
  addContent_data,
  addImage,
  addNote,
  addNotebook,
  findNote,
  getAllNotesFromNotebook,
  getContentArrayFromNote,
  getContentData,
  getContentDataArray,
  getImagesByContentID,
  getNote,
  getNotebookList,
  getNotesDeletedBeforeXdays,
  getNotesFromNotebook,
  getRootNoteFromNotebook,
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

// Added in an order unlike every expected result, so no order below comes from insertion.
const fixture = {
  notebooks: [
    notebookRecord('nb-m', { timestamp: undefined }), // missing: listed last
    notebookRecord('nb-c', { timestamp: 100 }),
    notebookRecord('nb-s', { timestamp: '50' }), // text sorts after every number
    notebookRecord('nb-a', { timestamp: 200 }),
    notebookRecord('nb-x', { timestamp: 10, status: 'x' }),
    notebookRecord('nb-b', { timestamp: 100 }), // ties with nb-c: id order
    notebookRecord('nb-t', { timestamp: 10, status: true }),
  ],
  notes: [
    noteRecord('n-i', { notebook_id: 'N1', sibling_of: 7 }), // numeric link is not empty
    noteRecord('n-d', { notebook_id: 'N1', sibling_of: 'n-g' }),
    noteRecord('n-b', { notebook_id: 'N1', status: 'deleted', timestamp_deleted: 500 }),
    noteRecord('n-g', { notebook_id: 'N1', timestamp_deleted: '' }), // restored; the live root
    noteRecord('n-a', { notebook_id: 'N1', child_of: 'n-d' }),
    noteRecord('n-c', { notebook_id: 'N1', status: 'deleted', timestamp_deleted: 100 }),
    noteRecord('n-f', { notebook_id: 'N1', status: true, timestamp_deleted: true }),
    noteRecord('n-h', { notebook_id: 'N2', status: 'deleted', timestamp_deleted: 50 }),
    noteRecord('n-e', { notebook_id: 'N2', timestamp_deleted: null }),
    noteRecord('n-j', { notebook_id: 'N3', status: 'deleted', timestamp_deleted: 10, child_of: 'n-x' }),
    noteRecord('n-k', { notebook_id: 'N4', status: 'deleted', timestamp_deleted: 'soon' }),
  ],
  contents: [
    contentRecord('c-3', { note_id: 'n-a', type: 'text' }),
    contentRecord('c-5', { note_id: 'n-a', type: undefined }), // not in the index
    contentRecord('c-2', { note_id: 'n-a', type: 'code' }),
    contentRecord('c-4', { note_id: 'n-a', type: 'img', status: 'x' }),
    contentRecord('c-1', { note_id: 'n-a', type: 'text' }),
    contentRecord('c-6', { note_id: 'n-d', type: 'code' }),
  ],
  payloads: [
    contentDataRecord('d-3', { content_id: 'c-1', type: '' }),
    contentDataRecord('d-1', { content_id: 'c-1', type: 'q_text' }),
    contentDataRecord('d-2', { content_id: 'c-1', type: '' }),
    contentDataRecord('d-4', { content_id: 'c-2', type: '' }),
  ],
  images: [
    imageRecord('i-c', { content_id: 'c-9', timestamp: 300 }),
    imageRecord('i-a', { content_id: 'c-9', timestamp: 100, type: 'q_img' }),
    imageRecord('i-x', { content_id: 'c-9', timestamp: false }), // listed last
    imageRecord('i-d', { content_id: 'c-9', timestamp: 200, type: 'a_img' }),
    imageRecord('i-b', { content_id: 'c-9', timestamp: 100 }),
    // Two pictures of one card side: the later one has the lower id.
    imageRecord('i-q2', { content_id: 'c-8', timestamp: 100, type: 'q_img' }),
    imageRecord('i-q1', { content_id: 'c-8', timestamp: 200, type: 'q_img' }),
    imageRecord('i-e', { content_id: 'c-8', timestamp: 1 }),
  ],
};

beforeEach(async () => {
  for (const record of fixture.notebooks) await addNotebook(record);
  for (const record of fixture.notes) await addNote(record);
  for (const record of fixture.contents) await addContent(record);
  for (const record of fixture.payloads) await addContent_data(record);
  for (const record of fixture.images) await addImage(record);
});

type Read = () => Promise<{ id: string } | { id: string }[] | undefined>;

function idsOf(result: Awaited<ReturnType<Read>>): string[] {
  if (result === undefined) return [];
  return Array.isArray(result) ? result.map((record) => record.id) : [result.id];
}

describe('access paths give their records in the stated order', () => {
  const cases: [string, Read, string[]][] = [
    ['2 notebooks with empty status by timestamp, ties by id', getNotebookList, ['nb-b', 'nb-c', 'nb-a', 'nb-s', 'nb-m']],
    ['3 live notes of a notebook by id', () => getNotesFromNotebook('N1', ''), ['n-a', 'n-d', 'n-g', 'n-i']],
    ['3 notes in the bin of a notebook by id', () => getNotesFromNotebook('N1', 'deleted'), ['n-b', 'n-c']],
    ['3 a notebook without notes', () => getNotesFromNotebook('N9', ''), []],
    ['4 all notes of a notebook: live first, then bin', () => getAllNotesFromNotebook('N1'), ['n-a', 'n-d', 'n-g', 'n-i', 'n-b', 'n-c']],
    ['4 root note: first of path 4 with both links empty', () => getRootNoteFromNotebook('N1'), ['n-g']],
    ['4 root note may be in the bin when no live note qualifies', () => getRootNoteFromNotebook('N4'), ['n-k']],
    ['4 no root note', () => getRootNoteFromNotebook('N3'), []],
    ['5 deleted before a bound, all notebooks', () => getNotesDeletedBeforeXdays(500), ['n-j', 'n-h', 'n-c']],
    ['6 contents of a note with empty status by type, then id', () => getContentArrayFromNote('n-a'), ['c-2', 'c-1', 'c-3']],
    ['6 contents of a note of one type', () => getContentArrayFromNote('n-a', 'text'), ['c-1', 'c-3']],
    ['7 payload of a content and type: the lowest id', () => getContentData('c-1', ''), ['d-2']],
    ['7 payloads of a content and type', () => getContentDataArray('c-1', ''), ['d-2', 'd-3']],
    ['8 pictures of a content by timestamp, ties by id', () => getImagesByContentID('c-9'), ['i-a', 'i-b', 'i-d', 'i-c', 'i-x']],
    ['8 pictures of a content of one type', () => getImagesByContentID('c-9', ''), ['i-b', 'i-c', 'i-x']],
    ['8 pictures of a card side by id, whatever their times', () => getImagesByContentID('c-8', 'q_img'), ['i-q1', 'i-q2']],
    ['8 a content without pictures', () => getImagesByContentID('c-0'), []],
  ];
  it.each(cases)('%s', async (_name, read, expected) => {
    expect(idsOf(await read())).toEqual(expected);
  });
});

describe('notes in and out of the clean-up query', () => {
  it('matches only numeric deletion times below the bound', async () => {
    // n-g (restored, ""), n-e (null), n-f (boolean), n-k (text) and notes without the field never match.
    const found = idsOf(await getNotesDeletedBeforeXdays(Number.MAX_VALUE)).sort();
    expect(found).toEqual(['n-b', 'n-c', 'n-h', 'n-j']);
    expect(idsOf(await getNotesDeletedBeforeXdays(100))).toEqual(['n-j', 'n-h']);
  });
});

describe('records with wrong types', () => {
  it('are given back by id exactly as stored', async () => {
    expect(await getNote('n-f')).toEqual(fixture.notes.find((note) => note.id === 'n-f'));
    expect((await findNote('n-i'))?.sibling_of).toBe(7);
    expect(await findNote('n-none')).toBeUndefined();
  });
});
