// Reading an archive completely before anything is written: the manifest (format, version, counts),
// every picture and byte entry (checksums, pictures that are pictures), and every record of the six
// tables (JSON, markers, field types, unique ids). Whatever is wrong gives an ArchiveError whose code
// says what; nothing here touches the store.
import type { TableName } from '../store';
import { ArchiveError } from './archive-error';
import {
  archiveFormatName,
  archiveFormatVersion,
  archiveTables,
  bytesFolder,
  manifestEntry,
  picturesFolder,
  recordsEntry,
  type ArchiveManifest,
} from './archive-format';
import { checkRecord } from './record-checks';
import { decodeValue, isPictureText, pictureType } from './record-values';
import { yieldToPage, type ProgressReport } from './yield-to-page';
import { ZipReader, type ByteSource } from './zip-reader';

type StoredRecord = Record<string, unknown> & { id: string };

/** An archive read and checked: its manifest and the records of each table in their stored form. */
export interface ReadArchive {
  manifest: ArchiveManifest;
  tables: Record<TableName, StoredRecord[]>;
}

const decoder = new TextDecoder('utf-8', { fatal: true });

function isCount(value: unknown): value is number {
  return typeof value === 'number' && Number.isInteger(value) && value >= 0;
}

/** The manifest's text checked field by field; throws "foreign", "newer" or "damaged". */
export function checkManifest(text: string): ArchiveManifest {
  let value: unknown;
  try {
    value = JSON.parse(text);
  } catch {
    throw new ArchiveError('damaged', 'the manifest is no JSON');
  }
  const manifest = value as Partial<ArchiveManifest> | null;
  if (manifest === null || typeof manifest !== 'object' || manifest.format !== archiveFormatName) {
    throw new ArchiveError('foreign', `the manifest names no ${archiveFormatName}`);
  }
  if (!isCount(manifest.version) || manifest.version === 0) throw new ArchiveError('damaged', 'the manifest has no valid version');
  if (manifest.version > archiveFormatVersion) {
    throw new ArchiveError('newer', `format version ${manifest.version}, this program reads up to ${archiveFormatVersion}`);
  }
  if (manifest.scope !== 'notebook' && manifest.scope !== 'all') throw new ArchiveError('damaged', 'the manifest has no valid scope');
  const counts = manifest.counts as Record<string, unknown> | undefined;
  if (counts === null || typeof counts !== 'object' || !archiveTables.every((table) => isCount(counts[table]))) {
    throw new ArchiveError('damaged', 'the manifest has no valid record counts');
  }
  if (!isCount(manifest.files)) throw new ArchiveError('damaged', 'the manifest has no valid file count');
  if (!Array.isArray(manifest.notebooks) || !manifest.notebooks.every((entry) => typeof entry?.id === 'string' && typeof entry?.name === 'string')) {
    throw new ArchiveError('damaged', 'the manifest has no valid notebook list');
  }
  return manifest as ArchiveManifest;
}

function checkFile(entry: string, bytes: Uint8Array): void {
  if (!entry.startsWith(picturesFolder)) return;
  if (entry.endsWith('.txt')) {
    let text = '';
    try {
      text = decoder.decode(bytes.subarray(0, 200));
    } catch {
      // A cut in the middle of a character; the start is checked below all the same.
    }
    if (!isPictureText(text)) throw new ArchiveError('bad_picture', `${entry} is no picture`);
  } else if (pictureType(bytes) === undefined) {
    throw new ArchiveError('bad_picture', `${entry} is no picture`);
  }
}

/**
 * Reads and checks the whole archive in `source`. Resolves with its records in stored form (bytes as
 * ArrayBuffers, pictures as they were stored); rejects with an ArchiveError and reads nothing into
 * the store. `onProgress` hears the bytes read so far.
 */
export async function readArchive(source: ByteSource, onProgress?: ProgressReport): Promise<ReadArchive> {
  const zip = await ZipReader.open(source);
  if (!zip.entries.has(manifestEntry)) throw new ArchiveError('foreign', 'the zip holds no manifest');
  const manifest = checkManifest(decodeText(await zip.read(manifestEntry), manifestEntry));
  let bytesRead = 0;
  const report = (bytes: number) => {
    bytesRead += bytes;
    onProgress?.('reading', Math.min(bytesRead, source.size), source.size);
  };

  const files = new Map<string, Uint8Array>();
  for (const [name, entry] of zip.entries) {
    if (!name.startsWith(picturesFolder) && !name.startsWith(bytesFolder)) continue;
    const bytes = await zip.read(name);
    checkFile(name, bytes);
    files.set(name, bytes);
    report(entry.compressedSize);
    if (files.size % 20 === 0) await yieldToPage();
  }
  if (files.size !== manifest.files) {
    throw new ArchiveError('damaged', `the manifest lists ${manifest.files} files, the archive holds ${files.size}`);
  }
  const lookup = (entry: string): Uint8Array => {
    const bytes = files.get(entry);
    if (!bytes) throw new ArchiveError('damaged', `the entry ${entry} is missing`);
    return bytes;
  };

  const tables = {} as Record<TableName, StoredRecord[]>;
  for (const table of archiveTables) {
    const name = recordsEntry(table);
    const text = decodeText(await zip.read(name), name);
    report(zip.entries.get(name)!.compressedSize);
    const records: StoredRecord[] = [];
    const ids = new Set<string>();
    const lines = text.split('\n');
    if (lines[lines.length - 1] === '') lines.pop();
    for (let index = 0; index < lines.length; index++) {
      let parsed: unknown;
      try {
        parsed = JSON.parse(lines[index]!);
      } catch {
        throw new ArchiveError('damaged', `${name} line ${index + 1} is no JSON`);
      }
      let record: unknown;
      try {
        record = decodeValue(parsed, lookup, `${table} line ${index + 1}`);
      } catch (error) {
        if (error instanceof ArchiveError) throw error;
        throw new ArchiveError('bad_record', (error as Error).message);
      }
      checkRecord(table, record, index + 1);
      if (ids.has(record.id)) throw new ArchiveError('bad_record', `${table}/${record.id} appears twice`);
      ids.add(record.id);
      records.push(record);
      if (index % 1000 === 999) await yieldToPage();
    }
    if (records.length !== manifest.counts[table]) {
      throw new ArchiveError('damaged', `the manifest counts ${manifest.counts[table]} ${table}, the archive holds ${records.length}`);
    }
    tables[table] = records;
  }
  onProgress?.('reading', source.size, source.size);
  return { manifest, tables };
}

function decodeText(bytes: Uint8Array, entry: string): string {
  try {
    return decoder.decode(bytes);
  } catch {
    throw new ArchiveError('damaged', `${entry} is no UTF-8 text`);
  }
}
