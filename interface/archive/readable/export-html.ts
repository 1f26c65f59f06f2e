// A notebook as one self-contained HTML file for reading and printing elsewhere: a contents list, then
// one section per note with a heading that follows the tree, its items in order; pictures as data URLs
// and sketches as inline SVG, so the file needs nothing beside it. All stored text is escaped and the
// rich text is written again from an allow-list (rich-text-html.ts). Written in pieces as notes are read.
import { encodeBase64 } from '../../core/base64';
import type { SaveTarget } from '../../core/host-files';
import { yieldToPage } from '../yield-to-page';
import type { ReadableExportOptions, ReadableLabels } from './export-markdown';
import { countNotes, itemsInTreeOrder, readNoteTree, type CardSide, type ExportItem, type ExportNote, type ExportPicture } from './read-notebook';
import { escapeHtml, richTextToSafeHtml } from './rich-text-html';
import { sketchToSvg } from './sketch-svg';

const style = `
:root { color-scheme: light; }
body { font: 16px/1.5 system-ui, -apple-system, "Segoe UI", Roboto, sans-serif; color: #1d1d1f; max-width: 52rem; margin: 2rem auto; padding: 0 1.25rem; }
h1, h2, h3, h4, h5, h6 { line-height: 1.25; margin: 1.6em 0 0.5em; }
nav ul { list-style: none; padding-left: 1.1rem; } nav > ul { padding-left: 0; }
nav a { color: inherit; text-decoration: none; } nav a:hover { text-decoration: underline; }
section.note { border-top: 1px solid #d9d9de; margin-top: 1.5rem; }
section.note section.note { border-top: none; margin-left: 0.75rem; }
img, svg { max-width: 100%; height: auto; display: block; margin: 0.75rem 0; border-radius: 4px; }
svg { border: 1px solid #d9d9de; }
pre { background: #f4f4f6; padding: 0.75rem 1rem; border-radius: 6px; overflow-x: auto; white-space: pre-wrap; }
code { font-family: ui-monospace, "DejaVu Sans Mono", Menlo, Consolas, monospace; font-size: 0.92em; }
mark { background: #fff3a3; }
ul.tasks { list-style: none; padding-left: 0.5rem; }
.card { border: 1px solid #d9d9de; border-radius: 8px; margin: 1rem 0; display: grid; grid-template-columns: 1fr 1fr; }
.card > div { padding: 0 1rem 0.75rem; } .card > div + div { border-left: 1px solid #d9d9de; }
.card .label { font-weight: 600; color: #5b5b66; margin: 0.75rem 0 0.25rem; }
@media (max-width: 40rem) { .card { grid-template-columns: 1fr; } .card > div + div { border-left: none; border-top: 1px solid #d9d9de; } }
@media print {
  body { margin: 0; max-width: none; font-size: 11pt; }
  nav { break-after: page; }
  a { color: inherit; }
  pre { white-space: pre-wrap; }
  .card, img, svg, pre { break-inside: avoid; }
  h1, h2, h3, h4, h5, h6 { break-after: avoid; }
}
`;

function pictureHtml(picture: ExportPicture, alt: string): string {
  return `<img src="data:${picture.mimeType};base64,${encodeBase64(picture.bytes)}" alt="${escapeHtml(alt)}">`;
}

function sketchHtml(strokes: Parameters<typeof sketchToSvg>[0], labels: ReadableLabels): string {
  // The SVG's own header line is for a file of its own; inline it is an element of the page.
  return sketchToSvg(strokes, labels.sketch).replace(' xmlns="http://www.w3.org/2000/svg"', '');
}

function sideHtml(title: string, side: CardSide, headingShift: number, labels: ReadableLabels): string {
  const parts = [`<p class="label">${escapeHtml(title)}</p>`];
  if (side.html !== undefined) parts.push(richTextToSafeHtml(side.html, headingShift));
  if (side.picture) parts.push(pictureHtml(side.picture, `${labels.picture} 1`));
  if (side.code !== undefined) parts.push(`<pre><code>${escapeHtml(side.code)}</code></pre>`);
  if (side.strokes) parts.push(sketchHtml(side.strokes, labels));
  return `<div>${parts.join('\n')}</div>`;
}

