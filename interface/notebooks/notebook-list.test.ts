// The dashboard's notebook list over the real schema (fake-indexeddb) and Dexie's live queries: the
// notebooks read during the start-up are on the list the moment it opens, and the list still
// follows the store afterwards.
import { get } from 'svelte/store';
import { describe, expect, it, vi } from 'vitest';
import { addNotebook } from '../store';
import { useFreshDatabase } from '../store/testing/fresh-database';
import { notebookRecord } from '../store/testing/records';
import { openNotebookList, prefetchNotebookList } from './notebook-list';

useFreshDatabase();

const ids = (list: { id: string }[]) => list.map((notebook) => notebook.id);

describe('the notebook list', () => {
  it('shows the notebooks read at start-up as it opens, then follows the store', async () => {
    await addNotebook(notebookRecord('A'));
    await addNotebook(notebookRecord('B', { sibling_of: 'A' }));
    await prefetchNotebookList();
    const list = openNotebookList();
    try {
      expect(ids(get(list.shown))).toEqual(['A', 'B']);
      expect(get(list.loaded)).toBe(true);
      await addNotebook(notebookRecord('C', { sibling_of: 'B' }));
      await vi.waitFor(() => expect(ids(get(list.shown))).toEqual(['A', 'B', 'C']));
    } finally {
      list.close();
    }
    // The start-up's read is used once: a list opened later waits for its own query.
    const later = openNotebookList();
    try {
      expect(get(later.loaded)).toBe(false);
      await vi.waitFor(() => expect(ids(get(later.shown))).toEqual(['A', 'B', 'C']));
    } finally {
      later.close();
    }
  });
});
