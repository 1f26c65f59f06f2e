// Record types of the six tables, as the program writes them at creation. Records that arrive from
// other devices may differ (missing fields, other value types, extra fields); readers must treat every
// field as possibly absent or of another type, and the table functions pass such records on as they are.

/** Display style of a note's title. */
export interface NoteSettings {
  bold: boolean;
  strike: boolean;
  /** Name of a background colour, or "none". */
  color: string;
  /** Always "none". */
  font_color: string;
}

/** The style a note without `settings` is shown with; a fresh object on every call. */
export function defaultNoteSettings(): NoteSettings {
  return { bold: false, strike: false, color: 'none', font_color: 'none' };
}

/** One notebook of the dashboard list. */
export interface NotebookRecord {
  id: string;
  name: string;
  /** Creation time in ms; orders the notebook list query. */
  timestamp: number;
  /** Always 1; nothing reads it. */
  version: number;
  /** The note shown in this notebook's note pane, or null. */
  selected_note: string | null;
  /** Flash-card tab chosen for study, 1 to 24: a number at creation, a digit text once picked. */
  selected_register: number | string;
  /** Id of the notebook directly above in the list; empty for the first. */
  sibling_of: string;
  /** Always empty. */
  status: string;
}

/** One note of a notebook's tree. */
export interface NoteRecord {
  id: string;
  name: string;
  timestamp: number;
  notebook_id: string;
  /** Id of the parent note; empty at the top level. */
  child_of: string;
  /** Id of the note directly above among the notes with the same parent; empty for the first. */
  sibling_of: string;
  /** Empty while live, "deleted" while in the recycle bin. */
  status: string;
  /** Chosen for study. */
  selected: boolean;
  /** Written false at creation and never used again; part of the stored format. */
  show_children: boolean;
  settings: NoteSettings;
  /** Time of the move to the bin in ms; the empty text after a restore; absent before. */
  timestamp_deleted?: number | '';
  /** Whether the tree shows the note's children; absent reads as collapsed. */
  showChildren?: boolean;
}

/** The content types the program writes. Records from elsewhere may carry other texts. */
export type ContentType = 'text' | 'img' | 'code' | 'sketch' | 'flashcard';

/** The content-level data of a flash card: the eight side-part switches and the study tab. */
export interface CardData {
  q_text: boolean;
  q_code: boolean;
  q_img: boolean;
  q_sketch: boolean;
  a_text: boolean;
  a_code: boolean;
  a_img: boolean;
  a_sketch: boolean;
  register: number | string;
  answered_wright: number;
  answered_wrong: number;
}

/** One content item of a note. */
export interface ContentRecord {
  id: string;
  timestamp: number;
  note_id: string;
  sibling_of: string;
  /** Always empty; the content queries ask for empty. */
  status: string;
  type: ContentType | string;
  /** Empty text for "text", "img" and "code"; "some sketch" for "sketch"; the card for "flashcard". */
  data: string | CardData;
  /** Nothing reads it. */
  selected: boolean;
  show_content: boolean;
  /** Always an empty list. */
  files: unknown[];
}

/** The payload of a content item (or of one flash-card side part). */
export interface ContentDataRecord {
  id: string;
  content_id: string;
  /** Empty for a single payload; a side-part name such as "q_text" for a flash card. */
  type: string;
  /** Time of the last write of `data`. */
  timestamp: number;
  /** HTML, code text, a sketch object, ... (the content type's editor decides). */
  data: unknown;
  /** Writer id of the run that wrote the record last. */
  my_id: string;
}

/** One stored picture. */
export interface ImageRecord {
  id: string;
  timestamp: number;
  /** The JPEG bytes (raw bytes despite the name). */
  img_base64: ArrayBuffer;
  content_id: string;
  /** Always empty. */
  sibling_of: string;
  /** Empty for a gallery picture; "q_img" or "a_img" for a flash-card side. */
  type: string;
}
