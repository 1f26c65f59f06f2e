// Writing an archive: the records of a source as JSON lines per table (deflated), their bytes as
// entries of their own (pictures stored as they are), and last the manifest with the counts. The
// writer reads batch by batch and lets the page draw between batches (in the page; a worker goes on).
import { chainOrder } from '../store/ordering';
import { databaseVersion, type TableName } from '../store';
import {
  archiveFormatName,
  archiveFormatVersion,
  archiveTables,
  bookkeepingFields,
  manifestEntry,
  recordsEntry,
  type ArchiveManifest,
} from './archive-format';
import { encodeValue, holdsBlob, isPlainJson, readBlobs, type FileNamer, type FileOut } from './record-values';
import type { RecordSource } from './record-sources';
import { yieldToPage, type ProgressReport } from './yield-to-page';
import { createDeflater, ZipWriter, type ByteSink, type DeflatedBytes, type ZipWriterOptions } from './zip-writer';

export interface WriteOptions {
  /** The program's version, written to the manifest. */
  appVersion: string;
  onProgress?: ProgressReport;
  /** The time written to the manifest; now by default. */
  now?: Date;
  /** The schema version the records were read at; the program's by default. */
  schemaVersion?: number;
  /** How the zip is written (tests: the zip64 forms throughout). */
  zip?: ZipWriterOptions;
}

const encoder = new TextEncoder();

type StoredRecord = Record<string, unknown>;

function withoutBookkeeping(record: StoredRecord): StoredRecord {
  if (!bookkeepingFields.some((field) => field in record)) return record;
  const copy = { ...record };
  for (const field of bookkeepingFields) delete copy[field];
  return copy;
}

/** The batches of `batches` with the read of the next one under way while the caller works on one. */
async function* readingAhead<T>(batches: AsyncIterable<T>): AsyncIterable<T> {
  const iterator = batches[Symbol.asyncIterator]();
  let next = iterator.next();
  for (;;) {
    const current = await next;
    if (current.done) return;
    next = iterator.next();
    // A failed read ahead is reported when its turn comes, not as an unhandled rejection.
    next.catch(() => {});
    yield current.value;
  }
}

function numberedNamer(): FileNamer {
  let count = 0;
  return {
    next(folder, extension) {
      count += 1;
      return `${folder}${String(count).padStart(6, '0')}.${extension}`;
    },
  };
}

/** The archive's notebooks in their list order (the store's order by time, then the chain). */
function notebookList(notebooks: StoredRecord[]): { id: string; name: string }[] {
  const byTime = [...notebooks].sort((a, b) => {
    const ta = typeof a.timestamp === 'number' ? a.timestamp : 0;
    const tb = typeof b.timestamp === 'number' ? b.timestamp : 0;
    return ta - tb || String(a.id).localeCompare(String(b.id));
  });
  return chainOrder(byTime as never[]).map((notebook: StoredRecord) => ({
    id: String(notebook.id),
    name: typeof notebook.name === 'string' ? notebook.name : '',
  }));
}

/**
 * Writes the archive of `source` to `sink` and resolves with its manifest. Rejects with the sink's
 * error (a HostFileError from the host), or an Error naming a record
 * whose value cannot be archived; the sink then holds a partial file that the caller must drop.
 */
export async function writeArchive(source: RecordSource, sink: ByteSink, options: WriteOptions): Promise<ArchiveManifest> {
  const zip = new ZipWriter(sink, options.zip);
  const namer = numberedNamer();
  const total = Math.max(1, await source.total());
  const counts = {} as Record<TableName, number>;
  const notebooks: StoredRecord[] = [];
  let done = 0;
  let files = 0;
  options.onProgress?.('writing', 0, total);
  // A table's record lines are still being deflated (on the helper worker) while the next table is
  // read and written; their entries are added once all tables are through.
  const deflating: { name: string; done: Promise<DeflatedBytes> }[] = [];
  for (const table of archiveTables) {
    const deflater = createDeflater();
    counts[table] = 0;
    for await (const batch of readingAhead(source.batches(table))) {
      const lines: string[] = [];
      const batchFiles: FileOut[] = [];
      for (const stored of batch) {
        const record = withoutBookkeeping((holdsBlob(stored) ? await readBlobs(stored) : stored) as StoredRecord);
        if (table === 'notebooks') notebooks.push(record);
        // Most records are JSON as they are (a picture's text is not: it goes to an entry of its own).
        if (table !== 'images' && isPlainJson(record)) {
          lines.push(JSON.stringify(record));
          continue;
        }
        const encoded: Record<string, unknown> = {};
        for (const [field, value] of Object.entries(record)) {
          if (value === undefined) continue;
          try {
            encoded[field] = encodeValue(value, batchFiles, namer, table === 'images' && field === 'img_base64');
          } catch (error) {
            throw new Error(`${table}/${String(record.id)}: field "${field}": ${(error as Error).message}`);
          }
        }
        lines.push(JSON.stringify(encoded));
      }
      if (lines.length > 0) deflater.push(encoder.encode(lines.join('\n') + '\n'));
      for (const file of batchFiles) await zip.addStored(file.entry, file.bytes);
      files += batchFiles.length;
      counts[table] += batch.length;
      done += batch.length;
      options.onProgress?.('writing', Math.min(done, total), total);
      await yieldToPage();
    }
    const ended = deflater.end();
    // A failure is reported when the entry's turn comes, not as an unhandled rejection.
    ended.catch(() => {});
    deflating.push({ name: recordsEntry(table), done: ended });
  }
  for (const entry of deflating) await zip.addDeflated(entry.name, await entry.done);
  const manifest: ArchiveManifest = {
    format: archiveFormatName,
    version: archiveFormatVersion,
    app_version: options.appVersion,
    created: (options.now ?? new Date()).toISOString(),
    scope: source.scope,
    schema_version: options.schemaVersion ?? databaseVersion,
    notebooks: notebookList(notebooks),
    counts,
    files,
  };
  const manifestDeflater = createDeflater();
  manifestDeflater.push(encoder.encode(JSON.stringify(manifest, null, 2) + '\n'));
  await zip.addDeflated(manifestEntry, await manifestDeflater.end());
  await zip.finish();
  options.onProgress?.('writing', total, total);
  return manifest;
}
