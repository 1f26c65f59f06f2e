// A notebook as a folder of Markdown files: one "NN Name.md" per note (NN keeps the tree's order in any
// file browser), a note's sub-notes in the folder "NN Name" beside it, and each folder's pictures and
// sketches in its "media" folder, linked relatively. Code items become fenced blocks, flash cards a
// question and an answer section. Notes are read and written one at a time.
import type { FolderTarget } from '../../core/host-files';
import { yieldToPage } from '../yield-to-page';
import { FolderNames, linkPath, orderPrefix, safeStem } from './file-names';
import { countNotes, itemsInTreeOrder, readNoteTree, type CardSide, type ExportItem, type ExportNote, type ExportPicture } from './read-notebook';
import { codeBlock, escapeMarkdown, richTextToMarkdown } from './rich-text-markdown';
import { sketchToSvg } from './sketch-svg';

/** Words the exported files use, in the reader's language. */
export interface ReadableLabels {
  question: string;
  answer: string;
  picture: string;
  sketch: string;
  /** The title of a note or notebook without a name. */
  untitled: string;
}

export interface ReadableExportOptions {
  labels: ReadableLabels;
  /** Called after each note with the notes done and the notes in all. */
  onProgress?: (done: number, total: number) => void;
}

const encoder = new TextEncoder();

// One folder of the export: its path ("" for the top, else ending in "/"), the names taken in it and
// in its media folder.
interface Folder {
  path: string;
  names: FolderNames;
  media: FolderNames;
}

function newFolder(path: string): Folder {
  const names = new FolderNames();
  names.claim('media', '');
  return { path, names, media: new FolderNames() };
}

class NoteWriter {
  private mediaCount = 0;
  constructor(
    private readonly target: FolderTarget,
    private readonly folder: Folder,
    private readonly stem: string,
    private readonly labels: ReadableLabels,
  ) {}

  // Writes one media file and gives its Markdown image line.
  private async media(bytes: Uint8Array, extension: string, alt: string): Promise<string> {
    this.mediaCount += 1;
    const name = this.folder.media.claim(`${this.stem}-${this.mediaCount}`, `.${extension}`);
    await this.target.writeFile(`${this.folder.path}media/${name}`, bytes);
    return `![${escapeMarkdown(alt)}](${linkPath(`media/${name}`)})`;
  }

  private picture(picture: ExportPicture, number: number): Promise<string> {
    return this.media(picture.bytes, picture.extension, `${this.labels.picture} ${number}`);
  }

  private sketch(strokes: Parameters<typeof sketchToSvg>[0]): Promise<string> {
    return this.media(encoder.encode(sketchToSvg(strokes, this.labels.sketch)), 'svg', this.labels.sketch);
  }

  private async side(title: string, side: CardSide): Promise<string> {
    const parts = [`## ${escapeMarkdown(title)}`];
    if (side.html !== undefined) parts.push(richTextToMarkdown(side.html, 2));
    if (side.picture) parts.push(await this.picture(side.picture, 1));
    if (side.code !== undefined) parts.push(codeBlock(side.code));
    if (side.strokes) parts.push(await this.sketch(side.strokes));
    return parts.filter((part) => part !== '').join('\n\n');
  }

  async item(item: ExportItem): Promise<string> {
    switch (item.kind) {
      case 'text':
        return richTextToMarkdown(item.html, 1);
      case 'code':
        return codeBlock(item.text);
      case 'pictures': {
        const lines: string[] = [];
        for (const [index, picture] of item.pictures.entries()) lines.push(await this.picture(picture, index + 1));
        return lines.join('\n\n');
      }
      case 'sketch':
        return this.sketch(item.strokes);
      case 'card':
        return `${await this.side(this.labels.question, item.question)}\n\n${await this.side(this.labels.answer, item.answer)}`;
    }
  }
}

/** The Markdown text of one note: its title as the top heading, then its items, each followed by a blank line. */
async function noteMarkdown(writer: NoteWriter, title: string, items: readonly ExportItem[]): Promise<string> {
  const parts = [`# ${escapeMarkdown(title)}`];
  for (const item of items) {
    const text = await writer.item(item);
    if (text.trim() !== '') parts.push(text);
  }
  return `${parts.join('\n\n')}\n`;
}

/**
 * Writes the live notes of `notebookId` into `target` (the notebook's folder) as described in the file
 * header. Rejects with the target's HostFileError or a store error; the caller aborts the target then.
 */
export async function exportMarkdown(notebookId: string, target: FolderTarget, options: ReadableExportOptions): Promise<void> {
  const tree = await readNoteTree(notebookId);
  const total = countNotes(tree);
  const itemsOf = itemsInTreeOrder(tree);
  let done = 0;
  options.onProgress?.(0, total);

  const writeLevel = async (notes: readonly ExportNote[], folder: Folder): Promise<void> => {
    for (const [index, note] of notes.entries()) {
      const title = note.name.trim() === '' ? options.labels.untitled : note.name;
      const fileName = folder.names.claim(`${orderPrefix(index, notes.length)}${safeStem(note.name, options.labels.untitled)}`, '.md');
      const stem = fileName.slice(0, -'.md'.length);
      const writer = new NoteWriter(target, folder, stem, options.labels);
      const text = await noteMarkdown(writer, title, await itemsOf(note.id));
      await target.writeFile(`${folder.path}${fileName}`, encoder.encode(text));
      done += 1;
      options.onProgress?.(done, total);
      await yieldToPage();
      if (note.children.length > 0) {
        const childFolder = folder.names.claim(stem, '');
        await writeLevel(note.children, newFolder(`${folder.path}${childFolder}/`));
      }
    }
  };
  await writeLevel(tree, newFolder(''));
}
