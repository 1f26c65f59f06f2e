// Reads a notebook for the readable export: its live notes as a tree in the order the notebook shows
// them, and, one note at a time, the note's items with their payloads and pictures. Records from other
// devices may hold anything; what cannot be shown is left out rather than failing the export. Nothing
// is written: broken chains are ordered as the bin orders them, without repairs.
import { isOn, partKinds, type PartKind, type Side } from '../../contents/flashcard/card-parts';
import { readSketchPayload, type Stroke } from '../../contents/sketch/stroke-format';
import {
  getContentArrayFromNote,
  getContentDataArray,
  getImagesByContentID,
  getNotesFromNotebook,
  type ContentRecord,
  type NoteRecord,
} from '../../store';
import { chainOrder, orderTrashTree, type TreeNote } from '../../store/ordering';

/** One note of the exported tree. */
export interface ExportNote {
  id: string;
  name: string;
  children: ExportNote[];
}

/** A picture's bytes with the type its first bytes show. */
export interface ExportPicture {
  bytes: Uint8Array;
  mimeType: 'image/jpeg' | 'image/png' | 'image/webp' | 'image/gif';
  extension: 'jpg' | 'png' | 'webp' | 'gif';
}

/** What one side of a flash card shows, each part only when it is switched on and has something. */
export interface CardSide {
  html?: string;
  code?: string;
  picture?: ExportPicture;
  strokes?: Stroke[];
}

export type ExportItem =
  | { kind: 'text'; html: string }
  | { kind: 'code'; text: string }
  | { kind: 'pictures'; pictures: ExportPicture[] }
  | { kind: 'sketch'; strokes: Stroke[] }
  | { kind: 'card'; question: CardSide; answer: CardSide };

function toExportNote(note: TreeNote<NoteRecord>): ExportNote {
  return {
    id: String(note.id),
    name: typeof note.name === 'string' ? note.name : '',
    children: chainOrder(note.children).map(toExportNote),
  };
}

/** The live notes of `notebookId` as a forest in display order (notes in the bin are left out). */
export async function readNoteTree(notebookId: string): Promise<ExportNote[]> {
  const notes = await getNotesFromNotebook(notebookId, '');
  return orderTrashTree(notes).map(toExportNote);
}

/** Counts the notes of a forest. */
export function countNotes(notes: readonly ExportNote[]): number {
  return notes.reduce((sum, note) => sum + 1 + countNotes(note.children), 0);
}

function bytesOf(value: unknown): Uint8Array | undefined {
  if (value instanceof ArrayBuffer) return new Uint8Array(value);
  if (ArrayBuffer.isView(value)) return new Uint8Array(value.buffer, value.byteOffset, value.byteLength);
  if (typeof value === 'string') {
    // Another device may store a data URL or plain base64.
    const base64 = value.startsWith('data:') ? value.slice(value.indexOf(',') + 1) : value;
    try {
      return Uint8Array.from(atob(base64), (character) => character.charCodeAt(0));
    } catch {
      return undefined;
    }
  }
  return undefined;
}

/** The picture in `value` (stored bytes), or undefined when its bytes are no JPEG, PNG, WebP or GIF. */
export function pictureOf(value: unknown): ExportPicture | undefined {
  const bytes = bytesOf(value);
  if (!bytes || bytes.length < 4) return undefined;
  const starts = (...expected: number[]) => expected.every((byte, index) => bytes[index] === byte);
  if (starts(0xff, 0xd8, 0xff)) return { bytes, mimeType: 'image/jpeg', extension: 'jpg' };
  if (starts(0x89, 0x50, 0x4e, 0x47)) return { bytes, mimeType: 'image/png', extension: 'png' };
  if (starts(0x47, 0x49, 0x46, 0x38)) return { bytes, mimeType: 'image/gif', extension: 'gif' };
  if (bytes.length >= 12 && starts(0x52, 0x49, 0x46, 0x46) && String.fromCharCode(...bytes.subarray(8, 12)) === 'WEBP') {
    return { bytes, mimeType: 'image/webp', extension: 'webp' };
  }
  return undefined;
}

