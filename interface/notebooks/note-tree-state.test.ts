// The open notebook's tree over the real schema (fake-indexeddb) and Dexie's live queries: the first
// result shows without the quiet period, an expand shows at once and stays until the store's tree
// agrees, and a later change from elsewhere still wins over it.
import { get } from 'svelte/store';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { addNote, modifyNote } from '../store';
import { listQuietMs } from '../store/ordering';
import { useFreshDatabase } from '../store/testing/fresh-database';
import { noteRecord } from '../store/testing/records';
import { closeNoteTree, getExpandedOverrides, getNoteTreeCounts, openNoteTree, stateNoteTree, stateTreeRows } from './note-tree-state';
import { toggle_showChildren, waitListFullyRendered } from './tree-helpers';

useFreshDatabase();
afterEach(() => closeNoteTree());

const shownRows = () => get(stateTreeRows).map((row) => '-'.repeat(row.depth) + row.node.id);

async function storeTree(): Promise<void> {
  await addNote(noteRecord('A'));
  await addNote(noteRecord('A1', { child_of: 'A' }));
  await addNote(noteRecord('A2', { child_of: 'A', sibling_of: 'A1' }));
  await addNote(noteRecord('B', { sibling_of: 'A' }));
  await addNote(noteRecord('X', { notebook_id: 'elsewhere' }));
}

describe('the open notebook tree', () => {
  it('shows the first result without waiting, and the counts tell when it is complete', async () => {
    await storeTree();
    // With the quiet period's timers held back, only the first result can reach the screen.
    const realSetTimeout = globalThis.setTimeout;
    const held = vi.spyOn(globalThis, 'setTimeout').mockImplementation(((run: () => void, ms?: number) =>
      ms === listQuietMs ? realSetTimeout(() => {}, 0) : realSetTimeout(run, ms)) as typeof setTimeout);
    openNoteTree('notebook');
    await vi.waitFor(() => expect(shownRows()).toEqual(['A', 'B']));
    expect(held.mock.calls.some(([, ms]) => ms === listQuietMs)).toBe(true);
    held.mockRestore();
    expect(getNoteTreeCounts()).toEqual({ open: true, latest: 4, shown: 4 });
    expect(await waitListFullyRendered()).toBe(true);
  });

  it('expands at once, keeps the expand until the store agrees, then follows another writer', async () => {
    await storeTree();
    openNoteTree('notebook');
    await vi.waitFor(() => expect(shownRows()).toEqual(['A', 'B']));

    const written = toggle_showChildren('A', 'false');
    expect(shownRows()).toEqual(['A', '-A1', '-A2', 'B']);
    await written;
    await vi.waitFor(() => expect(get(stateNoteTree).places.get('A')!.node.showChildren).toBe(true));
    expect(getExpandedOverrides().size).toBe(0);
    expect(shownRows()).toEqual(['A', '-A1', '-A2', 'B']);

    // Expanded again on another device right after a collapse here, before the tree was ordered
    // again: the later write wins once the tree orders it.
    await toggle_showChildren('A', 'true');
    await modifyNote('A', 'showChildren', true);
    await vi.waitFor(() => expect(shownRows()).toEqual(['A', '-A1', '-A2', 'B']));
    expect(getExpandedOverrides().size).toBe(0);
  });
});
