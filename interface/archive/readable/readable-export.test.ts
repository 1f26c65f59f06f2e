// The readable export of a small notebook on the real schema (fake-indexeddb): the Markdown folder is
// compared file by file with the expected files under fixtures/markdown/, pictures by their bytes; the
// HTML file is checked for escaping, the allow-list and its inlined pictures and sketches.
import { describe, expect, it } from 'vitest';
import type { FolderTarget, SaveTarget } from '../../core/host-files';
import { useFreshDatabase } from '../../store/testing/fresh-database';
import { exportHtml } from './export-html';
import { exportMarkdown } from './export-markdown';
import { garden, jpegBytes, labels, pngBytes, seedGardenNotebook } from './testing/garden-notebook';

useFreshDatabase();

const expectedFiles = import.meta.glob<string>('./fixtures/markdown/**/*', { query: '?raw', import: 'default', eager: true });
const fixturePrefix = './fixtures/markdown/';
const decoder = new TextDecoder();

function memoryFolder(): FolderTarget & { files: Map<string, Uint8Array> } {
  const files = new Map<string, Uint8Array>();
  return {
    name: 'Garden',
    files,
    writeFile: async (path, bytes) => void files.set(path, bytes.slice()),
    finish: async () => 'Garden',
    abort: async () => files.clear(),
  };
}

function memoryFile(): SaveTarget & { text(): string } {
  const parts: Uint8Array[] = [];
  return {
    name: 'Garden.html',
    write: async (bytes) => void parts.push(bytes.slice()),
    finish: async () => 'Garden.html',
    abort: async () => void (parts.length = 0),
    text: () => parts.map((part) => decoder.decode(part)).join(''),
  };
}

describe('Markdown export', () => {
  it('writes the expected files: one per note, sub-notes in folders, media beside them', async () => {
    await seedGardenNotebook();
    const folder = memoryFolder();
    const progress: number[] = [];
    await exportMarkdown(garden.id, folder, { labels, onProgress: (done, total) => progress.push(done / total) });

    const pictures = new Map([
      ['media/01 Roses-1.jpg', jpegBytes],
      ['media/01 Roses-2.png', pngBytes],
      ['01 Roses/media/01 Red_ climbing_-1.jpg', jpegBytes],
    ]);
    const expectedText = Object.keys(expectedFiles).map((path) => path.slice(fixturePrefix.length));
    expect([...folder.files.keys()].sort()).toEqual([...expectedText, ...pictures.keys()].sort());
    for (const path of expectedText) {
      expect(decoder.decode(folder.files.get(path)), path).toBe(expectedFiles[`${fixturePrefix}${path}`]);
    }
    for (const [path, bytes] of pictures) expect(folder.files.get(path), path).toEqual(bytes);
    expect(progress).toEqual([0, 0.25, 0.5, 0.75, 1]);
  });

  it('writes only the notebook folder for a notebook without notes', async () => {
    const folder = memoryFolder();
    await exportMarkdown('empty', folder, { labels });
    expect(folder.files.size).toBe(0);
  });
});

describe('HTML export', () => {
  it('escapes every stored text, keeps only safe markup and inlines pictures and sketches', async () => {
    await seedGardenNotebook();
    const file = memoryFile();
    await exportHtml(garden.id, 'Garden <&> "quoted"', 'de', file, { labels });
    const html = file.text();

    expect(html.startsWith('<!DOCTYPE html>\n<html lang="de">')).toBe(true);
    expect(html).toContain('<title>Garden &#60;&#38;&#62; &#34;quoted&#34;</title>');
    expect(html).toContain('Tags like &#60;b&#62; stay text');
    expect(html).not.toMatch(/<script|onerror|javascript:|<img src="x"/i);
    expect(html).toContain('<a href="https://example.com/a b" rel="noopener noreferrer">a link</a> or no link.');
    // Headings follow the tree: notes at level 2, sub-notes at 3, a text's own h1 below its note.
    expect(html).toMatch(/<section class="note" id="note-1">\n<h2>Roses<\/h2>\n<div class="text"><h3>Care<\/h3>/);
    expect(html).toContain('<h3>Red: climbing?</h3>');
    expect(html).toContain('<h3>Untitled</h3>');
    expect(html).not.toContain('Gone');
    expect(html).not.toContain('switched off');
    expect(html).toContain(`<img src="data:image/jpeg;base64,${btoa(String.fromCharCode(...jpegBytes))}" alt="Picture 1">`);
    expect(html).toContain(`<img src="data:image/png;base64,${btoa(String.fromCharCode(...pngBytes))}" alt="Picture 2">`);
    expect(html.match(/<svg viewBox/g)).toHaveLength(2);
    expect(html).toContain('<circle cx="900" cy="585" r="5" fill="#000"/>');
    expect(html).toContain('<pre><code>const a = `x`;\n```\nfenced\n```\n</code></pre>');
    expect(html).toContain('<p class="label">Question</p>\n<p>What <mark>colour</mark>?</p>');
    expect(html.indexOf('id="note-1"')).toBeLessThan(html.indexOf('id="note-3"'));
    expect(html.endsWith('</body>\n</html>\n')).toBe(true);
  });
});
