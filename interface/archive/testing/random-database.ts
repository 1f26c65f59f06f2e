// Test support: a seeded random database with everything a notebook can hold: deep note trees with
// broken sibling and parent links, notes in the bin, all five content types with their payloads
// (rich text, code, sketches, flash cards with all eight side parts and their pictures, galleries),
// a picture stored as a data URL, an audio record, and records that belong to no notebook. Every
// record of a table has its own timestamp, so tests can pair records across id changes.
import { getDatabase, type TableName } from '../../store';

type StoredRecord = Record<string, unknown> & { id: string };

/** A small deterministic generator (mulberry32). */
export function seededRandom(seed: number): () => number {
  let state = seed >>> 0;
  return () => {
    state = (state + 0x6d2b79f5) >>> 0;
    let t = state;
    t = Math.imul(t ^ (t >>> 15), t | 1);
    t ^= t + Math.imul(t ^ (t >>> 7), t | 61);
    return ((t ^ (t >>> 14)) >>> 0) / 4294967296;
  };
}

/** JPEG-looking bytes: the JPEG start marker, `length` seeded bytes, the end marker. */
export function pictureBytes(random: () => number, length = 64): ArrayBuffer {
  const bytes = new Uint8Array(length + 4);
  bytes.set([0xff, 0xd8, 0xff, 0xe0]);
  for (let i = 4; i < bytes.length - 2; i++) bytes[i] = Math.floor(random() * 256);
  bytes[bytes.length - 2] = 0xff;
  bytes[bytes.length - 1] = 0xd9;
  return bytes.buffer;
}

export interface RandomDatabaseOptions {
  seed: number;
  notebooks?: number;
  notesPerNotebook?: number;
}

