// The types the program reads each stored field as, for records that come from outside this device's
// own writes (another device through the service, an archive). A field may be absent; fields not
// listed are not read with a fixed type and pass as they are. Pure module: no DOM, no Dexie.
import type { TableName } from './schema.ts';

/** The kind of a value as the checks tell them apart. */
export type FieldKind = 'text' | 'number' | 'boolean' | 'object' | 'list' | 'bytes' | 'null';

/** The fields of each table the program reads with a fixed type, and the kinds it accepts. */
export const fieldKinds: Readonly<Record<TableName, Readonly<Record<string, readonly FieldKind[]>>>> = {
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
    img_base64: ['bytes'],
    content_id: ['text'],
    sibling_of: ['text'],
    type: ['text'],
  },
  audios: {},
};

/** The kind of `value`; 'other' for what no stored field holds (undefined, functions, …). */
export function fieldKind(value: unknown): FieldKind | 'other' {
  if (value === null) return 'null';
  if (typeof value === 'string') return 'text';
  if (typeof value === 'number') return 'number';
  if (typeof value === 'boolean') return 'boolean';
  if (Array.isArray(value)) return 'list';
  if (value instanceof ArrayBuffer || ArrayBuffer.isView(value) || (typeof Blob !== 'undefined' && value instanceof Blob)) return 'bytes';
  if (typeof value === 'object') return 'object';
  return 'other';
}
