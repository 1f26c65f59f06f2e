#!/usr/bin/env node
// Opening a note of 20 items of mixed types in Chromium, as a person does it: a click on the note's row
// in the tree until every item frame is in the document and every editor that exists for its type is
// built (rich text and code build theirs from their payload's first live-query result), up to the next
// painted frame. The note holds 6 rich-text items of about 2,000 characters, 4 code blocks of 60
// lines, 3 sketch pads, 3 galleries and 4 flash cards, chained in a mixed order; the types whose body
// is not written yet count as shown with their frame. Every run reloads the page and starts from
// another note of one item. Reports the median (goal: under 300 ms).
//
// usage: node bench/interface/run-note-bench.mjs --site DIR [--runs N] [--json FILE]
//   DIR: the built interface (npm run build -- --outDir DIR). Exits non-zero only when a figure could
//   not be measured.
import { parseArgs } from 'node:util';
import { inDatabase, median, runOnDashboard } from './support.mjs';

const openGoalMs = 300;
const itemTypes = ['text', 'code', 'sketch', 'img', 'flashcard'];
const mix = { text: 6, code: 4, sketch: 3, img: 3, flashcard: 4 };
const cardParts = ['q_text', 'q_code', 'q_img', 'q_sketch', 'a_text', 'a_code', 'a_img', 'a_sketch'];

const { values } = parseArgs({
  options: {
    site: { type: 'string' },
    runs: { type: 'string', default: '11' },
    json: { type: 'string' },
  },
});
const runs = Number.parseInt(values.runs, 10);
if (!values.site || !(runs >= 5)) {
  console.error('usage: run-note-bench.mjs --site DIR [--runs N >= 5] [--json FILE]');
  process.exit(2);
}

// The 20 item types in a mixed order: the mix dealt out round-robin.
function mixedOrder() {
  const left = { ...mix };
  const order = [];
  while (order.length < 20) {
    for (const type of itemTypes) {
      if (left[type] > 0) {
        order.push(type);
        left[type]--;
      }
    }
  }
  return order;
}

// Stores the notebook "Bench" with the note "Start" (one text item, selected) and the note "Twenty"
// through raw IndexedDB. Ids are random, so the store's order has nothing to do with the chain.
async function fillDatabase(page, order) {
  return inDatabase(
    page,
    async (db, { order, cardParts }) => {
      const now = Date.now();
      const id = () => crypto.randomUUID();
      const settings = { bold: false, strike: false, color: 'none', font_color: 'none' };
      const notebook = { id: id(), name: 'Bench', timestamp: now, version: 1, selected_note: null, selected_register: 1, sibling_of: '', status: '' };
      const note = (name, sibling) => ({
        id: id(), name, timestamp: now, notebook_id: notebook.id, child_of: '', sibling_of: sibling, status: '',
        selected: true, show_children: false, settings,
      });
      const start = note('Start', '');
      const twenty = note('Twenty', start.id);
      notebook.selected_note = start.id;
      const paragraph = 'Lorem ipsum dolor sit amet, consectetur adipiscing elit, sed do eiusmod tempor incididunt ut labore. ';
      const html = Array.from({ length: 10 }, () => `<p>${paragraph}${paragraph}</p>`).join('');
      const code = Array.from({ length: 60 }, (_, i) => `const value${i} = compute(${i}, "text ${i}");`).join('\n');
      const card = { q_text: true, q_code: false, q_img: false, q_sketch: false, a_text: true, a_code: false, a_img: false, a_sketch: false, register: 1, answered_wright: 0, answered_wrong: 0 };
      const contents = [];
      const payloads = [];
      const item = (noteId, type, sibling, payload) => {
        const content = {
          id: id(), timestamp: now, note_id: noteId, sibling_of: sibling, status: '', type,
          data: type === 'flashcard' ? card : type === 'sketch' ? 'some sketch' : '', selected: false, show_content: true, files: [],
        };
        contents.push(content);
        const parts = type === 'flashcard' ? cardParts : [''];
        for (const part of parts) {
          payloads.push({ id: id(), content_id: content.id, type: part, timestamp: now, data: part === '' ? payload : '', my_id: 'bench' });
        }
        return content;
      };
      item(start.id, 'text', '', '<p>start</p>');
      let above = '';
      for (const type of order) {
        above = item(twenty.id, type, above, type === 'text' ? html : type === 'code' ? code : type === 'sketch' ? 'some sketch' : '').id;
      }
      await new Promise((resolve, reject) => {
        const tx = db.transaction(['notebooks', 'notes', 'contents', 'contents_data'], 'readwrite');
        tx.objectStore('notebooks').put(notebook);
        tx.objectStore('notes').put(start);
        tx.objectStore('notes').put(twenty);
        for (const content of contents) tx.objectStore('contents').put(content);
        for (const payload of payloads) tx.objectStore('contents_data').put(payload);
        tx.oncomplete = resolve;
        tx.onerror = () => reject(tx.error);
      });
      return { notebookId: notebook.id, twentyId: twenty.id };
    },
    { order, cardParts },
  );
}

