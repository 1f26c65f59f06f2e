// The notebook list's operations against the real schema on an in-memory IndexedDB: the record an add
// writes, renaming, deleting a notebook with everything it holds (also when a step fails), moving a
// notebook, and the open notebook following its record.
import { get } from 'svelte/store';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { getStateIsProgressing, setStateView, stateView } from '../core/state';
import {
  addContent,
  addImage,
  addNote,
  addNotebook as addNotebookRecord,
  closeDatabase,
  getDatabase,
  getNotebookList,
  modifyNotebook,
  type NotebookRecord,
} from '../store';
import { chainOrder } from '../store/ordering';
import { failingDeletesOn } from '../store/testing/fault-injection';
import { openFreshDatabase, useFreshDatabase } from '../store/testing/fresh-database';
import { contentRecord, imageRecord, noteRecord, notebookRecord } from '../store/testing/records';
import { pickNotebookToMove, placePickedNotebook, stateNotebookToMove, type NotebookPlace } from './notebook-move';
import { addNotebook, deleteNotebook, renameNotebook } from './notebook-operations';
import { setStateNotebookById, setStateNotebookToEmpty, stateNotebook } from './notebook-state';

// The operations reach for the window (the move's key listener, the narrow-layout flag); Node has none.
beforeEach(() => {
  vi.stubGlobal('window', Object.assign(new EventTarget(), { innerWidth: 1300 }));
});
afterEach(() => {
  vi.unstubAllGlobals();
});

/** Stores notebooks chained in the order given (each names the one before it). */
async function storeChain(ids: readonly string[]): Promise<void> {
  for (const [position, id] of ids.entries()) {
    await addNotebookRecord(notebookRecord(id, { sibling_of: position === 0 ? '' : ids[position - 1], timestamp: position }));
  }
}

/** The stored notebooks' ids in chain order, and whether the chain is consistent (no repair needed). */
async function storedOrder(): Promise<{ order: string[]; links: Record<string, unknown> }> {
  const list = await getNotebookList();
  return {
    order: chainOrder(list).map((notebook) => notebook.id),
    links: Object.fromEntries(list.map((notebook) => [notebook.id, notebook.sibling_of])),
  };
}

/** Expected links of a consistent chain in `order`. */
function linksOf(order: readonly string[]): Record<string, string> {
  return Object.fromEntries(order.map((id, position) => [id, position === 0 ? '' : order[position - 1]!]));
}

function waitFor(condition: () => boolean): Promise<void> {
  return vi.waitFor(() => {
    if (!condition()) throw new Error('not yet');
  });
}

describe('adding and renaming', () => {
  useFreshDatabase();

  it('stores exactly the fields of a new notebook, the name as typed, after the last one shown', async () => {
    const before = Date.now();
    const first = await addNotebook('  Physics ', '');
    const second = await addNotebook('', first);
    const stored = await getDatabase().notebooks.toArray();
    const byId = new Map(stored.map((notebook) => [notebook.id, notebook]));

    expect(first).toMatch(/^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$/);
    const record = byId.get(first)!;
    expect(Object.keys(record).sort()).toEqual(
      ['id', 'name', 'selected_note', 'selected_register', 'sibling_of', 'status', 'timestamp', 'version'].sort(),
    );
    expect(record).toMatchObject({
      id: first,
      name: '  Physics ',
      version: 1,
      selected_note: null,
      selected_register: 1,
      sibling_of: '',
      status: '',
    });
    expect(record.timestamp).toBeGreaterThanOrEqual(before);
    expect(Number.isInteger(record.timestamp)).toBe(true);
    expect(byId.get(second)).toMatchObject({ name: '', sibling_of: first });
  });

  it('renames keeping blanks, and fails with the store text when the notebook is gone', async () => {
    await storeChain(['a']);
    await renameNotebook('a', ' two  blanks ');
    expect((await getDatabase().notebooks.get('a'))?.name).toBe(' two  blanks ');
    await expect(renameNotebook('missing', 'x')).rejects.toThrow('renameNotebook returned 0');
  });
});

