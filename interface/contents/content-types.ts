// The content types of a note: the name shown for each, its icon, how many items of it one note may
// hold, and what its content and payload records hold at creation. The add dialog lists the types in
// this order and enforces the limits; nothing else does.
import type { CardData, ContentType } from '../store';

/** One content type as the note pane offers it. */
export interface ContentTypeEntry {
  type: ContentType;
  /** Message key of the name shown. */
  nameKey: string;
  /** File name under /icons/. */
  icon: string;
  /** The most items of this type one note may hold. */
  mostPerNote: number;
}

export const contentTypes: readonly ContentTypeEntry[] = [
  { type: 'text', nameKey: 'CONTENT_TEXT', icon: 'abc.svg', mostPerNote: 6 },
  { type: 'img', nameKey: 'CONTENT_IMAGE', icon: 'image.svg', mostPerNote: 3 },
  { type: 'code', nameKey: 'CONTENT_CODE', icon: 'code.svg', mostPerNote: 4 },
  { type: 'sketch', nameKey: 'CONTENT_SKETCH', icon: 'stylus_note.svg', mostPerNote: 3 },
  { type: 'flashcard', nameKey: 'CONTENT_FLASHCARD', icon: 'note_stack.svg', mostPerNote: 10 },
];

/** The payload types of a flash card, one record each. */
export const cardPayloadTypes = ['q_text', 'q_code', 'q_img', 'q_sketch', 'a_text', 'a_code', 'a_img', 'a_sketch'] as const;

/** The flash-card background colour of an item frame. */
export const flashcardBackground = 'rgba(207, 251, 251, .5)';

/** The table entry of `type`; undefined for a type this program does not know (another version's). */
export function contentTypeOf(type: unknown): ContentTypeEntry | undefined {
  return contentTypes.find((entry) => entry.type === type);
}

/** A new flash card's object: text on both sides, the rest off, study tab 1, counters 0. */
export function newCardData(): CardData {
  return {
    q_text: true,
    q_code: false,
    q_img: false,
    q_sketch: false,
    a_text: true,
    a_code: false,
    a_img: false,
    a_sketch: false,
    register: 1,
    answered_wright: 0,
    answered_wrong: 0,
  };
}

/** The `data` a new content of `type` gets (and its single payload, for every type but "flashcard"). */
export function dataAtCreation(type: ContentType): string | CardData {
  if (type === 'sketch') return 'some sketch';
  if (type === 'flashcard') return newCardData();
  return '';
}

/** Whether `list` already holds the most items of `type` one note may hold. */
export function isAtLimit(list: readonly { type: unknown }[], type: ContentType): boolean {
  const entry = contentTypeOf(type);
  if (entry === undefined) return true;
  let count = 0;
  for (const item of list) if (item.type === type) count++;
  return count >= entry.mostPerNote;
}
