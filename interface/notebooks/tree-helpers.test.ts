// The expander's click against the real schema (fake-indexeddb): its write runs under the progress flag,
// a click while the flag is set writes nothing, and a failed write is logged and clears the flag.
import type { DBCore, DBCoreTable } from 'dexie';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { getStateIsProgressing, setStateIsProgressing } from '../core/state';
import { addNote, closeDatabase, getDatabase, type DatabaseAttachment } from '../store';
import { openFreshDatabase } from '../store/testing/fresh-database';
import { noteRecord } from '../store/testing/records';
import { toggleShowChildrenOnClick } from './tree-helpers';

/** Every write to the notes table rejects, after noting whether the progress flag was set at that moment. */
function failingNoteWrites(flagDuringWrite: boolean[]): DatabaseAttachment {
  return (db) => {
    db.use({
      stack: 'dbcore',
      name: 'failing note writes',
      create: (down: DBCore): DBCore => ({
        ...down,
        table: (name: string): DBCoreTable => {
          const table = down.table(name);
          if (name !== 'notes') return table;
          return {
            ...table,
            mutate: (request) => {
              flagDuringWrite.push(getStateIsProgressing());
              return request.type === 'put' && request.changeSpec ? Promise.reject(new Error('disk full')) : table.mutate(request);
            },
          };
        },
      }),
    });
  };
}

beforeEach(() => {
  vi.spyOn(console, 'log').mockImplementation(() => {});
});
afterEach(() => {
  setStateIsProgressing(false);
  closeDatabase();
  vi.restoreAllMocks();
});

describe('the expander of a note row', () => {
  it('writes showChildren under the progress flag and clears the flag when the write has finished', async () => {
    const flagDuringWrite: boolean[] = [];
    await openFreshDatabase([failingNoteWrites(flagDuringWrite)]);
    vi.spyOn(console, 'error').mockImplementation(() => {});
    await addNote(noteRecord('A', { showChildren: false }));
    flagDuringWrite.length = 0;

    const click = toggleShowChildrenOnClick('A', 'false');
    expect(getStateIsProgressing()).toBe(true);
    await click;
    expect(flagDuringWrite).toEqual([true]);
    expect(getStateIsProgressing()).toBe(false);
    expect(console.error).toHaveBeenCalledWith('error:', expect.anything());
  });

  it('stores the new state, and ignores a click while the flag is set', async () => {
    await openFreshDatabase();
    await addNote(noteRecord('A', { showChildren: false }));

    await toggleShowChildrenOnClick('A', 'false');
    expect((await getDatabase().notes.get('A'))?.showChildren).toBe(true);

    setStateIsProgressing(true);
    await toggleShowChildrenOnClick('A', 'true');
    expect((await getDatabase().notes.get('A'))?.showChildren).toBe(true);
    expect(getStateIsProgressing()).toBe(true);
  });
});