describe('deleting a notebook', () => {
  useFreshDatabase();

  /** Notebook `id` with a live note and a note in the bin, each with a gallery of one picture. */
  async function storeNotes(id: string): Promise<void> {
    for (const [note, status] of [[`${id}-live`, ''], [`${id}-binned`, 'deleted']] as const) {
      await addNote(noteRecord(note, { notebook_id: id, status }));
      await addContent(contentRecord(`${note}-gallery`, { note_id: note, type: 'img' }));
      await addImage(imageRecord(`${note}-picture`, { content_id: `${note}-gallery` }));
    }
  }

  async function idsLeft(): Promise<string[]> {
    const db = getDatabase();
    const ids = [
      ...(await db.notebooks.toArray()),
      ...(await db.notes.toArray()),
      ...(await db.contents.toArray()),
      ...(await db.images.toArray()),
    ].map((record) => record.id);
    return ids.sort();
  }

  it('removes the middle notebook with its live and binned notes and links the one below to the one above', async () => {
    await storeChain(['a', 'b', 'c']);
    await storeNotes('a');
    await storeNotes('b');

    await deleteNotebook('b', 'a', 'c');

    expect(await storedOrder()).toEqual({ order: ['a', 'c'], links: linksOf(['a', 'c']) });
    expect(await idsLeft()).toEqual(
      ['a', 'c', 'a-live', 'a-binned', 'a-live-gallery', 'a-binned-gallery', 'a-live-picture', 'a-binned-picture'].sort(),
    );
  });

  it.each([
    ['the first', 'a', '', 'b', ['b', 'c']],
    ['the last', 'c', 'b', '', ['a', 'b']],
  ])('removes %s notebook and keeps the chain consistent', async (_which, id, siblingOf, belowId, left) => {
    await storeChain(['a', 'b', 'c']);
    await deleteNotebook(id, siblingOf, belowId);
    expect(await storedOrder()).toEqual({ order: left, links: linksOf(left) });
  });

  it('goes on with the notes and the chain when the notebook record cannot be deleted', async () => {
    closeDatabase();
    await openFreshDatabase([failingDeletesOn('notebooks')]);
    const failures = vi.spyOn(console, 'error').mockImplementation(() => {});
    await storeChain(['a', 'b', 'c']);
    await storeNotes('b');

    await expect(deleteNotebook('b', 'a', 'c')).resolves.toBeUndefined();

    expect(failures).toHaveBeenCalledWith('error deleteNotebook: ', expect.any(Error));
    expect(await getDatabase().notes.count()).toBe(0);
    expect(await getDatabase().images.count()).toBe(0);
    expect((await getDatabase().notebooks.get('c'))?.sibling_of).toBe('a');
  });

  it('closes the open notebook, and the dashboard is shown', async () => {
    await storeChain(['a']);
    setStateNotebookById('a');
    await waitFor(() => get(stateNotebook).id === 'a');
    expect(get(stateView)).toBe('viewNotebook');

    await deleteNotebook('a', '', '');
    expect(get(stateNotebook)).toEqual({});
    expect(get(stateView)).toBe('viewDashboard');
  });
});

