// The note operations against the real schema (fake-indexeddb): what each add stores and in which
// order, every relinking of a note move and of the bin as one table of cases, and the bin over three
// levels. Every write is recorded by a middleware under the store, so a case checks the exact writes.
import type { DBCore, DBCoreMutateRequest, DBCoreTable } from 'dexie';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import {
  addNote as addNoteRecord,
  addNotebook,
  closeDatabase,
  getDatabase,
  getNotesFromNotebook,
  setStateMyId,
  type DatabaseAttachment,
  type NoteRecord,
} from '../store';
import { openFreshDatabase } from '../store/testing/fresh-database';
import { noteRecord, notebookRecord } from '../store/testing/records';
import {
  addNote,
  addNoteChild,
  addNoteSibling,
  addNoteToDelete,
  clearNotesToDelete,
  setStateNotesToDeleted,
} from './note-operations';
import {
  insertClipboardAsChild,
  insertClipboardAsSybling,
  insertClipboardOnTop,
  moveNoteToNotebook,
  type PlaceOutcome,
} from './note-move';
import { buildNoteTree, noteBelowId, orderedChildren, subtreeIds, type NoteNode, type NoteTreeModel } from './note-tree-model';

let writes: string[] = [];

function describeWrite(table: string, request: DBCoreMutateRequest): string[] {
  if (request.type === 'add') return request.values.map((value: { id: string }) => `${table} add ${value.id}`);
  if (request.type !== 'put' || !request.changeSpec) return [`${table} ${request.type}`];
  const key = String(request.criteria?.range.lower);
  return Object.entries(request.changeSpec).map(([field, value]) =>
    `${table} ${key} ${field}=${typeof value === 'string' ? value : JSON.stringify(value)}`,
  );
}

const recordWrites: DatabaseAttachment = (db) => {
  db.use({
    stack: 'dbcore',
    name: 'write recorder',
    create: (down: DBCore): DBCore => ({
      ...down,
      table: (name: string): DBCoreTable => {
        const table = down.table(name);
        return {
          ...table,
          mutate: (request) => {
            writes.push(...describeWrite(name, request));
            return table.mutate(request);
          },
        };
      },
    }),
  });
};

beforeEach(async () => {
  vi.spyOn(console, 'log').mockImplementation(() => {});
  await openFreshDatabase([recordWrites]);
  setStateMyId('writer-of-this-run');
});
afterEach(() => {
  closeDatabase();
  vi.restoreAllMocks();
});

/**
 * Stores notebook `notebookId` with the notes of `outline`, written like the tree shows them:
 * "A(A1 A2) B" is A with the sub-notes A1 and A2, then B. Then forgets the writes.
 */
async function storeNotebook(notebookId: string, outline: string, selected: string | null = null): Promise<void> {
  await addNotebook(notebookRecord(notebookId, { selected_note: selected }));
  const previous: string[] = [''];
  const parents: string[] = [''];
  for (const token of outline.match(/[()]|[^\s()]+/g) ?? []) {
    if (token === '(') {
      parents.push(previous[previous.length - 1]!);
      previous.push('');
    } else if (token === ')') {
      parents.pop();
      previous.pop();
    } else {
      const fields = { notebook_id: notebookId, child_of: parents[parents.length - 1], sibling_of: previous[previous.length - 1] };
      await addNoteRecord(noteRecord(token, fields));
      previous[previous.length - 1] = token;
    }
  }
  writes = [];
}

async function treeOf(notebookId: string): Promise<NoteTreeModel> {
  return buildNoteTree(await getNotesFromNotebook(notebookId, ''), 1);
}

/** The stored tree of a notebook in the outline form of `storeNotebook`. */
async function outlineOf(notebookId: string): Promise<string> {
  const text = (nodes: readonly NoteNode[]): string =>
    nodes.map((node) => (node.children.length ? `${node.id}(${text(orderedChildren(node))})` : node.id)).join(' ');
  const saved = writes;
  const outline = text((await treeOf(notebookId)).top);
  expect(writes, 'the stored tree needed repairs').toEqual(saved);
  return outline;
}

async function stored(id: string): Promise<NoteRecord | undefined> {
  return getDatabase().notes.get(id);
}

const start = 'A(A1 A2 A3 A4) B(B1) C';

