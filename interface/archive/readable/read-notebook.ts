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
  for (const kind of parts) {
    const type = `${side}_${kind}`;
    if (kind === 'img') {
      const picture = pictureOf((await getImagesByContentID(contentId, type))[0]?.img_base64);
      if (picture) shown.picture = picture;
      continue;
    }
    const data = await payload(contentId, type);
    if (kind === 'text') shown.html = textOf(data);
    if (kind === 'code') shown.code = textOf(data);
    if (kind === 'sketch') shown.strokes = strokesOf(data);
  }
  return shown;
}

/** The items of note `noteId` in display order, with what each shows; empty items are left out. */
export async function readNoteItems(noteId: string): Promise<ExportItem[]> {
  const items: ExportItem[] = [];
  for (const content of chainOrder(await getContentArrayFromNote(noteId))) {
    const id = String(content.id);
    if (content.type === 'text' || content.type === 'code') {
      const text = textOf(await payload(id, ''));
      if (text === undefined) continue;
      items.push(content.type === 'text' ? { kind: 'text', html: text } : { kind: 'code', text });
    } else if (content.type === 'img') {
      const pictures = (await getImagesByContentID(id)).map((image) => pictureOf(image.img_base64));
      const usable = pictures.filter((picture): picture is ExportPicture => picture !== undefined);
      if (usable.length > 0) items.push({ kind: 'pictures', pictures: usable });
    } else if (content.type === 'sketch') {
      const strokes = strokesOf(await payload(id, ''));
      if (strokes) items.push({ kind: 'sketch', strokes });
    } else if (content.type === 'flashcard') {
      items.push({ kind: 'card', question: await readSide(id, content.data, 'q'), answer: await readSide(id, content.data, 'a') });
    }
  }
  return items;
}
