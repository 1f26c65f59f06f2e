// The checks every record of an archive passes before anything is written: a plain object with a text
// id, and each field the program reads of the type it reads it as (the same rules the synchronisation
// client applies to records from other devices). A field may be absent; fields not listed are kept
// as they are.
import type { TableName } from '../store';
import { fieldKind, fieldKinds, type FieldKind } from '../store/field-kinds';
import { ArchiveError } from './archive-error';

// An archive also holds pictures kept as data-URL text, and the links of sound records.
const archiveFieldKinds: Record<TableName, Readonly<Record<string, readonly FieldKind[]>>> = {
  ...fieldKinds,
  images: { ...fieldKinds.images, img_base64: ['bytes', 'text'] },
  audios: { content_id: ['text'], sibling_of: ['text'] },
};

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
  for (const [field, allowed] of Object.entries(archiveFieldKinds[table])) {
    if (!(field in fields)) continue;
    const kind = fieldKind(fields[field]);
    if (!(allowed as readonly string[]).includes(kind)) {
      throw new ArchiveError('bad_record', `${table}/${fields.id}: field "${field}" is ${kind}, expected ${allowed.join(' or ')}`);
    }
  }
}