/** The HTML of one item of a note whose heading has level `level`. */
export function itemHtml(item: ExportItem, level: number, labels: ReadableLabels): string {
  switch (item.kind) {
    case 'text':
      return `<div class="text">${richTextToSafeHtml(item.html, level)}</div>`;
    case 'code':
      return `<pre><code>${escapeHtml(item.text)}</code></pre>`;
    case 'pictures':
      return item.pictures.map((picture, index) => pictureHtml(picture, `${labels.picture} ${index + 1}`)).join('\n');
    case 'sketch':
      return sketchHtml(item.strokes, labels);
    case 'card':
      return `<div class="card">${sideHtml(labels.question, item.question, level, labels)}${sideHtml(labels.answer, item.answer, level, labels)}</div>`;
  }
}

function contentsList(notes: readonly ExportNote[], anchors: Map<string, string>, labels: ReadableLabels): string {
  if (notes.length === 0) return '';
  const rows = notes.map((note) => {
    const title = escapeHtml(note.name.trim() === '' ? labels.untitled : note.name);
    return `<li><a href="#${anchors.get(note.id)}">${title}</a>${contentsList(note.children, anchors, labels)}</li>`;
  });
  return `<ul>${rows.join('')}</ul>`;
}

/** Collects writes into pieces of about 1 MiB before handing them to the target. */
class PieceWriter {
  private pending: string[] = [];
  private size = 0;
  private readonly encoder = new TextEncoder();
  constructor(private readonly target: SaveTarget) {}
  async add(text: string): Promise<void> {
    this.pending.push(text);
    this.size += text.length;
    if (this.size >= 1 << 20) await this.flush();
  }
  async flush(): Promise<void> {
    if (this.pending.length === 0) return;
    const text = this.pending.join('');
    this.pending = [];
    this.size = 0;
    await this.target.write(this.encoder.encode(text));
  }
}

/**
 * Writes the live notes of `notebookId` to `target` as one HTML document titled `notebookName`, in
 * the page language `language`. Rejects with the target's HostFileError or a store error; the caller
 * aborts the target then and finishes it otherwise.
 */
export async function exportHtml(
  notebookId: string,
  notebookName: string,
  language: string,
  target: SaveTarget,
  options: ReadableExportOptions,
): Promise<void> {
  const { labels } = options;
  const tree = await readNoteTree(notebookId);
  const total = countNotes(tree);
  const itemsOf = itemsInTreeOrder(tree);
  const anchors = new Map<string, string>();
  const numberNotes = (notes: readonly ExportNote[]) =>
    notes.forEach((note) => {
      anchors.set(note.id, `note-${anchors.size + 1}`);
      numberNotes(note.children);
    });
  numberNotes(tree);
  const title = escapeHtml(notebookName.trim() === '' ? labels.untitled : notebookName);
  const out = new PieceWriter(target);
  await out.add(
    `<!DOCTYPE html>\n<html lang="${escapeHtml(language)}">\n<head>\n<meta charset="utf-8">\n` +
      `<meta name="viewport" content="width=device-width, initial-scale=1">\n<title>${title}</title>\n` +
      `<style>${style}</style>\n</head>\n<body>\n<h1>${title}</h1>\n<nav>${contentsList(tree, anchors, labels)}</nav>\n`,
  );
  let done = 0;
  options.onProgress?.(0, total);
  const writeLevel = async (notes: readonly ExportNote[], level: number): Promise<void> => {
    for (const note of notes) {
      const heading = Math.min(6, level);
      const name = escapeHtml(note.name.trim() === '' ? labels.untitled : note.name);
      await out.add(`<section class="note" id="${anchors.get(note.id)}">\n<h${heading}>${name}</h${heading}>\n`);
      for (const item of await itemsOf(note.id)) await out.add(`${itemHtml(item, heading, labels)}\n`);
      done += 1;
      options.onProgress?.(done, total);
      await yieldToPage();
      await writeLevel(note.children, level + 1);
      await out.add('</section>\n');
    }
  };
  await writeLevel(tree, 2);
  await out.add('</body>\n</html>\n');
  await out.flush();
}
