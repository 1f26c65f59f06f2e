// Test support: every test gets the real database schema on its own empty in-memory IndexedDB
// (fake-indexeddb stands in for the web view's IndexedDB, which does not exist under Node).
// Never imported by application code.
import Dexie from 'dexie';
import { IDBFactory, IDBKeyRange } from 'fake-indexeddb';
import { afterEach, beforeEach, vi } from 'vitest';
import {
  closeDatabase,
  openDatabase,
  type DatabaseAttachment,
  type TarnwickDatabase,
} from '../index.ts';

/** Opens the database on a fresh in-memory IndexedDB, with optional attachments (fault injection). */
export function openFreshDatabase(attachments: DatabaseAttachment[] = []): Promise<TarnwickDatabase> {
  const indexedDB = new IDBFactory();
  // Dexie's live queries stay silent unless its global dependencies name an IndexedDB, which Node lacks.
  Dexie.dependencies.indexedDB = indexedDB;
  Dexie.dependencies.IDBKeyRange = IDBKeyRange;
  return openDatabase({ indexedDB, IDBKeyRange, attachments });
}

/**
 * Registers hooks that give each test of the file its own empty database and close it afterwards.
 * The debug log (`console.log`) is captured by a spy, so tests can read it and the output stays short.
 */
export function useFreshDatabase(): void {
  beforeEach(async () => {
    vi.spyOn(console, 'log').mockImplementation(() => {});
    await openFreshDatabase();
  });
  afterEach(() => {
    closeDatabase();
    vi.restoreAllMocks();
  });
}
