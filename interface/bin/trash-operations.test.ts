// The recycle bin's operations on the real schema in an in-memory IndexedDB, seen through the bin's
// tree and the live tree as they are built from the stored records: restoring and deleting forever a
// ticked parent whose sub-notes stay in the bin, and emptying one notebook's bin.
import { get } from 'svelte/store';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { getStateIsProgressing, setStateIsProgressing } from '../core/state';
import {
  addContent,
  addContent_data,
  addNote,
  findNote,
  getContentArrayFromNote,
  getDatabase,
  getNotesFromNotebook,
} from '../store';
import { orderNoteTree, type ChainTables } from '../store/ordering';
import { useFreshDatabase } from '../store/testing/fresh-database';
import { contentDataRecord, contentRecord, noteRecord } from '../store/testing/records';
import { deleteNotesForever, emptyBin, recoverNotes } from './trash-operations';
import { setSelectedNote, stateTrash } from './trash-state';
import { buildTrashTree, orderedTrashChildren, type TrashNode } from './trash-tree-model';

useFreshDatabase();

// The operations close their dialog, which reaches for the window; Node has none.
beforeEach(() => {
  vi.stubGlobal('window', Object.assign(new EventTarget(), { innerWidth: 1300 }));
});
afterEach(() => {
  vi.unstubAllGlobals();
});

/** A tree as lines, one per note with a dash per level, in display order. */
function lines(top: readonly TrashNode[], depth = 0): string[] {
  return top.flatMap((node) => ['-'.repeat(depth) + node.id, ...lines(orderedTrashChildren(node), depth + 1)]);
}

async function binTree(notebookId: string): Promise<string[]> {
  return lines(buildTrashTree(await getNotesFromNotebook(notebookId, 'deleted')).top);
}

/** The live tree as the notebook shows it; its repairs are collected instead of written. */
async function liveTree(notebookId: string): Promise<{ lines: string[]; repairs: string[] }> {
  const repairs: string[] = [];
  const record = (table: string) => ({
    modify: async (id: unknown, field: string, value: unknown) => {
      repairs.push(`${table} ${String(id)} ${field}=${JSON.stringify(value)}`);
      return 1;
    },
  });
  const tables = { notes: record('notes'), notebooks: record('notebooks'), contents: record('contents') } as unknown as ChainTables;
  return { lines: lines(orderNoteTree(await getNotesFromNotebook(notebookId, ''), tables)), repairs };
}

/**
 * Notebook "nb": live notes L1, L2, and in the bin the sub-tree P > C > G moved there together after
 * L1 (P named L1 as its predecessor), each with a text item and its payload.
 */
async function seed(): Promise<void> {
  const binned = { status: 'deleted', timestamp_deleted: 1000, notebook_id: 'nb' };
  await addNote(noteRecord('L1', { notebook_id: 'nb' }));
  await addNote(noteRecord('L2', { notebook_id: 'nb', sibling_of: 'L1' }));
  await addNote(noteRecord('P', { ...binned, sibling_of: 'L1' }));
  await addNote(noteRecord('C', { ...binned, child_of: 'P' }));
  await addNote(noteRecord('G', { ...binned, child_of: 'C' }));
  for (const id of ['P', 'C', 'G']) {
    await addContent(contentRecord(`${id}-text`, { note_id: id }));
    await addContent_data(contentDataRecord(`${id}-text`, { content_id: `${id}-text` }));
  }
}

describe('the recycle bin operations', () => {
  it('restores only the ticked parent: its sub-notes stay in the bin, now at its top level', async () => {
    await seed();
    expect(await binTree('nb')).toEqual(['P', '-C', '--G']);
    setSelectedNote(noteRecord('P'));

    await recoverNotes(['P']);

    expect(get(stateTrash).selectedNote.id).toBeNull();
    expect(getStateIsProgressing()).toBe(false);
    const restored = await findNote('P');
    expect([restored?.status, restored?.timestamp_deleted, restored?.sibling_of]).toEqual(['', '', 'L1']);
    expect(await binTree('nb')).toEqual(['C', '-G']);
    // P comes back after its former predecessor L1; L2, which took its place, also names L1 and the
    // tie-break puts P directly below L1, with L2 relinked below P.
    const live = await liveTree('nb');
    expect(live.lines).toEqual(['L1', 'P', 'L2']);
    expect(live.repairs).toEqual(['notes L2 sibling_of="P"']);
  });

  it('restoring a sub-note whose parent stays in the bin shows it at the top level of the live tree', async () => {
    await seed();
    await recoverNotes(['C']);
    expect(await binTree('nb')).toEqual(['G', 'P']);
    const live = await liveTree('nb');
    // Two first items (C and L1, both with empty links): the one visited last, L1, ends first.
    expect(live.lines).toEqual(['L1', 'L2', 'C']);
    expect(live.repairs).toEqual(['notes C child_of=""', 'notes C sibling_of="L2"']);
  });

  it('deletes only the ticked parent forever, with all it owns; its sub-notes stay in the bin', async () => {
    await seed();
    setSelectedNote(noteRecord('C'));

    await deleteNotesForever(['P']);

    expect(get(stateTrash).selectedNote.id).toBe('C');
    expect(await findNote('P')).toBeUndefined();
    expect(await getContentArrayFromNote('P')).toEqual([]);
    expect(await getDatabase().contents_data.get('P-text')).toBeUndefined();
    expect(await binTree('nb')).toEqual(['C', '-G']);
    expect((await getContentArrayFromNote('C')).map((content) => content.id)).toEqual(['C-text']);
    expect((await liveTree('nb')).lines).toEqual(['L1', 'L2']);
  });

  it("empties one notebook's bin and leaves its live notes and the other notebooks' bins", async () => {
    await seed();
    await addNote(noteRecord('other-binned', { notebook_id: 'other', status: 'deleted', timestamp_deleted: 1 }));
    await addContent(contentRecord('other-text', { note_id: 'other-binned' }));
    setSelectedNote(noteRecord('G'));

    await emptyBin(await getNotesFromNotebook('nb', 'deleted'));

    expect(get(stateTrash).selectedNote.id).toBeNull();
    expect(await binTree('nb')).toEqual([]);
    expect(await getDatabase().contents.where('note_id').anyOf(['P', 'C', 'G']).count()).toBe(0);
    expect((await liveTree('nb')).lines).toEqual(['L1', 'L2']);
    expect(await binTree('other')).toEqual(['other-binned']);
    expect((await getContentArrayFromNote('other-binned')).length).toBe(1);
  });

  it('does nothing while another operation holds the progress flag', async () => {
    await seed();
    setStateIsProgressing(true);
    await recoverNotes(['P']);
    await deleteNotesForever(['C']);
    setStateIsProgressing(false);
    expect(await binTree('nb')).toEqual(['P', '-C', '--G']);
  });
});