describe('the open notebook', () => {
  useFreshDatabase();
  afterEach(() => {
    setStateNotebookToEmpty();
  });

  it('follows its record and closes itself when the record disappears (another device)', async () => {
    await storeChain(['a']);
    setStateNotebookById('a');
    await waitFor(() => get(stateNotebook).id === 'a');
    await modifyNotebook('a', 'selected_note', 'note-1');
    await waitFor(() => get(stateNotebook).selected_note === 'note-1');

    await getDatabase().notebooks.delete('a');
    await waitFor(() => get(stateNotebook).id === undefined);
    expect(get(stateView)).toBe('viewDashboard');
  });

  it('leaves the recycle bin or a study view in place when opened under it', async () => {
    await storeChain(['a', 'b']);
    setStateView('viewTrash');
    setStateNotebookById('b');
    await waitFor(() => get(stateNotebook).id === 'b');
    expect(get(stateView)).toBe('viewTrash');
  });

  it('drops the query of the notebook opened before', async () => {
    await storeChain(['a', 'b']);
    setStateNotebookById('a');
    await waitFor(() => get(stateNotebook).id === 'a');
    setStateNotebookById('b');
    await waitFor(() => get(stateNotebook).id === 'b');
    await modifyNotebook('a', 'name', 'changed');
    await new Promise((resolve) => setTimeout(resolve, 50));
    expect(get(stateNotebook).id).toBe('b');
  });
});

describe('moving a notebook', () => {
  useFreshDatabase();

  async function displayed(): Promise<NotebookRecord[]> {
    return chainOrder(await getNotebookList());
  }

  // Chain a, b, c, d; the notebook picked, where it goes, the order afterwards and what the move reports.
  it.each<[string, string, NotebookPlace, string[], string]>([
    ['below the one directly above it', 'c', { below: 'b' }, ['a', 'b', 'c', 'd'], 'same position'],
    ['to the top when it is first', 'a', 'top', ['a', 'b', 'c', 'd'], 'same position'],
    ['to the top from the middle', 'c', 'top', ['c', 'a', 'b', 'd'], 'moved'],
    ['to the top from the end', 'd', 'top', ['d', 'a', 'b', 'c'], 'moved'],
    ['below the last one', 'b', { below: 'd' }, ['a', 'c', 'd', 'b'], 'moved'],
    ['below a later one', 'a', { below: 'c' }, ['b', 'c', 'a', 'd'], 'moved'],
    ['below an earlier one', 'd', { below: 'a' }, ['a', 'd', 'b', 'c'], 'moved'],
  ])('%s', async (_case, picked, place, order, outcome) => {
    await storeChain(['a', 'b', 'c', 'd']);
    const before = await getDatabase().notebooks.toArray();
    pickNotebookToMove(picked);

    expect(await placePickedNotebook(await displayed(), place)).toBe(outcome);

    expect(await storedOrder()).toEqual({ order, links: linksOf(order) });
    if (outcome === 'same position') expect(await getDatabase().notebooks.toArray()).toEqual(before);
    expect(get(stateNotebookToMove)).toBeNull();
    expect(getStateIsProgressing()).toBe(false);
  });

  it('ends without writing when the picked notebook was deleted meanwhile', async () => {
    await storeChain(['a', 'b', 'c']);
    const shown = await displayed();
    pickNotebookToMove('b');
    await getDatabase().notebooks.delete('b');
    const before = await getDatabase().notebooks.toArray();

    expect(await placePickedNotebook(shown, 'top')).toBe('gone');
    expect(await getDatabase().notebooks.toArray()).toEqual(before);
    expect(get(stateNotebookToMove)).toBeNull();
    expect(getStateIsProgressing()).toBe(false);
  });

  it('removes the key listener after a move, and any key cancels a pending one', async () => {
    await storeChain(['a', 'b']);
    const added = vi.spyOn(window, 'addEventListener');
    const removed = vi.spyOn(window, 'removeEventListener');
    pickNotebookToMove('b');
    await placePickedNotebook(await displayed(), 'top');
    const listener = added.mock.calls.find(([type]) => type === 'keydown')?.[1];
    expect(removed).toHaveBeenCalledWith('keydown', listener);

    pickNotebookToMove('a');
    const key = new Event('keydown', { cancelable: true });
    window.dispatchEvent(key);
    expect(key.defaultPrevented).toBe(true);
    expect(get(stateNotebookToMove)).toBeNull();
    expect(await storedOrder()).toEqual({ order: ['b', 'a'], links: linksOf(['b', 'a']) });
  });
});
