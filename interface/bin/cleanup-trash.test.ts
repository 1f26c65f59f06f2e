// The automatic emptying of the recycle bins, on the real store with a fixed clock. The key-value
// storage is an in-memory stand-in for the page's localStorage, which Node does not have.
import { describe, expect, it, vi } from 'vitest';
import { addContent, addNote, findNote, getContentArrayFromNote, getDatabase } from '../store/index.ts';
import { failingDeletesOn } from '../store/testing/fault-injection.ts';
import { openFreshDatabase, useFreshDatabase } from '../store/testing/fresh-database.ts';
import { contentRecord, noteRecord } from '../store/testing/records.ts';
import { cleanupTrash } from './cleanup-trash.ts';

useFreshDatabase();

/** In-memory stand-in for localStorage. */
function memoryStorage(entries: Record<string, string> = {}): Pick<Storage, 'getItem' | 'setItem'> & {
  entries: Record<string, string>;
} {
  return {
    entries,
    getItem: (key) => entries[key] ?? null,
    setItem: (key, value) => {
      entries[key] = value;
    },
  };
}

/** Runs the clean-up as a start at the given local time. */
function startAt(storage: Pick<Storage, 'getItem' | 'setItem'>, ...time: [number, number, number, number?]) {
  const [year, month, day, hour = 9] = time;
  return cleanupTrash({ storage, now: () => new Date(year, month, day, hour) });
}

async function binNote(id: string, deletedAt: number | '' | undefined): Promise<void> {
  const fields = deletedAt === undefined ? {} : { status: 'deleted', timestamp_deleted: deletedAt };
  await addNote(noteRecord(id, fields));
  await addContent(contentRecord(`${id}-text`, { note_id: id }));
}

async function exists(id: string): Promise<boolean> {
  return (await findNote(id)) !== undefined;
}

const january = 0;
const february = 1;

describe('cleanupTrash', () => {
  it('with 30 days keeps a note binned at 15:00 on the 1st through the 31st and deletes it on the 32nd day', async () => {
    const storage = memoryStorage({ daysToKeep: '30', lastCleanupDate: 'Tue Dec 31 2024' });
    await binNote('binned-1st', new Date(2025, january, 1, 15).getTime());
    await binNote('binned-2nd', new Date(2025, january, 2, 0, 30).getTime());
    await binNote('restored', '');
    await binNote('live', undefined);

    await startAt(storage, 2025, january, 31, 23);
    expect(await exists('binned-1st')).toBe(true);
    expect(storage.entries.lastCleanupDate).toBe('Fri Jan 31 2025');

    await startAt(storage, 2025, february, 1, 0);
    expect(await exists('binned-1st')).toBe(false);
    expect(await getContentArrayFromNote('binned-1st')).toEqual([]);
    expect(storage.entries.lastCleanupDate).toBe('Sat Feb 01 2025');
    for (const kept of ['binned-2nd', 'restored', 'live']) expect(await exists(kept)).toBe(true);
  });

  it('runs once a day: a second start on the same day, or a shorter period, waits for the next day', async () => {
    const storage = memoryStorage({ daysToKeep: '60', lastCleanupDate: 'Fri Jan 31 2025' });
    await binNote('old', new Date(2025, january, 1, 12).getTime());

    await startAt(storage, 2025, february, 10, 8);
    storage.setItem('daysToKeep', '10');
    await startAt(storage, 2025, february, 10, 20);
    expect(await exists('old')).toBe(true);
    expect(console.log).toHaveBeenCalledWith('---allready cleaned today');

    await startAt(storage, 2025, february, 11, 8);
    expect(await exists('old')).toBe(false);
  });

  it('on the first start on a device only records the day and the default period', async () => {
    const storage = memoryStorage();
    await binNote('ancient', 1);

    await startAt(storage, 2025, february, 1);
    expect(await exists('ancient')).toBe(true);
    expect(storage.entries).toEqual({ daysToKeep: '30', lastCleanupDate: 'Sat Feb 01 2025' });
  });

  it('reads a period other than the three offered as that number of days', async () => {
    const storage = memoryStorage({ daysToKeep: '2', lastCleanupDate: 'Fri Jan 31 2025' });
    await binNote('three-days', new Date(2025, january, 29, 12).getTime());
    await binNote('two-days', new Date(2025, january, 30, 12).getTime());

    await startAt(storage, 2025, february, 1);
    expect([await exists('three-days'), await exists('two-days')]).toEqual([false, true]);
  });

  it.each([
    ['the period is not a number', { daysToKeep: 'ten' }, []],
    ['the period is empty', { daysToKeep: '' }, []],
    ['the period is negative', { daysToKeep: '-5' }, []],
    ['a note cannot be deleted', { daysToKeep: '30' }, [failingDeletesOn('notes')]],
  ])('stops before recording the day when %s, deleting nothing', async (_case, entries, attachments) => {
    await openFreshDatabase(attachments);
    const storage = memoryStorage({ ...entries, lastCleanupDate: 'Fri Jan 31 2025' });
    await binNote('old', 1);

    await expect(startAt(storage, 2025, february, 1)).rejects.toThrow();
    expect(await exists('old')).toBe(true);
    expect(storage.entries.lastCleanupDate).toBe('Fri Jan 31 2025');
    expect(await getDatabase().contents.count()).toBe(1);
  });
});