/** The generated records per table (also written to the database of the run by `seedRandomDatabase`). */
export function randomDatabase({ seed, notebooks = 3, notesPerNotebook = 25 }: RandomDatabaseOptions): Record<TableName, StoredRecord[]> {
  const random = seededRandom(seed);
  const pick = <T>(list: readonly T[]): T => list[Math.floor(random() * list.length)]!;
  let clock = 1_700_000_000_000;
  const tick = () => (clock += 1 + Math.floor(random() * 1000));
  let idCount = 0;
  const id = () => {
    idCount += 1;
    const hex = (seed * 1_000_003 + idCount).toString(16).padStart(12, '0').slice(-12);
    return `0000${idCount.toString(16).padStart(4, '0')}-aaaa-4bbb-8ccc-${hex}`;
  };
  const tables: Record<TableName, StoredRecord[]> = { notebooks: [], notes: [], contents: [], contents_data: [], images: [], audios: [] };
  const missing = () => `dead${Math.floor(random() * 1e8).toString(16).padStart(4, '0')}-0000-4000-8000-000000000000`;

  const addPayload = (contentId: string, type: string, data: unknown, timestamp: number) =>
    tables.contents_data.push({ id: id(), content_id: contentId, type, timestamp, data, my_id: 'writer-' + seed });
  const addPicture = (contentId: string, type: string, stored: unknown) =>
    tables.images.push({ id: id(), timestamp: tick(), img_base64: stored, content_id: contentId, sibling_of: '', type });

  const sketch = () => ({
    padJSON: {
      aspectRatio: 1 / 0.65,
      strokes: Array.from({ length: 1 + Math.floor(random() * 3) }, () => ({
        points: Array.from({ length: 3 }, () => ({ x: random(), y: random() })),
        size: 0.004,
        color: pick(['#000', '#E03E2D', '#3598DB']),
        cap: 'round',
        join: 'round',
        miterLimit: 10,
      })),
    },
    lineColor: '#000',
    lineWidth: pick([3, '5']),
    penActive: true,
    eraserActive: false,
  });

  const addContents = (noteId: string) => {
    let above = '';
    const count = Math.floor(random() * 4);
    for (let c = 0; c < count; c++) {
      const type = pick(['text', 'img', 'code', 'sketch', 'flashcard'] as const);
      const contentId = id();
      const timestamp = tick();
      const card = {
        q_text: true, q_code: random() < 0.5, q_img: random() < 0.5, q_sketch: random() < 0.5,
        a_text: true, a_code: false, a_img: random() < 0.5, a_sketch: false,
        register: pick([1, 4, '7']), answered_wright: 2, answered_wrong: 1,
      };
      const data = type === 'flashcard' ? card : type === 'sketch' ? 'some sketch' : '';
      // One chain in ten names an item that is gone.
      const siblingOf = random() < 0.1 ? missing() : above;
      tables.contents.push({ id: contentId, timestamp, note_id: noteId, sibling_of: siblingOf, status: '', type, data, selected: false, show_content: random() < 0.8, files: [] });
      above = contentId;
      if (type === 'text') addPayload(contentId, '', `<p>note <strong>${Math.floor(random() * 1e6)}</strong> ünïcode ✓</p>`, timestamp);
      if (type === 'code') addPayload(contentId, '', `const x = ${Math.floor(random() * 100)};\n// "quoted" \\ back`, timestamp);
      if (type === 'sketch') addPayload(contentId, '', sketch(), timestamp);
      if (type === 'img') {
        addPayload(contentId, '', '', timestamp);
        for (let p = 0; p < 1 + Math.floor(random() * 3); p++) addPicture(contentId, '', pictureBytes(random));
      }
      if (type === 'flashcard') {
        for (const part of ['q_text', 'q_code', 'q_img', 'q_sketch', 'a_text', 'a_code', 'a_img', 'a_sketch']) {
          const value = part.endsWith('text') ? '<p>side</p>' : part.endsWith('code') ? 'print(1)' : part.endsWith('sketch') ? sketch() : '';
          addPayload(contentId, part, value, timestamp);
        }
        addPicture(contentId, 'q_img', pictureBytes(random));
        if (random() < 0.5) addPicture(contentId, 'a_img', 'data:image/png;base64,iVBORw0KGgo=');
      }
    }
  };

  let notebookAbove = '';
  for (let n = 0; n < notebooks; n++) {
    const notebookId = id();
    const noteIds: string[] = [];
    for (let k = 0; k < notesPerNotebook; k++) {
      const noteId = id();
      // Deep trees: a note hangs below one of the last few notes, or at the top.
      const parent = noteIds.length > 0 && random() < 0.7 ? noteIds[Math.max(0, noteIds.length - 1 - Math.floor(random() * 3))]! : '';
      const siblings = tables.notes.filter((note) => note.notebook_id === notebookId && note.child_of === parent);
      let siblingOf = siblings.length > 0 ? siblings[siblings.length - 1]!.id : '';
      if (random() < 0.08) siblingOf = missing();
      const inBin = random() < 0.15;
      const note: StoredRecord = {
        id: noteId, name: `note ${n}.${k} «${Math.floor(random() * 100)}»`, timestamp: tick(), notebook_id: notebookId,
        child_of: random() < 0.05 ? missing() : parent, sibling_of: siblingOf, status: inBin ? 'deleted' : '', selected: random() < 0.5,
        show_children: false, settings: { bold: random() < 0.3, strike: random() < 0.2, color: pick(['none', 'red', 'green']), font_color: 'none' },
      };
      if (inBin) note.timestamp_deleted = tick();
      else if (random() < 0.2) note.timestamp_deleted = '';
      if (random() < 0.5) note.showChildren = random() < 0.5;
      tables.notes.push(note);
      noteIds.push(noteId);
      addContents(noteId);
    }
    tables.notebooks.push({
      id: notebookId, name: `Notebook ${n}`, timestamp: tick(), version: 1,
      selected_note: n === 0 ? missing() : pick(noteIds), selected_register: pick([1, '3']), sibling_of: notebookAbove, status: '',
    });
    notebookAbove = notebookId;
  }
  // Records that belong to no notebook of the database.
  tables.notes.push({ id: id(), name: 'stray', timestamp: tick(), notebook_id: missing(), child_of: '', sibling_of: '', status: '', selected: true, show_children: false, settings: { bold: false, strike: false, color: 'none', font_color: 'none' } });
  tables.audios.push({ id: id(), timestamp: tick(), data: new Uint8Array([1, 2, 3, 4, 5]).buffer, content_id: tables.contents[0]!.id, selected: false, sibling_of: '', type: '' });
  return tables;
}

/** Writes `randomDatabase(options)` to the database of the run and gives the records. */
export async function seedRandomDatabase(options: RandomDatabaseOptions): Promise<Record<TableName, StoredRecord[]>> {
  const tables = randomDatabase(options);
  const db = getDatabase();
  for (const [table, records] of Object.entries(tables)) await db.table(table).bulkAdd(records);
  return tables;
}
