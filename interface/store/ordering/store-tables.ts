// The writers of the ordering and relinking code bound to the store's table functions: what the
// program uses outside tests. Kept apart so that the algorithms themselves import nothing of the store.
import type { ContentRecord, NoteRecord, NotebookRecord } from '../index.ts';
import { addContent, addNote, addNotebook, modifyContent, modifyNote, modifyNotebook } from '../index.ts';
import type { ChainTables } from './chain.ts';

/**
 * `notebooks`, `notes` and `contents` through `addNotebook`/`modifyNotebook`, `addNote`/`modifyNote`
 * and `addContent`/`modifyContent`. The add callers build complete records of the table's type.
 */
export const storeTables: ChainTables = {
  notebooks: {
    add: (record) => addNotebook(record as NotebookRecord),
    modify: (id, field, value) => modifyNotebook(id, field, value),
  },
  notes: {
    add: (record) => addNote(record as NoteRecord),
    modify: (id, field, value) => modifyNote(id, field, value),
  },
  contents: {
    add: (record) => addContent(record as ContentRecord),
    modify: (id, field, value) => modifyContent(id, field, value),
  },
};
