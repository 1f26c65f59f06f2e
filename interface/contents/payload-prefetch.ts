// The payloads of the note about to be shown, read in one transaction before its items are drawn, so
// that every editor and drawing of the note finds its first record at once and the whole note is drawn
// in one go instead of item by item as each editor's own live query answers. Each record is taken once;
// whatever is not taken is dropped when the next note is read. Runs on the page's one script thread.
import { getContentDataArray, getDatabase, type ContentDataRecord, type ContentRecord } from '../store';

// Payload types read per content type; a flash card's pictures have no payload to show.
const payloadTypes: Partial<Record<string, readonly string[]>> = {
  text: [''],
  code: [''],
  sketch: [''],
  flashcard: ['q_text', 'a_text', 'q_code', 'a_code', 'q_sketch', 'a_sketch'],
};

let held = new Map<string, ContentDataRecord[]>();

const keyOf = (contentId: string, payloadType: string): string => `${contentId}\u0000${payloadType}`;

/**
 * Reads the payloads of `contents` in one read transaction and holds them for `takePrefetched`,
 * dropping what an earlier call held. Never rejects: a failed read is logged and holds nothing, so
 * the editors read their payloads themselves.
 */
export async function prefetchPayloads(contents: readonly ContentRecord[]): Promise<void> {
  const wanted = contents.flatMap((content) => (payloadTypes[content.type as string] ?? []).map((type) => [content.id, type] as const));
  const next = new Map<string, ContentDataRecord[]>();
  held = next;
  if (wanted.length === 0) return;
  try {
    const found = await getDatabase().transaction('r', 'contents_data', () =>
      Promise.all(wanted.map(([contentId, type]) => getContentDataArray(contentId, type))),
    );
    // A later call replaced what this one fills.
    if (held !== next) return;
    found.forEach((records, index) => next.set(keyOf(...wanted[index]!), records));
  } catch (error) {
    console.log('---- reading the payloads of the note ahead failed:', error);
  }
}

/**
 * The payload records of content `contentId` with `payloadType` as read ahead, once: a second call for
 * the same pair, or a pair not read ahead, gives undefined.
 */
export function takePrefetched(contentId: string, payloadType: string): ContentDataRecord[] | undefined {
  const key = keyOf(contentId, payloadType);
  const records = held.get(key);
  held.delete(key);
  return records;
}
