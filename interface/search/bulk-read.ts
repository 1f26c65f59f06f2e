// Reading the searched records of many notes at once: one read of the contents table and one of the
// payload table, where a request per note and per payload would cost several seconds for a notebook of
// thousands of notes. Gives what the per-note reads of ./search-contents.ts give: a note's live
// contents in the index's order, and for a content and a payload type the payload with the lowest id.
// Run it inside a read transaction on both tables. Pure: no DOM, no Svelte.
import { cmp } from 'dexie';
import { getDatabase, type ContentDataRecord, type ContentRecord } from '../store';
import { isIndexKey } from '../store/results';

/** The records of the notes read, to look up from. */
export interface BulkRecords {
  /** The live contents of note `noteId` (status empty, a valid `type`), by `type`, then `id`. */
  contentsOf(noteId: string): ContentRecord[];
  /** The payload of content `contentId` with `type`, the one with the lowest id when there are several. */
  payloadOf(contentId: string, type: string): ContentDataRecord | undefined;
}

const pairKey = (contentId: string, type: string) => `${contentId}\u0000${type}`;

/** Reads the contents of `noteIds` and every payload there is; rejects with the store's error. */
export async function readSearchedRecordsInBulk(noteIds: readonly string[]): Promise<BulkRecords> {
  const db = getDatabase();
  const wanted = new Set(noteIds);
  const [contents, payloads] = await Promise.all([db.contents.toArray(), db.contents_data.toArray()]);
  const byNote = new Map<string, ContentRecord[]>();
  for (const content of contents) {
    if (typeof content.note_id !== 'string' || !wanted.has(content.note_id) || content.status !== '' || !isIndexKey(content.type)) continue;
    const list = byNote.get(content.note_id);
    if (list) list.push(content);
    else byNote.set(content.note_id, [content]);
  }
  for (const list of byNote.values()) list.sort((a, b) => cmp(a.type, b.type) || cmp(a.id, b.id));
  const byPair = new Map<string, ContentDataRecord>();
  for (const payload of payloads) {
    if (typeof payload.content_id !== 'string' || typeof payload.type !== 'string') continue;
    const key = pairKey(payload.content_id, payload.type);
    const held = byPair.get(key);
    if (held === undefined || cmp(payload.id, held.id) < 0) byPair.set(key, payload);
  }
  return {
    contentsOf: (noteId) => byNote.get(noteId) ?? [],
    payloadOf: (contentId, type) => byPair.get(pairKey(contentId, type)),
  };
}
