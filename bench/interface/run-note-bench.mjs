#!/usr/bin/env node
// Opening a note of 20 items of mixed types in Chromium, as a person does it: a click on the note's row
// in the tree until every item shows its content, up to the next painted frame. The note holds 6
// rich-text items of about 2,000 characters, 4 code blocks of 60 lines, 3 sketch pads, 3 galleries and 4
// flash cards (question and answer text), chained in a mixed order. A rich text or code block counts as
// shown with its static drawing or its editor (the editors replace the drawings in idle moments: the time
// until every one is built is reported beside it); a sketch pad with its canvas, a gallery with its row.
// Every run reloads the page and starts from another note of one item.
//
// The floor, measured in the same run on the same page: the same 20 items' stored content put into
// plain DOM (the HTML through innerHTML, the code in a <pre>, a canvas per sketch) in a list as wide
// as the note pane, up to the next painted frame. Reports medians and their ratio (goal: under 250 ms).
//
// usage: node bench/interface/run-note-bench.mjs --site DIR [--runs N] [--json FILE] [--trace FILE]
//   DIR: the built interface (npm run build -- --outDir DIR). With --trace, one further opening is
//   traced: where the main thread spent it is printed and the trace written to FILE (for the browser's
//   performance panel). Exits non-zero only when a figure could not be measured.
import { parseArgs } from 'node:util';
import { inDatabase, median, runOnDashboard } from './support.mjs';
import { breakdown, printBreakdown, startTrace, writeTrace } from './trace-breakdown.mjs';

const openGoalMs = 250;
const itemTypes = ['text', 'code', 'sketch', 'img', 'flashcard'];
const mix = { text: 6, code: 4, sketch: 3, img: 3, flashcard: 4 };
const cardParts = ['q_text', 'q_code', 'q_img', 'q_sketch', 'a_text', 'a_code', 'a_img', 'a_sketch'];

const { values } = parseArgs({
  options: {
    site: { type: 'string' },
    runs: { type: 'string', default: '11' },
    json: { type: 'string' },
    trace: { type: 'string' },
  },
});
const runs = Number.parseInt(values.runs, 10);
if (!values.site || !(runs >= 5)) {
  console.error('usage: run-note-bench.mjs --site DIR [--runs N >= 5] [--json FILE] [--trace FILE]');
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
      document.addEventListener('click', () => ((clicked ??= performance.now()), performance.mark('note-click')), { capture: true, once: true });
      let shownMs;
      let paintedMs;
      const count = (selector) => document.querySelectorAll(selector).length;
      const counts = () => ({
        frames: count('#noteContentList > [data-content-id]'),
        text: count('#noteContentList [data-content-type="text"] :is(.richtext_static, .ProseMirror)'),
        code: count('#noteContentList [data-content-type="code"] :is(.code_static, .cm-editor)'),
        cardText: count('#noteContentList .flashcard_card :is(.richtext_static, .ProseMirror)'),
        sketch: count('#noteContentList [data-content-type="sketch"] canvas'),
        img: count('#noteContentList [data-content-type="img"] .thumbnail_row'),
        editors: count('#noteContentList :is(.ProseMirror, .cm-editor)'),
      });
      const check = () => {
        if (clicked === undefined) return;
        const shown = counts();
        if (framesMs === undefined && shown.frames >= expected.frames) framesMs = performance.now() - clicked;
        if (shown.frames < expected.frames || shown.text < expected.text || shown.code < expected.code) return;
        if (shown.cardText < expected.cardText || shown.sketch < expected.sketch || shown.img < expected.img) return;
        if (shownMs === undefined) {
          shownMs = performance.now() - clicked;
          requestAnimationFrame(() => setTimeout(() => ((paintedMs = performance.now() - clicked), performance.mark('note-shown')), 0));
        }
        if (shown.editors < expected.editors) return;
        observer.disconnect();
        const done = () => (paintedMs === undefined ? setTimeout(done, 5) : resolve({ ms: paintedMs, framesMs, editorsMs: performance.now() - clicked, shown }));
        requestAnimationFrame(() => setTimeout(done, 0));
      };
      const observer = new MutationObserver(check);
      observer.observe(document.body, { childList: true, subtree: true });
    });
  }, expected);
}

