// Reading the program's database from a test, with plain IndexedDB, as stored.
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