async function payload(contentId: string, type: string): Promise<unknown> {
  return (await getContentDataArray(contentId, type))[0]?.data;
}

function textOf(value: unknown): string | undefined {
  return typeof value === 'string' && value.trim() !== '' ? value : undefined;
}

function strokesOf(value: unknown): Stroke[] | undefined {
  const strokes = readSketchPayload(value).strokes;
  return strokes && strokes.length > 0 ? strokes : undefined;
}

async function readSide(contentId: string, card: unknown, side: Side): Promise<CardSide> {
  const shown: CardSide = {};
  const parts: PartKind[] = partKinds.map((part) => part.kind).filter((kind) => isOn(card, side, kind));
  await Promise.all(
    parts.map(async (kind) => {
      const type = `${side}_${kind}`;
      if (kind === 'img') {
        const picture = pictureOf((await getImagesByContentID(contentId, type))[0]?.img_base64);
        if (picture) shown.picture = picture;
        return;
      }
      const data = await payload(contentId, type);
      if (kind === 'text') shown.html = textOf(data);
      if (kind === 'code') shown.code = textOf(data);
      if (kind === 'sketch') shown.strokes = strokesOf(data);
    }),
  );
  return shown;
}

async function readItem(content: ContentRecord): Promise<ExportItem | undefined> {
  const id = String(content.id);
  if (content.type === 'text' || content.type === 'code') {
    const text = textOf(await payload(id, ''));
    if (text === undefined) return undefined;
    return content.type === 'text' ? { kind: 'text', html: text } : { kind: 'code', text };
  }
  if (content.type === 'img') {
    const pictures = (await getImagesByContentID(id)).map((image) => pictureOf(image.img_base64));
    const usable = pictures.filter((picture): picture is ExportPicture => picture !== undefined);
    return usable.length > 0 ? { kind: 'pictures', pictures: usable } : undefined;
  }
  if (content.type === 'sketch') {
    const strokes = strokesOf(await payload(id, ''));
    return strokes ? { kind: 'sketch', strokes } : undefined;
  }
  if (content.type === 'flashcard') {
    const [question, answer] = await Promise.all([readSide(id, content.data, 'q'), readSide(id, content.data, 'a')]);
    return { kind: 'card', question, answer };
  }
  return undefined;
}

/**
 * The items of note `noteId` in display order, with what each shows; empty items and kinds this
 * program does not know are left out. The items' reads are issued together, so they share the
 * database's round trips.
 */
export async function readNoteItems(noteId: string): Promise<ExportItem[]> {
  const items = await Promise.all(chainOrder(await getContentArrayFromNote(noteId)).map(readItem));
  return items.filter((item): item is ExportItem => item !== undefined);
}

/** How many notes' items are read ahead of the note being written. */
const readAhead = 8;

/**
 * Reads the items of the notes of `tree` in the order the exporters walk it (each note, then its
 * sub-notes), keeping the reads of the next few notes under way while one is written. `itemsOf`
 * must be asked in that order; each note's items are handed out once.
 */
export function itemsInTreeOrder(tree: readonly ExportNote[]): (noteId: string) => Promise<ExportItem[]> {
  const order: string[] = [];
  const walk = (notes: readonly ExportNote[]) =>
    notes.forEach((note) => {
      order.push(note.id);
      walk(note.children);
    });
  walk(tree);
  const pending = new Map<string, Promise<ExportItem[]>>();
  let next = 0;
  const fill = () => {
    while (next < order.length && pending.size < readAhead) {
      const id = order[next++]!;
      const read = readNoteItems(id);
      read.catch(() => {}); // a failure surfaces when the note is asked for
      pending.set(id, read);
    }
  };
  return (noteId) => {
    fill();
    const read = pending.get(noteId) ?? readNoteItems(noteId);
    pending.delete(noteId);
    fill();
    return read;
  };
}
