// Test support: archives written into memory, and snapshots of the six tables for comparisons.
import { getDatabase, type TableName } from '../../store';
import { archiveTables } from '../archive-format';
import { writeArchive } from '../export-archive';
import type { RecordSource } from '../record-sources';
import type { ZipWriterOptions } from '../zip-writer';

type StoredRecord = Record<string, unknown> & { id: string };

/** Writes the archive of `source` into memory and gives its bytes; `zip` as writeArchive takes it. */
export async function archiveBytes(source: RecordSource, zip?: ZipWriterOptions): Promise<Uint8Array> {
  const parts: Uint8Array[] = [];
  await writeArchive(source, { write: async (bytes) => void parts.push(bytes.slice()) }, { appVersion: 'test', now: new Date(0), zip });
  const out = new Uint8Array(parts.reduce((sum, part) => sum + part.length, 0));
  let at = 0;
  for (const part of parts) {
    out.set(part, at);
    at += part.length;
  }
  return out;
}

/** Every record of the six tables, each table sorted by id. */
export async function snapshot(): Promise<Record<TableName, StoredRecord[]>> {
  const db = getDatabase();
  const out = {} as Record<TableName, StoredRecord[]>;
  for (const table of archiveTables) out[table] = (await db.table(table).orderBy(':id').toArray()) as StoredRecord[];
  return out;
}
