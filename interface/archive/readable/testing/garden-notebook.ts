// Test support: a small notebook "Garden" on the real schema for the readable export, with every item
// kind, a sub-note, a note in the bin, a note without a name, names that file systems refuse, links of
// kinds that must not survive, and notes stored out of display order.
import { getDatabase } from '../../../store';
import { contentDataRecord, contentRecord, imageRecord, notebookRecord, noteRecord } from '../../../store/testing/records';

export const jpegBytes = new Uint8Array([0xff, 0xd8, 0xff, 0xe0, 1, 2, 3, 0xff, 0xd9]);
export const pngBytes = new Uint8Array([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a, 9, 9]);

const line = { points: [{ x: 0.1, y: 0.2 }, { x: 0.5, y: 0.5 }], size: 0.003, color: '#E03E2D', cap: 'round', join: 'round', miterLimit: 10 };
const dot = { points: [{ x: 0.9, y: 0.9 }], size: 0.01, color: '"/><script>', cap: 'round', join: 'round', miterLimit: 10 };
const sketch = (strokes: unknown[]) => ({ padJSON: { aspectRatio: 1.5, strokes }, lineColor: '#000', lineWidth: 3, penActive: false, eraserActive: false });

export const richText =
  '<h1>Care</h1><p>Water <strong>weekly </strong>, <em>not</em> daily. Use *stars* &amp; [brackets] and ' +
  '<a href="https://example.com/a b">a link</a> or <a href="javascript:alert(1)">no link</a>.</p>' +
  '<ul><li><p>one</p></li><li><p>two</p><ol start="3"><li><p>three</p></li></ol></li></ul>' +
  '<p>1. not a list<br># not a heading</p><p>Tags like &lt;b&gt; stay text<script>alert(1)</script><img src="x" onerror="alert(2)"></p>';

/** Seeds the notebook "nb" into the open database. */
export async function seedGardenNotebook(): Promise<void> {
  const db = getDatabase();
  const card = { q_text: true, q_code: false, q_img: true, q_sketch: false, a_text: false, a_code: true, a_img: false, a_sketch: true,
    register: 1, answered_wright: 0, answered_wrong: 0 };
  await db.table('notebooks').bulkPut([notebookRecord('nb', { name: 'Garden' })]);
  await db.table('notes').bulkPut([
    noteRecord('b-roses', { notebook_id: 'nb', name: 'Roses' }),
    noteRecord('a-tulips', { notebook_id: 'nb', name: 'Tulips', sibling_of: 'b-roses' }),
    noteRecord('c-gone', { notebook_id: 'nb', name: 'Gone', sibling_of: 'a-tulips', status: 'deleted' }),
    noteRecord('d-red', { notebook_id: 'nb', name: 'Red: climbing?', child_of: 'b-roses' }),
    noteRecord('e-blank', { notebook_id: 'nb', name: '  ', child_of: 'a-tulips' }),
    noteRecord('other', { notebook_id: 'elsewhere', name: 'Other notebook' }),
  ]);
  await db.table('contents').bulkPut([
    contentRecord('t1', { note_id: 'b-roses', type: 'text' }),
    contentRecord('c1', { note_id: 'b-roses', type: 'code', sibling_of: 't1' }),
    contentRecord('i1', { note_id: 'b-roses', type: 'img', sibling_of: 'c1' }),
    contentRecord('s1', { note_id: 'b-roses', type: 'sketch', sibling_of: 'i1', data: 'some sketch' }),
    contentRecord('f1', { note_id: 'd-red', type: 'flashcard', data: card }),
    contentRecord('t2', { note_id: 'a-tulips', type: 'text' }),
  ]);
  await db.table('contents_data').bulkPut([
    contentDataRecord('t1p', { content_id: 't1', data: richText }),
    contentDataRecord('c1p', { content_id: 'c1', data: 'const a = `x`;\n```\nfenced\n```\n' }),
    contentDataRecord('s1p', { content_id: 's1', data: sketch([line, dot, { points: 'broken' }]) }),
    contentDataRecord('f1q', { content_id: 'f1', type: 'q_text', data: '<p>What <mark>colour</mark>?</p>' }),
    contentDataRecord('f1a', { content_id: 'f1', type: 'a_text', data: '<p>switched off, not exported</p>' }),
    contentDataRecord('f1c', { content_id: 'f1', type: 'a_code', data: 'red' }),
    contentDataRecord('f1s', { content_id: 'f1', type: 'a_sketch', data: sketch([line]) }),
    contentDataRecord('t2p', { content_id: 't2', data: '<p></p>' }),
  ]);
  await db.table('images').bulkPut([
    imageRecord('img-2', { content_id: 'i1', timestamp: 2, img_base64: pngBytes.slice().buffer }),
    imageRecord('img-1', { content_id: 'i1', timestamp: 1, img_base64: jpegBytes.slice().buffer }),
    imageRecord('img-bad', { content_id: 'i1', timestamp: 3, img_base64: new Uint8Array([1, 2, 3, 4]).buffer }),
    imageRecord('img-q', { content_id: 'f1', type: 'q_img', img_base64: jpegBytes.slice().buffer }),
  ]);
}

export const garden = { id: 'nb', name: 'Garden' };

export const labels = { question: 'Question', answer: 'Answer', picture: 'Picture', sketch: 'Sketch', untitled: 'Untitled' };
