// How the archive worker opens the database: as the page has it open, with the same declared
// versions (so neither side upgrades it under the other) and, where the page has the synchronisation
// client, the same change recorder, so that what the worker imports is queued for the user's other
// devices exactly as a write in the page would be.
import { databaseVersion, type DatabaseAttachment } from '../store';
import { bookkeepingTables, createChangeRecorder } from '../sync/change-recorder';
import type { DatabaseShape } from './archive-worker-protocol';

/** The attachments that give the worker's database the shape `shape` of the page's. */
export function workerAttachments(shape: DatabaseShape): DatabaseAttachment[] {
  if (!shape.syncTables) return [];
  return [
    (db) => {
      db.version(databaseVersion + 0.1).stores(bookkeepingTables);
      db.use(
        createChangeRecorder({
          owner: () => shape.owner,
          // An import adds records under new ids, so no change of it folds into a queued one.
          isInFlight: () => false,
          pullTransactions: new WeakSet(),
        }),
      );
    },
  ];
}