describe('adding a note', () => {
  it('stores the note with the values at creation, no expanded state, and its first text item', async () => {
    await storeNotebook('nb', 'A');
    const before = Date.now();
    const id = await addNote('', 'nb', '', 'A');

    const note = await stored(id);
    expect(note).toEqual({
      id,
      name: '',
      timestamp: expect.any(Number),
      notebook_id: 'nb',
      child_of: '',
      sibling_of: 'A',
      status: '',
      selected: true,
      show_children: false,
      settings: { bold: false, strike: false, color: 'none', font_color: 'none' },
    });
    expect(note!.timestamp).toBeGreaterThanOrEqual(before);
    expect(id).toMatch(/^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$/);

    const [content] = await getDatabase().contents.toArray();
    expect(content).toEqual({
      id: expect.any(String),
      timestamp: expect.any(Number),
      note_id: id,
      sibling_of: '',
      status: '',
      type: 'text',
      data: '',
      selected: false,
      show_content: true,
      files: [],
    });
    const payloads = await getDatabase().contents_data.toArray();
    expect(payloads).toEqual([
      { id: expect.any(String), content_id: content!.id, type: '', timestamp: content!.timestamp, data: '', my_id: 'writer-of-this-run' },
    ]);
    expect(writes).toEqual([
      `notes add ${id}`,
      `notebooks nb selected_note=${id}`,
      `contents add ${content!.id}`,
      `contents_data add ${payloads[0]!.id}`,
    ]);
    expect(await outlineOf('nb')).toBe(`A ${id}`);
  });

  // Each add: the outline after it (N: the new note) and all its writes, content ids left out.
  it.each([
    {
      name: 'below a note in the middle links the former next note below the new one',
      add: (tree: NoteTreeModel) => addNoteSibling('N', 'nb', '', 'A', noteBelowId(tree, 'A')),
      outline: 'A(A1 A2 A3 A4) N B(B1) C',
      writes: ['notes add N', 'notes B sibling_of=N', 'notebooks nb selected_note=N', 'contents add', 'contents_data add'],
    },
    {
      name: 'below the last sub-note writes no neighbour',
      add: (tree: NoteTreeModel) => addNoteSibling('N', 'nb', 'A', 'A4', noteBelowId(tree, 'A4')),
      outline: 'A(A1 A2 A3 A4 N) B(B1) C',
      writes: ['notes add N', 'notebooks nb selected_note=N', 'contents add', 'contents_data add'],
    },
    {
      name: 'as first sub-note of a collapsed note links its former first sub-note below and expands it',
      add: (tree: NoteTreeModel) => addNoteChild('N', 'nb', 'A', '', orderedChildren(tree.places.get('A')!.node)[0]!.id),
      outline: 'A(N A1 A2 A3 A4) B(B1) C',
      writes: [
        'notes add N',
        'notes A1 sibling_of=N',
        'notebooks nb selected_note=N',
        'notes A showChildren=true',
        'contents add',
        'contents_data add',
      ],
    },
  ])('$name', async ({ add, outline, writes: expected }) => {
    await storeNotebook('nb', start);
    const id = await add(await treeOf('nb'));
    const named = (line: string) => (line.startsWith('contents') ? line.split(' ').slice(0, 2).join(' ') : line.replaceAll(id, 'N'));
    expect(writes.map(named)).toEqual(expected);
    expect((await outlineOf('nb')).replace(id, 'N')).toBe(outline);
    const note = (await stored(id))!;
    expect(note.name).toBe('N');
    expect('showChildren' in note).toBe(false);
  });
});

