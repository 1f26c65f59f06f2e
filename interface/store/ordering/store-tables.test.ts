// The ordering and relinking through the store's own table functions, on the real schema (fake-indexeddb
// stands in for the web view's IndexedDB under Node): repairs land in the records, and what the store
// delivers afterwards is consistent.
import { describe, expect, it, vi } from 'vitest';
import { addNote, addNotebook, getNotebookList, getNotesFromNotebook } from '../index.ts';
import { useFreshDatabase } from '../testing/fresh-database.ts';
import { noteRecord, notebookRecord } from '../testing/records.ts';
import { moveBelow, orderNoteTree, sortSiblings } from './index.ts';
import { treeText } from './testing/tree-text.ts';

useFreshDatabase();

const liveNotes = () => getNotesFromNotebook('nb', '');

describe('ordering through the store', () => {
  it('writes the repairs of a broken note tree back, after which the stored tree needs none', async () => {
    for (const [id, child_of, sibling_of] of [
      ['a', '', ''],
      ['b', '', 42],
      ['c', 'b', ''],
      ['d', 'gone', ''],
      ['e', 'f', ''],
      ['f', 'e', ''],
    ] as const) {
      await addNote(noteRecord(id, { notebook_id: 'nb', child_of, sibling_of }));
    }
    const log = vi.mocked(console.log);
    log.mockClear();
    expect(treeText(orderNoteTree(await liveNotes()))).toBe('e(f) d a b(c)');
    expect(log.mock.calls.filter(([line]) => String(line).startsWith('---- ')).length).toBe(5);

    const repaired = [
      ['a', '', 'd'],
      ['b', '', 'a'],
      ['c', 'b', ''],
      ['d', '', 'e'],
      ['e', '', ''],
      ['f', 'e', ''],
    ];
    const links = async () => (await liveNotes()).map((note) => [note.id, note.child_of, note.sibling_of]);
    await vi.waitFor(async () => expect(await links()).toEqual(repaired));
    const stored = await liveNotes();
    log.mockClear();
    expect(treeText(orderNoteTree(stored))).toBe('e(f) d a b(c)');
    expect(log).not.toHaveBeenCalled();
  });

  it('moves a notebook with the store writers and the next ordering finds the chain intact', async () => {
    for (const [i, id] of ['n1', 'n2', 'n3'].entries()) {
      await addNotebook(notebookRecord(id, { timestamp: i, sibling_of: i === 0 ? '' : `n${i}` }));
    }
    const shown = sortSiblings(await getNotebookList(), 'Notebooks');
    expect(shown.map((notebook) => notebook.id)).toEqual(['n1', 'n2', 'n3']);
    await moveBelow('notebooks', { id: 'n1', siblingOf: '', belowId: 'n2' }, { targetId: 'n3' });

    const log = vi.mocked(console.log);
    log.mockClear();
    expect(sortSiblings(await getNotebookList(), 'Notebooks').map((notebook) => notebook.id)).toEqual(['n2', 'n3', 'n1']);
    expect(log).not.toHaveBeenCalled();
  });
});
