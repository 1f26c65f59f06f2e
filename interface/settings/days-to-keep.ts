// The recycle-bin period the settings pane offers: how many days a note stays in a bin before the
// automatic emptying deletes it, kept as text under "daysToKeep" in the key-value storage.
import { daysToKeepKey, defaultDaysToKeep } from '../bin/cleanup-trash';

/** The periods offered, in days, as they are stored. */
export const daysToKeepChoices = ['10', '30', '60'] as const;

type KeyValueStorage = Pick<Storage, 'getItem' | 'setItem'>;

/**
 * The stored period, or "30" when the key is missing or the storage cannot be read. A stored value
 * other than the three offered is given as it is (no row is chosen for it).
 */
export function readDaysToKeep(storage: KeyValueStorage = globalThis.localStorage): string {
  try {
    return storage.getItem(daysToKeepKey) ?? defaultDaysToKeep;
  } catch (error) {
    console.error('---- reading "daysToKeep" failed:', error);
    return defaultDaysToKeep;
  }
}

/** Stores `days` under "daysToKeep" at once. Throws the storage's error (a full or refused storage). */
export function storeDaysToKeep(days: string, storage: KeyValueStorage = globalThis.localStorage): void {
  storage.setItem(daysToKeepKey, days);
}
