// Backups on the real schema (fake-indexeddb for the web view's IndexedDB) into a backups folder in
// memory: the day's backup and the rotation, a restore that backs up the current state first and
// replaces everything in one step, and the backup of a stored database older than the schema.
import { IDBFactory, IDBKeyRange } from 'fake-indexeddb';
import { describe, expect, it, vi } from 'vitest';
import { addNote, databaseName, getDatabase } from '../store';
import { useFreshDatabase } from '../store/testing/fresh-database';
import { noteRecord } from '../store/testing/records';
import { archiveTables } from './archive-format';
import { backupDate, backupIfDue, backupName, makeBackup, programBackups } from './backups';
import { readArchive } from './read-archive';
import { restoreBackup } from './restore-backup';
import { snapshot } from './testing/archive-helpers';
import { memoryBackupFolder } from './testing/memory-backup-folder';
import { seedRandomDatabase } from './testing/random-database';
import { backupBeforeUpgrade } from './upgrade-backup';
import { memorySource } from './zip-reader';

useFreshDatabase();

const at = (day: number, hour = 9) => new Date(2026, 11, day, hour, 30, 15);

describe('backups', () => {
  it('names backups by local time and reads the time back; other names are not backups', () => {
    expect(backupName(at(3))).toBe('tarnwick-backup-20261203-093015.tarnwick');
    expect(backupDate(backupName(at(3), 'before-restore'))).toEqual(at(3));
    expect(programBackups([{ name: 'notes.tarnwick', size: 1, modifiedMs: 0 }])).toEqual([]);
  });

  it('makes one backup a day and keeps the newest few', async () => {
    await seedRandomDatabase({ seed: 5, notebooks: 1, notesPerNotebook: 5 });
    const folder = memoryBackupFolder();
    const options = { folder, appVersion: 'test' };
    expect(await backupIfDue(3, { ...options, now: at(1) })).toBe(backupName(at(1)));
    expect(await backupIfDue(3, { ...options, now: at(1, 18) })).toBeUndefined();
    for (const day of [2, 3, 4, 5]) await backupIfDue(3, { ...options, now: at(day) });
    expect([...folder.files.keys()].sort()).toEqual([at(3), at(4), at(5)].map((date) => backupName(date)));
    // What a backup holds is the whole database.
    const archive = await readArchive(memorySource(folder.files.get(backupName(at(5)))!));
    const stored = await snapshot();
    for (const table of archiveTables) expect(archive.tables[table].length).toBe(stored[table].length);
  });

  it('leaves no file when writing a backup fails', async () => {
    const folder = memoryBackupFolder();
    folder.failWrites = 'no_space';
    await seedRandomDatabase({ seed: 6, notebooks: 1, notesPerNotebook: 3 });
    await expect(makeBackup(7, { folder, appVersion: 'test', now: at(1) })).rejects.toMatchObject({ code: 'no_space' });
    expect(folder.files.size).toBe(0);
  });

  it('holds one state of the database: a write made while the backup runs is wholly in it or wholly out', async () => {
    const seeded = await seedRandomDatabase({ seed: 7, notebooks: 2, notesPerNotebook: 10 });
    const before = await snapshot();
    const db = getDatabase();
    const gone = seeded.notebooks[0]!.id;
    let moved: Promise<void> | undefined;
    const folder = memoryBackupFolder();
    // Once the backup has begun writing, a notebook and its notes are removed in one step.
    const onProgress = (_phase: string, done: number) => {
      if (done === 0 || moved) return;
      moved = db.transaction('rw', db.notebooks, db.notes, async () => {
        await db.notes.where('[notebook_id+status]').between([gone], [gone, []]).delete();
        await db.notebooks.delete(gone);
      });
    };
    const name = await makeBackup(7, { folder, appVersion: 'test', now: at(1), onProgress });
    await moved;
    const after = await snapshot();
    const archive = await readArchive(memorySource(folder.files.get(name)!));
    const ids = (table: 'notebooks' | 'notes', state: Awaited<ReturnType<typeof snapshot>>) => state[table].map((record) => record.id).sort();
    const held = { notebooks: archive.tables.notebooks.map((record) => record.id).sort(), notes: archive.tables.notes.map((record) => record.id).sort() };
    expect(after.notebooks.length).toBe(before.notebooks.length - 1);
    expect([ids('notebooks', before), ids('notebooks', after)]).toContainEqual(held.notebooks);
    const sameState = held.notebooks.length === before.notebooks.length ? before : after;
    expect(held.notes).toEqual(ids('notes', sameState));
  });

  it('restores a backup after backing up the current state, and keeps the sync bookkeeping of records that stay', async () => {
    await seedRandomDatabase({ seed: 8, notebooks: 2, notesPerNotebook: 10 });
    const folder = memoryBackupFolder();
    const backup = await makeBackup(7, { folder, appVersion: 'test', now: at(1) });
    const backedUp = await snapshot();

    const db = getDatabase();
    const kept = backedUp.notes[0]!;
    await db.notes.update(kept.id, { name: 'changed since', syncRevision: 41 } as never);
    await addNote(noteRecord('added-since', { notebook_id: backedUp.notebooks[0]!.id }));
    await db.notebooks.delete(backedUp.notebooks[1]!.id);
    const current = await snapshot();

    const safety = await restoreBackup(backup, { folder, appVersion: 'test', keep: 7, now: at(2) });
    expect(safety).toBe(backupName(at(2), 'before-restore'));
    const saved = await readArchive(memorySource(folder.files.get(safety)!));
    expect(saved.tables.notes.find((note) => note.id === 'added-since')).toBeDefined();
    expect(saved.tables.notebooks.length).toBe(current.notebooks.length);

    const restored = await snapshot();
    const { syncRevision, ...keptNow } = restored.notes.find((note) => note.id === kept.id)!;
    expect(syncRevision).toBe(41);
    expect(keptNow).toEqual(kept);
    expect(restored.notes.some((note) => note.id === 'added-since')).toBe(false);
    for (const table of archiveTables) {
      expect(restored[table].map((record) => record.id), table).toEqual(backedUp[table].map((record) => record.id));
    }
  });

  it('restores nothing from a damaged backup, and the current state stays', async () => {
    await seedRandomDatabase({ seed: 9, notebooks: 1, notesPerNotebook: 4 });
    const folder = memoryBackupFolder();
    const backup = await makeBackup(7, { folder, appVersion: 'test', now: at(1) });
    folder.files.set(backup, folder.files.get(backup)!.slice(0, 100));
    await addNote(noteRecord('added-since'));
    const before = await snapshot();
    await expect(restoreBackup(backup, { folder, appVersion: 'test', keep: 7, now: at(2) })).rejects.toMatchObject({ code: 'damaged' });
    expect(await snapshot()).toEqual(before);
  });

  it('backs up a stored database older than the schema, read at its own version', async () => {
    // The page's own globals, which Node lacks.
    vi.stubGlobal('IDBKeyRange', IDBKeyRange);
    const factory = new IDBFactory();
    await new Promise<void>((resolve, reject) => {
      const request = factory.open(databaseName, 360);
      request.onupgradeneeded = () => {
        const old = request.result;
        for (const table of ['notebooks', 'notes', 'contents', 'contents_data', 'images']) old.createObjectStore(table, { keyPath: 'id' });
        old.createObjectStore('legacy', { keyPath: 'id' });
        request.transaction!.objectStore('notes').put({ id: 'n1', name: 'old note', notebook_id: 'b1' });
        request.transaction!.objectStore('notebooks').put({ id: 'b1', name: 'old notebook', timestamp: 1 });
      };
      request.onsuccess = () => (request.result.close(), resolve());
      request.onerror = () => reject(request.error);
    });
    const folder = memoryBackupFolder();
    const name = await backupBeforeUpgrade(factory, { folder, available: true, now: at(4) });
    expect(name).toBe(backupName(at(4), 'before-upgrade'));
    const archive = await readArchive(memorySource(folder.files.get(name!)!));
    expect(archive.manifest.schema_version).toBe(36);
    expect(archive.tables.notes).toEqual([{ id: 'n1', name: 'old note', notebook_id: 'b1' }]);
    expect(archive.tables.audios).toEqual([]);
    // Current or missing databases need no backup.
    expect(await backupBeforeUpgrade(new IDBFactory(), { folder, available: true })).toBeUndefined();
    vi.unstubAllGlobals();
  });
});
