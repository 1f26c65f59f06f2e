// The database's name, version and index declarations. These are the stored format shared with every
// other device and with earlier runs: changing a declaration or the version changes what is on disk.

/** Name of the IndexedDB database. */
export const databaseName = 'TarnwicksDBcloud';

/** Schema version as Dexie counts it (IndexedDB itself stores ten times this: 370). */
export const databaseVersion = 37;

/**
 * Index declaration of every table in Dexie's syntax: the first name is the primary key (a text the
 * writer supplies), "[a+b]" is one compound index. Kept verbatim, blanks included.
 */
export const tableDeclarations = {
  notebooks: 'id, timestamp, version, name, selected_note, selected_register, status, sibling_of, settings',
  notes:
    'id, timestamp, timestamp_deleted, [notebook_id+status], name, sibling_of, show_children, selected, child_of, settings',
  contents:
    'id, timestamp, [note_id+status+type], data, sibling_of, selected, selected_item, show_content, files, settings',
  contents_data: 'id, [content_id+type], timestamp, data, my_id',
  images: 'id, timestamp, img_base64, content_id, selected, sibling_of, type, settings',
  audios: 'id, timestamp, data,content_id, selected, sibling_of, type, settings',
} as const;

export type TableName = keyof typeof tableDeclarations;