// Arms the page to note the time of the next click and the first frame after every item frame and
// every built editor is in the document; resolves with the milliseconds between them and what was shown.
async function armClickToShown(page, expected) {
  await page.evaluate((expected) => {
    window.__benchResult = new Promise((resolve) => {
      let clicked;
      let framesMs;
      document.addEventListener('click', () => (clicked ??= performance.now()), { capture: true, once: true });
      const counts = () => ({
        frames: document.querySelectorAll('#noteContentList [data-content-id]').length,
        text: document.querySelectorAll('#noteContentList [data-content-type="text"] .ProseMirror').length,
        code: document.querySelectorAll('#noteContentList [data-content-type="code"] .cm-editor').length,
      });
      const check = () => {
        if (clicked === undefined) return;
        const shown = counts();
        if (framesMs === undefined && shown.frames >= expected.frames) framesMs = performance.now() - clicked;
        if (shown.frames < expected.frames || shown.text < expected.text || shown.code < expected.code) return;
        observer.disconnect();
        requestAnimationFrame(() => setTimeout(() => resolve({ ms: performance.now() - clicked, framesMs, shown }), 0));
      };
      const observer = new MutationObserver(check);
      observer.observe(document.body, { childList: true, subtree: true });
    });
  }, expected);
}

const row = (page, name) =>
  page.locator('#treePane .note_row').filter({ has: page.locator('.note_name', { hasText: new RegExp(`^\\s*${name}\\s*$`) }) });

async function measureOpen(page, url, expected) {
  await page.goto(url);
  await page.locator('#notebooks_list .notebook_name', { hasText: 'Bench' }).click();
  await page.locator('#noteTitle', { hasText: 'Start' }).waitFor({ timeout: 60_000 });
  await row(page, 'Twenty').waitFor();
  // Let the opening settle (the start note's editor, the tree's ordering).
  await page.waitForTimeout(500);
  await armClickToShown(page, expected);
  await row(page, 'Twenty').click();
  const result = await Promise.race([
    page.evaluate(() => window.__benchResult),
    new Promise((_, reject) => setTimeout(() => reject(new Error('the note was not shown within 30 s')), 30_000)),
  ]);
  // Back to the start note, so that the next run opens the same way.
  await row(page, 'Start').click();
  await page.locator('#noteTitle', { hasText: 'Start' }).waitFor();
  return result;
}

await runOnDashboard(
  { name: 'note-bench', dir: values.site, json: values.json },
  async ({ page, context, site }) => {
    const order = mixedOrder();
    await fillDatabase(page, order);
    // Editors are waited for only for the types whose editor the build has: found on a first opening.
    await page.goto(site.url);
    await page.locator('#notebooks_list .notebook_name', { hasText: 'Bench' }).click();
    await row(page, 'Twenty').click();
    await page.waitForTimeout(1500);
    const built = await page.evaluate(() => ({
      text: document.querySelectorAll('#noteContentList [data-content-type="text"] .ProseMirror').length,
      code: document.querySelectorAll('#noteContentList [data-content-type="code"] .cm-editor').length,
    }));
    const expected = { frames: 20, text: built.text, code: built.code };
    await row(page, 'Start').click();
    await page.locator('#noteTitle', { hasText: 'Start' }).waitFor();

    const open = [];
    const frames = [];
    for (let run = 0; run < runs; run++) {
      const result = await measureOpen(page, site.url, expected);
      open.push(result.ms);
      frames.push(result.framesMs);
    }
    return {
      runs,
      chromium: context.browser()?.version() ?? 'unknown',
      order,
      editorsWaitedFor: expected,
      openMs: median(open),
      framesMs: median(frames),
      openRuns: open.map((v) => Math.round(v)),
      framesRuns: frames.map((v) => Math.round(v)),
    };
  },
  (report) => {
    const expected = report.editorsWaitedFor;
    console.log(`Note of 20 items (${Object.entries(mix).map(([type, n]) => `${n} ${type}`).join(', ')}), Chromium ${report.chromium}, median of ${runs} runs`);
    console.log(`  editors waited for: ${expected.text} rich text, ${expected.code} code; every frame of the other types`);
    console.log(
      `  click on the note to all items shown  ${report.openMs.toFixed(1)} ms (goal: under ${openGoalMs} ms) ${report.openMs < openGoalMs ? 'met' : 'MISSED'}`,
    );
    console.log(`  click on the note to all 20 frames in the document  ${report.framesMs.toFixed(1)} ms`);
    console.log(`  runs: all shown ${report.openRuns.join(' ')}; frames ${report.framesRuns.join(' ')}`);
  },
);
