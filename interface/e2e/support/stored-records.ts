// Reading and seeding the program's database from a test, with plain IndexedDB, as stored.
import type { Page } from 'playwright-core';

/** A record of any table: its id and whatever else it holds. */
export interface StoredRecord {
  id: string;
  [field: string]: unknown;
}

/** Every record of one table, read with plain IndexedDB. */
export function readTable(page: Page, table: string): Promise<StoredRecord[]> {
  return page.evaluate(
    (name) =>
      new Promise<StoredRecord[]>((resolve, reject) => {
        const request = indexedDB.open('TarnwicksDBcloud');
        request.onerror = () => reject(request.error);
        request.onsuccess = () => {
          const db = request.result;
          const read = db.transaction(name).objectStore(name).getAll();
          read.onsuccess = () => {
            db.close();
            resolve(read.result as StoredRecord[]);
          };
          read.onerror = () => reject(read.error);
        };
      }),
    table,
  );
}

/**
 * Puts records into tables with plain IndexedDB in one transaction, as another device's sync would leave
 * them; the program sees them through its live queries. Rejects when a table is unknown or a put fails.
 */
export function putRecords(page: Page, records: Record<string, StoredRecord[]>): Promise<void> {
  return page.evaluate(
    (byTable) =>
      new Promise<void>((resolve, reject) => {
        const request = indexedDB.open('TarnwicksDBcloud');
        request.onerror = () => reject(request.error);
        request.onsuccess = () => {
          const db = request.result;
          const tx = db.transaction(Object.keys(byTable), 'readwrite');
          for (const [table, list] of Object.entries(byTable)) for (const record of list) tx.objectStore(table).put(record);
          tx.oncomplete = () => {
            db.close();
            resolve();
          };
          tx.onerror = () => reject(tx.error);
        };
      }),
    records,
  );
}