describe('relinking a moved note', () => {
  type Case = {
    name: string;
    /** Runs before the displayed tree is built. */
    before?: () => Promise<void>;
    place: (tree: NoteTreeModel) => Promise<PlaceOutcome>;
    outcome: PlaceOutcome;
    writes: string[];
    outline: string;
    other?: { id: string; outline: string };
    selected?: string | null;
  };
  const open = { id: 'nb', selected_note: 'B1' };
  const cases: Case[] = [
    {
      name: 'below the note directly above it: same position',
      place: (tree) => insertClipboardAsSybling(tree, 'A2', 'A1'),
      outcome: 'same position',
      writes: [],
      outline: start,
    },
    {
      name: 'first sub-note as first sub-note of its parent: same position',
      place: (tree) => insertClipboardAsChild(tree, 'A1', 'A'),
      outcome: 'same position',
      writes: [],
      outline: start,
    },
    {
      name: 'third sub-note as first sub-note of its parent',
      place: (tree) => insertClipboardAsChild(tree, 'A3', 'A'),
      outcome: 'moved',
      writes: ['notes A1 sibling_of=A3', 'notes A4 sibling_of=A2', 'notes A3 child_of=A', 'notes A3 sibling_of=', 'notes A showChildren=true'],
      outline: 'A(A3 A1 A2 A4) B(B1) C',
    },
    {
      name: 'the first top-level note on top: same position',
      place: (tree) => insertClipboardOnTop(tree, 'A'),
      outcome: 'same position',
      writes: [],
      outline: start,
    },
    {
      name: 'a first sub-note on top',
      place: (tree) => insertClipboardOnTop(tree, 'A1'),
      outcome: 'moved',
      writes: ['notes A sibling_of=A1', 'notes A2 sibling_of=', 'notes A1 child_of=', 'notes A1 sibling_of='],
      outline: 'A1 A(A2 A3 A4) B(B1) C',
    },
    {
      name: 'a note with sub-notes below a note of another branch takes them along',
      place: (tree) => insertClipboardAsSybling(tree, 'A', 'B1'),
      outcome: 'moved',
      writes: ['notes B sibling_of=', 'notes A child_of=B', 'notes A sibling_of=B1'],
      outline: 'B(B1 A(A1 A2 A3 A4)) C',
    },
    {
      name: 'into a notebook with notes: first there, the former first note below it',
      place: (tree) => moveNoteToNotebook(tree, 'B', 'other', open),
      outcome: 'moved',
      writes: [
        'notes O1 sibling_of=B',
        'notes C sibling_of=A',
        'notes B notebook_id=other',
        'notes B1 notebook_id=other',
        'notebooks nb selected_note=null',
        'notes B child_of=',
        'notes B sibling_of=',
      ],
      outline: 'A(A1 A2 A3 A4) C',
      other: { id: 'other', outline: 'B(B1) O1 O2' },
      selected: null,
    },
    {
      name: 'into a notebook without notes: its only top-level note; the selection elsewhere stays',
      place: (tree) => moveNoteToNotebook(tree, 'A3', 'empty', open),
      outcome: 'moved',
      writes: ['notes A4 sibling_of=A2', 'notes A3 notebook_id=empty', 'notes A3 child_of=', 'notes A3 sibling_of='],
      outline: 'A(A1 A2 A4) B(B1) C',
      other: { id: 'empty', outline: 'A3' },
      selected: 'B1',
    },
    {
      name: 'a picked note that another device deleted meanwhile: nothing written',
      before: async () => {
        await getDatabase().notes.delete('C');
      },
      place: (tree) => insertClipboardOnTop(tree, 'C'),
      outcome: 'not displayed',
      writes: [],
      outline: 'A(A1 A2 A3 A4) B(B1)',
    },
  ];

  it.each(cases)('$name', async (entry) => {
    await storeNotebook('other', 'O1 O2');
    await storeNotebook('empty', '');
    await storeNotebook('nb', start, 'B1');
    await entry.before?.();
    const tree = await treeOf('nb');
    writes = [];
    expect(await entry.place(tree)).toBe(entry.outcome);
    expect(writes).toEqual(entry.writes);
    expect(await outlineOf('nb')).toBe(entry.outline);
    if (entry.other) expect(await outlineOf(entry.other.id)).toBe(entry.other.outline);
    if (entry.selected !== undefined) expect((await getDatabase().notebooks.get('nb'))!.selected_note).toBe(entry.selected);
  });
});

describe('moving a note to the bin', () => {
  it('moves the note with three levels of sub-notes, clears the selection and closes the gap', async () => {
    await storeNotebook('nb', 'W X(X1(X11(X111)) X2) Y', 'Y');
    const tree = await treeOf('nb');
    clearNotesToDelete();
    for (const id of subtreeIds(tree, 'X')) addNoteToDelete(id);
    const x = tree.places.get('X')!.node;
    const before = Date.now();

    await setStateNotesToDeleted('nb', x, noteBelowId(tree, 'X'));

    const moved = ['X', 'X1', 'X11', 'X111', 'X2'];
    expect(writes.filter((line) => line.includes(' status=')).map((line) => line.split(' ')[1])).toEqual(moved);
    expect(writes.slice(-2)).toEqual(['notebooks nb selected_note=null', 'notes Y sibling_of=W']);
    for (const id of moved) {
      const note = (await stored(id))!;
      expect(note.status).toBe('deleted');
      expect(note.timestamp_deleted).toBeGreaterThanOrEqual(before);
    }
    // The sub-tree keeps its links, so it stays whole in the bin.
    expect((await stored('X111'))!.child_of).toBe('X11');
    expect((await stored('X2'))!.sibling_of).toBe('X1');
    expect(await outlineOf('nb')).toBe('W Y');
    expect((await getDatabase().notebooks.get('nb'))!.selected_note).toBeNull();
  });
});
