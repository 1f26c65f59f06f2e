// The automatic emptying of the recycle bins: at most once per calendar day, at start-up, every note
// that has been in any bin for longer than the chosen number of days is deleted with all it owns.
// Keeps its bookkeeping in the key-value storage ("daysToKeep", "lastCleanupDate").
import { deleteNotesAndContents, getNotesDeletedBeforeXdays } from '../store/index.ts';

/** The key-value storage key of the number of days a note stays in a bin, as text. */
export const daysToKeepKey = 'daysToKeep';
/** What a missing "daysToKeep" counts as, and is stored as by the clean-up. */
export const defaultDaysToKeep = '30';
const lastCleanupDateKey = 'lastCleanupDate';
const dayInMilliseconds = 86_400_000;

/** What the clean-up reads besides the database; tests fix the clock and the storage. */
export interface CleanupTrashEnvironment {
  /** The current moment; `new Date()` by default. */
  now?: () => Date;
  /** The key-value storage; the page's `localStorage` by default. */
  storage?: Pick<Storage, 'getItem' | 'setItem'>;
}

/**
 * Empties the bins of notes moved there before local midnight today less "daysToKeep" days, unless
 * the clean-up already ran today (then it logs "---allready cleaned today"). Stores "30" when
 * "daysToKeep" is missing; on the first run on a device it only records today in "lastCleanupDate".
 * Rejects, deleting nothing and leaving "lastCleanupDate" as it was, when "daysToKeep" is not a
 * number or is negative, and with the store's error when reading or deleting fails, so the next start
 * tries again.
 */
export async function cleanupTrash(environment: CleanupTrashEnvironment = {}): Promise<void> {
  const storage = environment.storage ?? globalThis.localStorage;
  const now = environment.now?.() ?? new Date();

  if (storage.getItem(daysToKeepKey) === null) storage.setItem(daysToKeepKey, defaultDaysToKeep);
  const daysText = storage.getItem(daysToKeepKey) ?? defaultDaysToKeep;

  const today = now.toDateString();
  if (storage.getItem(lastCleanupDateKey) === null) storage.setItem(lastCleanupDateKey, today);
  if (storage.getItem(lastCleanupDateKey) === today) {
    console.log('---allready cleaned today');
    return;
  }

  const days = Number(daysText);
  // An empty or non-numeric value would make the bound 0 days or NaN, and a negative one would put the
  // bound in the future and empty every bin of notes moved there today: refuse rather than guess.
  if (daysText.trim() === '' || !Number.isFinite(days) || days < 0) {
    throw new Error(`cleanupTrash: "daysToKeep" is not a number of days: "${daysText}"`);
  }
  const startOfToday = new Date(now.getFullYear(), now.getMonth(), now.getDate()).getTime();
  const bound = startOfToday - days * dayInMilliseconds;
  const expired = await getNotesDeletedBeforeXdays(bound);
  if (expired.length > 0) await deleteNotesAndContents(expired.map((note) => note.id));
  storage.setItem(lastCleanupDateKey, today);
}