// The floor: the same items' stored content put into plain DOM in a list as wide as the note pane,
// from the start of the work to the first frame after it; the list is removed afterwards.
async function measureFloor(page, twentyId) {
  return inDatabase(
    page,
    async (db, twentyId) => {
      const all = (store) =>
        new Promise((resolve, reject) => {
          const read = db.transaction(store).objectStore(store).getAll();
          read.onsuccess = () => resolve(read.result);
          read.onerror = () => reject(read.error);
        });
      const contents = (await all('contents')).filter((content) => content.note_id === twentyId);
      const payloads = await all('contents_data');
      const payloadOf = (id, type) => payloads.find((payload) => payload.content_id === id && payload.type === type)?.data ?? '';
      const width = document.getElementById('noteContentList')?.clientWidth ?? 800;
      await new Promise((resolve) => requestAnimationFrame(() => setTimeout(resolve, 0)));
      const start = performance.now();
      const list = document.createElement('ul');
      list.style.cssText = `position: fixed; left: 0; top: 0; width: ${width}px; height: 100vh; overflow: auto; margin: 0; background: white; z-index: 1000`;
      for (const content of contents) {
        const item = document.createElement('li');
        if (content.type === 'text') item.innerHTML = payloadOf(content.id, '');
        else if (content.type === 'code') {
          const pre = document.createElement('pre');
          pre.textContent = payloadOf(content.id, '');
          item.append(pre);
        } else if (content.type === 'sketch') item.append(document.createElement('canvas'));
        else if (content.type === 'flashcard') {
          for (const side of ['q_text', 'a_text']) {
            const part = document.createElement('div');
            part.innerHTML = payloadOf(content.id, side);
            item.append(part);
          }
        }
        list.append(item);
      }
      document.body.append(list);
      const ms = await new Promise((resolve) => requestAnimationFrame(() => setTimeout(() => resolve(performance.now() - start), 0)));
      list.remove();
      return ms;
    },
    twentyId,
  );
}

const row = (page, name) =>
  page.locator('#treePane .note_row').filter({ has: page.locator('.note_name', { hasText: new RegExp(`^\\s*${name}\\s*$`) }) });

// One opening from a reloaded page; `beforeClick`, if given, runs right before the click.
async function measureOpen(page, url, expected, beforeClick) {
  await page.goto(url);
  await page.locator('#notebooks_list .notebook_name', { hasText: 'Bench' }).click();
  await page.locator('#noteTitle', { hasText: 'Start' }).waitFor({ timeout: 60_000 });
  await row(page, 'Twenty').waitFor();
  // Let the opening settle (the start note's editor, the tree's ordering).
  await page.waitForTimeout(500);
  await armClickToShown(page, expected);
  await beforeClick?.();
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
    const { twentyId } = await fillDatabase(page, order);
    // A first opening warms the page's caches as a person's earlier notes would.
    await page.goto(site.url);
    await page.locator('#notebooks_list .notebook_name', { hasText: 'Bench' }).click();
    await row(page, 'Twenty').click();
    await page.waitForTimeout(1500);
    const expected = { frames: 20, text: mix.text, code: mix.code, cardText: 2 * mix.flashcard, sketch: mix.sketch, img: mix.img, editors: mix.text + mix.code + 2 * mix.flashcard };
    await row(page, 'Start').click();
    await page.locator('#noteTitle', { hasText: 'Start' }).waitFor();

    const open = [];
    const frames = [];
    const editors = [];
    const floors = [];
    for (let run = 0; run < runs; run++) {
      const result = await measureOpen(page, site.url, expected);
      open.push(result.ms);
      frames.push(result.framesMs);
      editors.push(result.editorsMs);
      floors.push(await measureFloor(page, twentyId));
    }
    let traced;
    if (values.trace) {
      let stop;
      await measureOpen(page, site.url, expected, async () => (stop = await startTrace(page)));
      const events = await stop();
      await writeTrace(values.trace, events);
      traced = breakdown(events, 'note-click', 'note-shown');
    }
    return {
      runs,
      chromium: context.browser()?.version() ?? 'unknown',
      order,
      editorsWaitedFor: expected,
      openMs: median(open),
      framesMs: median(frames),
      editorsMs: median(editors),
      floorMs: median(floors),
      ratio: median(open) / median(floors),
      openRuns: open.map((v) => Math.round(v)),
      framesRuns: frames.map((v) => Math.round(v)),
      floorRuns: floors.map((v) => Math.round(v)),
      traced,
    };
  },
  (report) => {
    const expected = report.editorsWaitedFor;
    console.log(`Note of 20 items (${Object.entries(mix).map(([type, n]) => `${n} ${type}`).join(', ')}), Chromium ${report.chromium}, median of ${runs} runs`);
    console.log(
      `  click on the note to all items shown  ${report.openMs.toFixed(1)} ms (goal: under ${openGoalMs} ms) ${report.openMs < openGoalMs ? 'met' : 'MISSED'}`,
    );
    console.log(`  floor: the same content in plain DOM  ${report.floorMs.toFixed(1)} ms; ratio ${report.ratio.toFixed(2)}x`);
    console.log(`  click on the note to all 20 frames in the document  ${report.framesMs.toFixed(1)} ms`);
    console.log(`  click on the note to all ${expected.editors} editors built (idle moments)  ${report.editorsMs.toFixed(1)} ms`);
    console.log(`  runs: all shown ${report.openRuns.join(' ')}; frames ${report.framesRuns.join(' ')}; floor ${report.floorRuns.join(' ')}`);
    if (report.traced) printBreakdown(report.traced);
  },
);
