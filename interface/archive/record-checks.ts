// The checks every record of an archive passes before anything is written: a plain object with a text
// id, and each field the program reads of the type it reads it as (the same rules the synchronisation
// client applies to records from other devices). A field may be absent; fields not listed are kept
// as they are.
import type { TableName } from '../store';
import { ArchiveError } from './archive-error';

type Kind = 'text' | 'number' | 'boolean' | 'object' | 'list' | 'bytes' | 'null';

const fieldKinds: Record<TableName, Record<string, Kind[]>> = {
  notebooks: {
    name: ['text'],
    timestamp: ['number'],
    version: ['number'],
    selected_note: ['text', 'null'],
    selected_register: ['number', 'text'],
    sibling_of: ['text'],
    status: ['text'],
  },
  notes: {
    name: ['text'],
    timestamp: ['number'],
    timestamp_deleted: ['number', 'text'],
    notebook_id: ['text'],
    child_of: ['text'],
    sibling_of: ['text'],
    status: ['text'],
    selected: ['boolean'],
    show_children: ['boolean'],
    showChildren: ['boolean'],
    settings: ['object'],
  },
  contents: {
    timestamp: ['number'],
    note_id: ['text'],
    sibling_of: ['text'],
    status: ['text'],
    type: ['text'],
    data: ['text', 'object'],
    selected: ['boolean'],
    show_content: ['boolean'],
    files: ['list'],
  },
  contents_data: {
    content_id: ['text'],
    type: ['text'],
    timestamp: ['number'],
    my_id: ['text'],
  },
  images: {
    timestamp: ['number'],
    img_base64: ['bytes', 'text'],
    content_id: ['text'],
    sibling_of: ['text'],
    type: ['text'],
  },
  audios: {
    content_id: ['text'],
    sibling_of: ['text'],
  },
};

function kindOf(value: unknown): Kind | 'other' {
  if (value === null) return 'null';
  if (typeof value === 'string') return 'text';
  if (typeof value === 'number') return 'number';
  if (typeof value === 'boolean') return 'boolean';
  if (Array.isArray(value)) return 'list';
  if (value instanceof ArrayBuffer || ArrayBuffer.isView(value) || (typeof Blob !== 'undefined' && value instanceof Blob)) return 'bytes';
  if (typeof value === 'object') return 'object';
  return 'other';
}

/** Longest id taken; ids the program makes have 36 characters. */
const maxIdLength = 200;

/**
 * Checks one decoded record of `table` (`line` counts from 1, for the message). Throws an ArchiveError
 * "bad_record" naming the table, the record and the field when the record is no object, has no text
 * id, or a field the program reads holds a value of another type.
 */
export function checkRecord(table: TableName, record: unknown, line: number): asserts record is Record<string, unknown> & { id: string } {
  const where = `${table} line ${line}`;
  if (record === null || typeof record !== 'object' || Array.isArray(record)) {
    throw new ArchiveError('bad_record', `${where}: the record is no object`);
  }
  const fields = record as Record<string, unknown>;
  if (typeof fields.id !== 'string' || fields.id === '' || fields.id.length > maxIdLength) {
    throw new ArchiveError('bad_record', `${where}: the record has no valid id`);
  }
  for (const [field, allowed] of Object.entries(fieldKinds[table])) {
    if (!(field in fields)) continue;
    const kind = kindOf(fields[field]);
    if (!(allowed as string[]).includes(kind)) {
      throw new ArchiveError('bad_record', `${table}/${fields.id}: field "${field}" is ${kind}, expected ${allowed.join(' or ')}`);
    }
  }
}
