// The page side of the readable-export benchmark, bundled by run-readable-bench.mjs and run in Chromium
// on a loopback page. One notebook of notes (a tree two levels deep) with a rich text and a code item
// each, and some pictures, is exported to memory as Markdown files and as one HTML file by the
// program's exporters; the floor is a raw read of the same four tables in one IndexedDB transaction.
// A requestAnimationFrame loop records the longest gap between frames during each.
import { exportHtml } from '../../interface/archive/readable/export-html.ts';
import { exportMarkdown } from '../../interface/archive/readable/export-markdown.ts';
import { databaseName, getDatabase, openDatabase } from '../../interface/store/index.ts';
import { measured } from './frame-gaps.ts';

export interface BenchOptions {
  notes: number;
  pictures: number;
  pictureBytes: number;
  runs: number;
}

export interface Sample {
  markdownMs: number;
  htmlMs: number;
  rawReadMs: number;
  markdownFrameGapMs: number;
  htmlFrameGapMs: number;
  rawReadFrameGapMs: number;
}

const tables = ['notes', 'contents', 'contents_data', 'images'] as const;
type Row = Record<string, unknown> & { id: string };
const labels = { question: 'Question', answer: 'Answer', picture: 'Picture', sketch: 'Sketch', untitled: 'Untitled' };

function makeNotebook(options: BenchOptions): Record<string, Row[]> {
  const out: Record<string, Row[]> = { notebooks: [], notes: [], contents: [], contents_data: [], images: [] };
  out.notebooks!.push({ id: 'nb', name: 'Bench', timestamp: 0, version: 1, selected_note: null, selected_register: 1, sibling_of: '', status: '' });
  const settings = { bold: false, strike: false, color: 'none', font_color: 'none' };
  let top = '';
  let previousTop = '';
  let previousChild = '';
  for (let k = 0; k < options.notes; k++) {
    const id = `note-${k}`;
    // Every tenth note is at the top; the nine after it are its sub-notes.
    const isTop = k % 10 === 0;
    out.notes!.push({ id, name: `Note ${k}: a title`, timestamp: k, notebook_id: 'nb', child_of: isTop ? '' : top,
      sibling_of: isTop ? previousTop : previousChild, status: '', selected: true, show_children: false, settings });
    if (isTop) {
      previousTop = id;
      top = id;
      previousChild = '';
    } else {
      previousChild = id;
    }
    const words = Array.from({ length: 60 }, (_, index) => `word${(k * 61 + index) % 997}`).join(' ');
    const item = (suffix: string, type: string, siblingOf: string) =>
      out.contents!.push({ id: `${id}-${suffix}`, timestamp: k, note_id: id, sibling_of: siblingOf, status: '', type, data: '',
        selected: false, show_content: true, files: [] });
    item('t', 'text', '');
    out.contents_data!.push({ id: `${id}-tp`, content_id: `${id}-t`, type: '', timestamp: k,
      data: `<h1>Part ${k}</h1><p>${words} <strong>bold</strong> and <a href="https://example.com">a link</a>.</p><ul><li><p>one</p></li><li><p>two</p></li></ul>`, my_id: 'bench' });
    item('c', 'code', `${id}-t`);
    out.contents_data!.push({ id: `${id}-cp`, content_id: `${id}-c`, type: '', timestamp: k, data: `const value${k} = ${k};\nconsole.log(value${k});\n`, my_id: 'bench' });
    if (k < options.pictures) {
      item('i', 'img', `${id}-c`);
      const bytes = new Uint8Array(options.pictureBytes);
      for (let i = 0; i < bytes.length; i++) bytes[i] = (i * 31 + k) & 0xff;
      bytes.set([0xff, 0xd8, 0xff, 0xe0]);
      out.images!.push({ id: `${id}-img`, timestamp: k, img_base64: bytes.buffer, content_id: `${id}-i`, sibling_of: '', type: '' });
    }
  }
  return out;
}

function rawRead(): Promise<number> {
  return new Promise((resolve, reject) => {
    const request = indexedDB.open(databaseName);
    request.onerror = () => reject(request.error);
    request.onsuccess = () => {
      const db = request.result;
      const tx = db.transaction([...tables]);
      let count = 0;
      for (const table of tables) {
        const read = tx.objectStore(table).getAll();
        read.onsuccess = () => (count += read.result.length);
      }
      tx.oncomplete = () => {
        db.close();
        resolve(count);
      };
      tx.onerror = () => reject(tx.error);
    };
  });
}

/** Seeds the notebook and measures `runs` rounds; gives the samples and the sizes written. */
export async function run(options: BenchOptions): Promise<{ samples: Sample[]; markdownFiles: number; markdownBytes: number; htmlBytes: number }> {
  await openDatabase();
  const db = getDatabase();
  for (const [table, list] of Object.entries(makeNotebook(options))) {
    for (let start = 0; start < list.length; start += 500) await db.table(table).bulkAdd(list.slice(start, start + 500));
  }
  const samples: Sample[] = [];
  let markdownFiles = 0;
  let markdownBytes = 0;
  let htmlBytes = 0;
  for (let round = 0; round < options.runs; round++) {
    const read = await measured(rawRead);
    const files = new Map<string, number>();
    const markdown = await measured(() =>
      exportMarkdown('nb', { name: 'Bench', writeFile: async (path, bytes) => void files.set(path, bytes.length), finish: async () => '', abort: async () => {} }, { labels }),
    );
    markdownFiles = files.size;
    markdownBytes = [...files.values()].reduce((sum, size) => sum + size, 0);
    let size = 0;
    const html = await measured(() =>
      exportHtml('nb', 'Bench', 'en', { name: 'Bench.html', write: async (bytes) => void (size += bytes.length), finish: async () => '', abort: async () => {} }, { labels }),
    );
    htmlBytes = size;
    samples.push({ markdownMs: markdown.ms, htmlMs: html.ms, rawReadMs: read.ms, markdownFrameGapMs: markdown.gap, htmlFrameGapMs: html.gap, rawReadFrameGapMs: read.gap });
  }
  return { samples, markdownFiles, markdownBytes, htmlBytes };
}
