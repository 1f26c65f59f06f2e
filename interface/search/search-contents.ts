// Which notes of a notebook contain a term: the note's name first, then the texts of its live contents
// in the store's order. Rich texts are matched by their plain text, code blocks by their source as
// stored; flash cards by their switched-on code and text parts; pictures and sketches are not searched.
// Reads go through the table functions; a failed read is logged and counts as no text. Pure: no DOM.
import { noteName } from '../notebooks/note-style';
import { getContentArrayFromNote, getContentData, type ContentDataRecord, type ContentRecord, type NoteRecord } from '../store';
import { htmlToSearchText, loadHtmlConverter, loweredTextMatches, searchLowerCase } from './search-text';

/** The flash-card parts that are searched, in the order they are tried. */
export const flashcardSearchParts = ['a_code', 'q_code', 'a_text', 'q_text'] as const;
type FlashcardSearchPart = (typeof flashcardSearchParts)[number];

/** How a payload is turned into searched text: rich text converted, code as stored. */
export type PayloadKind = 'html' | 'code';

/** One payload record that the search reads for a content. */
export interface SearchedPayload {
  /** The payload's `type`: empty, or a flash-card part name. */
  type: string;
  kind: PayloadKind;
}

function isObject(value: unknown): value is Record<string, unknown> {
  return typeof value === 'object' && value !== null;
}

/** The card parts searched for a flash card: those whose switch is exactly true, in search order. */
export function searchedFlashcardParts(card: unknown): FlashcardSearchPart[] {
  if (!isObject(card)) return [];
  return flashcardSearchParts.filter((part) => card[part] === true);
}

/**
 * The payloads searched for a content, in the order they are tried: its own payload for a rich text or
 * a code block, each switched-on code and text part of a flash card, nothing for pictures, sketches
 * and types this program does not know.
 */
export function searchedPayloads(content: ContentRecord): SearchedPayload[] {
  switch (content.type) {
    case 'text':
      return [{ type: '', kind: 'html' }];
    case 'code':
      return [{ type: '', kind: 'code' }];
    case 'flashcard':
      return searchedFlashcardParts(content.data).map((part) => ({ type: part, kind: part.endsWith('_code') ? 'code' : 'html' }));
    default:
      return [];
  }
}

/** The searched text of a payload's `data`: converted rich text, or code as stored; else empty. */
export function payloadSearchText(data: unknown, kind: PayloadKind): string {
  if (kind === 'html') return htmlToSearchText(data);
  return typeof data === 'string' ? data : '';
}

/**
 * The payload record of content `contentId` with `type`, or undefined when there is none or it cannot
 * be read (logged). Never rejects.
 */
export async function readSearchedPayload(contentId: string, type: string): Promise<ContentDataRecord | undefined> {
  try {
    return await getContentData(contentId, type);
  } catch (error) {
    console.log(`---- search: payload "${type}" of content ${contentId} not readable:`, error);
    return undefined;
  }
}

/**
 * The texts a content offers to the search, in the order they are tried, each read when the caller
 * asks for the next.
 */
async function* contentSearchTexts(content: ContentRecord): AsyncGenerator<string> {
  await loadHtmlConverter();
  for (const { type, kind } of searchedPayloads(content)) {
    const record = await readSearchedPayload(content.id, type);
    yield record ? payloadSearchText(record.data, kind) : '';
  }
}

/**
 * Whether a searched part of flash card `content` contains `term` (case-insensitive): the parts
 * "a_code", "q_code", "a_text", "q_text" in this order, each only when switched on; the first match
 * ends the search. Never rejects.
 */
export async function searchInFlashcard(term: string, content: ContentRecord): Promise<boolean> {
  if (content.type !== 'flashcard') return false;
  return searchInContentsArray([content], term);
}

/**
 * Whether any of `contents` contains `term` (case-insensitive), tried in the given order, stopping at
 * the first match. Never rejects: an unreadable payload counts as empty text.
 */
export async function searchInContentsArray(contents: readonly ContentRecord[], term: string): Promise<boolean> {
  const loweredTerm = searchLowerCase(term);
  for (const content of contents) {
    for await (const text of contentSearchTexts(content)) {
      if (loweredTextMatches(searchLowerCase(text), loweredTerm)) return true;
    }
  }
  return false;
}

/** The note's name as the search compares it: lower-cased, a name that is not a text counting as empty. */
export function loweredNoteName(note: NoteRecord): string {
  return searchLowerCase(noteName(note));
}

/**
 * The live contents of note `noteId` in the store's order; an empty list when they cannot be read
 * (logged).
 */
export async function readSearchedContents(noteId: string): Promise<ContentRecord[]> {
  try {
    return await getContentArrayFromNote(noteId);
  } catch (error) {
    console.log(`---- search: contents of note ${noteId} not readable:`, error);
    return [];
  }
}

/**
 * The notes of `notes` whose name or live content contains `term` (case-insensitive), in the order of
 * `notes`. A note whose name matches is taken without reading its contents. Reads one note after the
 * other; never rejects.
 */
export async function searchContentsFromNotebook(term: string, notes: readonly NoteRecord[]): Promise<NoteRecord[]> {
  const loweredTerm = searchLowerCase(term);
  const hits: NoteRecord[] = [];
  for (const note of notes) {
    if (loweredNoteName(note).includes(loweredTerm)) {
      hits.push(note);
      continue;
    }
    if (await searchInContentsArray(await readSearchedContents(note.id), term)) hits.push(note);
  }
  return hits;
}
