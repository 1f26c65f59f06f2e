// The archive format's fixed parts: its name and version, the entries it holds, the manifest, and the
// fields of each table that name another record (rewritten when an archive is imported). The format is
// described for people in docs/archive-format.md; change both together.
import type { TableName } from '../store';

/** The `format` value of every manifest. */
export const archiveFormatName = 'tarnwick-archive';
/** The major version this program writes; it reads this one and refuses newer ones. */
export const archiveFormatVersion = 1;
/** File name extension of archives and backups. */
export const archiveExtension = '.tarnwick';

/** The six tables, in the order their entries are written and read. */
export const archiveTables: readonly TableName[] = ['notebooks', 'notes', 'contents', 'contents_data', 'images', 'audios'];

export const manifestEntry = 'manifest.json';

/** The entry holding the records of `table`, one JSON text per line. */
export function recordsEntry(table: TableName): string {
  return `records/${table}.jsonl`;
}

/** Where picture entries (image bytes, or a picture's stored text) live; only pictures go here. */
export const picturesFolder = 'pictures/';
/** Where other raw bytes of records live. */
export const bytesFolder = 'bytes/';

/** What an archive holds: one notebook, or the whole database (export of all notebooks, backups). */
export type ArchiveScope = 'notebook' | 'all';

/** The manifest, `manifest.json`. */
export interface ArchiveManifest {
  format: typeof archiveFormatName;
  version: number;
  app_version: string;
  /** ISO 8601 time of writing, in UTC. */
  created: string;
  scope: ArchiveScope;
  /** The database schema version the records were read from. */
  schema_version: number;
  /** The archive's notebooks (id and name), in their list order. */
  notebooks: { id: string; name: string }[];
  /** Number of records per table entry. */
  counts: Record<TableName, number>;
  /** Number of picture and byte entries. */
  files: number;
}

/** Which table the id in a linking field names. Fields not listed carry no ids. */
export const linkFields: Record<TableName, Record<string, TableName>> = {
  notebooks: { sibling_of: 'notebooks', selected_note: 'notes' },
  notes: { notebook_id: 'notebooks', child_of: 'notes', sibling_of: 'notes' },
  contents: { note_id: 'notes', sibling_of: 'contents' },
  contents_data: { content_id: 'contents' },
  images: { content_id: 'contents', sibling_of: 'images' },
  audios: { content_id: 'contents', sibling_of: 'audios' },
};

/** Fields whose values are payloads that may hold ids of the archive's records anywhere inside. */
export const payloadFields: Partial<Record<TableName, readonly string[]>> = {
  contents: ['data'],
  contents_data: ['data'],
};

/** Fields the synchronisation client keeps on records for itself; they stay out of archives. */
export const bookkeepingFields: readonly string[] = ['syncRevision', 'owner', 'realmId'];
