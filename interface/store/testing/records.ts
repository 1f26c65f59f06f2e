// Test support: complete records with the values at creation, overridable field by field. Overrides
// may carry wrong types on purpose, as records from another device can.
import type {
  ContentDataRecord,
  ContentRecord,
  ImageRecord,
  NoteRecord,
  NotebookRecord,
} from '../index.ts';

type Loose<T> = { [K in keyof T]?: unknown } & Record<string, unknown>;

export function notebookRecord(id: string, fields: Loose<NotebookRecord> = {}): NotebookRecord {
  return {
    id,
    name: `notebook ${id}`,
    timestamp: 1,
    version: 1,
    selected_note: null,
    selected_register: 1,
    sibling_of: '',
    status: '',
    ...fields,
  } as NotebookRecord;
}

export function noteRecord(id: string, fields: Loose<NoteRecord> = {}): NoteRecord {
  return {
    id,
    name: `note ${id}`,
    timestamp: 1,
    notebook_id: 'notebook',
    child_of: '',
    sibling_of: '',
    status: '',
    selected: true,
    show_children: false,
    settings: { bold: false, strike: false, color: 'none', font_color: 'none' },
    ...fields,
  } as NoteRecord;
}

export function contentRecord(id: string, fields: Loose<ContentRecord> = {}): ContentRecord {
  return {
    id,
    timestamp: 1,
    note_id: 'note',
    sibling_of: '',
    status: '',
    type: 'text',
    data: '',
    selected: false,
    show_content: true,
    files: [],
    ...fields,
  } as ContentRecord;
}

export function contentDataRecord(id: string, fields: Loose<ContentDataRecord> = {}): ContentDataRecord {
  return {
    id,
    content_id: 'content',
    type: '',
    timestamp: 1,
    data: '',
    my_id: 'writer',
    ...fields,
  } as ContentDataRecord;
}

export function imageRecord(id: string, fields: Loose<ImageRecord> = {}): ImageRecord {
  return {
    id,
    timestamp: 1,
    img_base64: new Uint8Array([0xff, 0xd8, 0xff, 0xd9]).buffer,
    content_id: 'content',
    sibling_of: '',
    type: '',
    ...fields,
  } as ImageRecord;
}
