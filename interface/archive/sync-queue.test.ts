// Imports and restores with the synchronisation client attached (no service: it records changes but
// never sends them), on the real schema with fake-indexeddb: every imported record is queued as a new
// record for the user's other devices, and a restore queues the deletes and writes that make the
// account match the restored state, with the base revisions of the records it replaces.
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import Dexie from 'dexie';
import { closeDatabase, getDatabase, openDatabase } from '../store';
import { openFreshDatabase } from '../store/testing/fresh-database';
import type { QueuedChange } from '../sync/change-queue';
import { createCloudClient } from '../sync/cloud-client';
import { archiveTables } from './archive-format';
import { importArchive } from './import-archive';
import { readArchive } from './read-archive';
import { restoreArchive } from './restore-archive';
import { oneNotebook, wholeDatabase } from './record-sources';
import { archiveBytes, snapshot } from './testing/archive-helpers';
import { seedRandomDatabase } from './testing/random-database';
import { workerAttachments } from './worker-database';
import { memorySource } from './zip-reader';

const queued = (): Promise<QueuedChange[]> => getDatabase().table('_syncQueue').orderBy('seq').toArray();

beforeEach(async () => {
  vi.spyOn(console, 'log').mockImplementation(() => {});
  const client = createCloudClient();
  client.configure({ databaseUrl: null, customLoginGui: true, requireAuth: true });
  await openFreshDatabase([(db) => client.attachTo(db)]);
  await client.ready();
});

afterEach(() => {
  closeDatabase();
  vi.restoreAllMocks();
});

describe('archives and the sync queue', () => {
  it('queues every imported record as a new record', async () => {
    const seeded = await seedRandomDatabase({ seed: 21, notebooks: 2, notesPerNotebook: 6 });
    const archive = await readArchive(memorySource(await archiveBytes(oneNotebook(seeded.notebooks[0]!.id))));
    await getDatabase().table('_syncQueue').clear();
    const before = await snapshot();
    await importArchive(archive);
    const after = await snapshot();
    const added = archiveTables.flatMap((table) => after[table].filter((r) => !before[table].some((b) => b.id === r.id)).map((r) => `${table}/${r.id}`));
    const changes = await queued();
    expect(changes.every((change) => change.op === 'put' && change.base_revision === 0)).toBe(true);
    expect(changes.map((change) => `${change.table}/${change.id}`).sort()).toEqual(added.sort());
  });

  it('queues an import made on the archive worker\'s own connection as the page would, for the signed-in account', async () => {
    const seeded = await seedRandomDatabase({ seed: 23, notebooks: 2, notesPerNotebook: 4 });
    const archive = await readArchive(memorySource(await archiveBytes(oneNotebook(seeded.notebooks[1]!.id))));
    await getDatabase().table('_syncQueue').clear();
    const before = await snapshot();
    const pageVersion = getDatabase().verno;
    // The worker's connection: the same stored database, opened as workerAttachments shapes it.
    await openDatabase({ indexedDB: Dexie.dependencies.indexedDB, IDBKeyRange: Dexie.dependencies.IDBKeyRange, attachments: workerAttachments({ syncTables: true, owner: 'ana@example.org' }) });
    expect(getDatabase().verno).toBe(pageVersion);
    await importArchive(archive);
    const after = await snapshot();
    const added = archiveTables.flatMap((table) => after[table].filter((r) => !before[table].some((b) => b.id === r.id)).map((r) => `${table}/${r.id}`));
    const changes = await queued();
    expect(changes.map((change) => `${change.table}/${change.id}`).sort()).toEqual(added.sort());
    expect(changes.every((change) => change.op === 'put' && change.base_revision === 0 && change.record?.owner === 'ana@example.org')).toBe(true);
  });

  it('queues a restore as deletes and writes based on the revisions the records had', async () => {
    await seedRandomDatabase({ seed: 22, notebooks: 1, notesPerNotebook: 5 });
    const backup = await readArchive(memorySource(await archiveBytes(wholeDatabase())));
    const db = getDatabase();
    const [first, second] = (await db.notes.toArray()) as never as { id: string }[];
    // As pulled from the service: the revision is the client's own field, written without recording.
    await db.table('notes').update(first!.id, { syncRevision: 12, name: 'renamed since' });
    await db.notes.delete(second!.id);
    await db.table('notes').add({ id: 'added-since', name: 'new', notebook_id: 'x', child_of: '', sibling_of: '', status: '' });
    await db.table('_syncQueue').clear();

    await restoreArchive(backup);
    const changes = await queued();
    const of = (id: string) => changes.filter((change) => change.id === id);
    expect(of('added-since')).toMatchObject([{ op: 'delete', table: 'notes' }]);
    expect(of(first!.id)).toMatchObject([{ op: 'put', base_revision: 12 }]);
    expect(of(second!.id)).toMatchObject([{ op: 'put', base_revision: 0 }]);
    // Records the backup holds as they are now are not queued again.
    expect(changes).toHaveLength(3);
    expect(((await db.table('notes').get(first!.id)) as { syncRevision: number }).syncRevision).toBe(12);
  });
});
