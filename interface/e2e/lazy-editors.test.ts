// The note pane shows rich texts and code blocks first as static drawings and builds their editors
// later, in Chromium: a press in a drawing not yet built puts the caret where pressed and the typed
// text lands there; the editors built in idle moments take the drawings' places without anything
// moving; opening a note, drawings and editors included, writes nothing. The page's idle callbacks are
// held back until the test lets them run, so the drawings stay unbuilt as long as the test needs.
import type { Page } from 'playwright-core';
import { afterAll, beforeAll, describe, expect, it, vi } from 'vitest';
import { defaultHostCommands, openApp, putRecords, readTable, type RunningApp, type StoredRecord, passFirstStart } from './support/index.ts';

interface FlushReport {
  written: number;
  failed: number;
}

const flush = (page: Page): Promise<FlushReport> =>
  page.evaluate(() => (globalThis as unknown as { tarnwickFlushPendingSaves(): Promise<FlushReport> }).tarnwickFlushPendingSaves());

// Runs in the page before its scripts: idle callbacks wait in a queue until `__releaseIdle()`.
function holdIdleCallbacks(): void {
  const held: (() => void)[] = [];
  let released = false;
  const original = window.requestIdleCallback.bind(window);
  window.requestIdleCallback = (callback, options) => {
    if (released) return original(callback, options);
    held.push(() => original(callback, options));
    return 0;
  };
  (window as unknown as { __releaseIdle(): void }).__releaseIdle = () => {
    released = true;
    for (const run of held.splice(0)) run();
  };
}

const richHtml = '<h1>Plan</h1><p>alpha beta gamma</p><ul><li><p>one <strong>two</strong></p></li></ul><p></p><p>last line</p>';
const codeText = 'first line\n\tsecond line\nthird';

/** Stores the notebook `name` whose selected note holds a rich text, a code block and a flash card. */
async function storeNote(page: Page, name: string): Promise<{ text: string; code: string; card: string }> {
  const now = Date.now();
  const id = () => crypto.randomUUID();
  const notebook = { id: id(), name, timestamp: now, version: 1, selected_note: '', selected_register: 1, sibling_of: '', status: '' };
  const note = {
    id: id(), name: `${name} note`, timestamp: now, notebook_id: notebook.id, child_of: '', sibling_of: '', status: '', selected: true,
    show_children: false, settings: { bold: false, strike: false, color: 'none', font_color: 'none' },
  };
  notebook.selected_note = note.id;
  const item = (type: string, sibling: string, data: unknown = '') => ({
    id: id(), timestamp: now, note_id: note.id, sibling_of: sibling, status: '', type, data, selected: false, show_content: true, files: [],
  });
  const text = item('text', '');
  const code = item('code', text.id);
  const card = item('flashcard', code.id, {
    q_text: true, q_code: true, q_img: false, q_sketch: false, a_text: true, a_code: false, a_img: false, a_sketch: false,
    register: 1, answered_wright: 0, answered_wrong: 0,
  });
  const payload = (contentId: string, type: string, data: unknown) => ({ id: id(), content_id: contentId, type, timestamp: now, data, my_id: 'seed' });
  await putRecords(page, {
    notebooks: [notebook],
    notes: [note],
    contents: [text, code, card],
    contents_data: [
      payload(text.id, '', richHtml),
      payload(code.id, '', codeText),
      // Spacing the editor writes differently: shown and kept as stored.
      payload(card.id, 'q_text', '<p>question   <b>bold</b></p>'),
      payload(card.id, 'a_text', ''),
      payload(card.id, 'q_code', 'x = 1'),
    ],
  });
  return { text: text.id, code: code.id, card: card.id };
}

async function openNotebook(page: Page, name: string): Promise<void> {
  await page.reload();
  await page.locator('#notebooks_list .notebook_name', { hasText: name }).click();
  await page.locator('#noteContentList .code_static').first().waitFor();
}

/** The middle of the gap between character `offset - 1` and `offset` of the first text node holding `word`. */
async function pointAfter(page: Page, selector: string, word: string, offset: number): Promise<{ x: number; y: number }> {
  return page.evaluate(
    ({ selector, word, offset }) => {
      const root = document.querySelector(selector)!;
      const walker = document.createTreeWalker(root, NodeFilter.SHOW_TEXT);
      for (let node = walker.nextNode(); node; node = walker.nextNode()) {
        const at = node.textContent!.indexOf(word);
        if (at === -1) continue;
        const range = document.createRange();
        range.setStart(node, at + offset - 1);
        range.setEnd(node, at + offset);
        const box = range.getBoundingClientRect();
        return { x: box.right - 1, y: box.top + box.height / 2 };
      }
      throw new Error(`"${word}" is not shown in ${selector}`);
    },
    { selector, word, offset },
  );
}

async function payloadData(page: Page, contentId: string, type = ''): Promise<unknown> {
  return (await readTable(page, 'contents_data')).find((record) => record.content_id === contentId && record.type === type)?.data;
}

describe('editors built after the note is shown', () => {
  let app: RunningApp;
  let page: Page;

  beforeAll(async () => {
    app = await openApp({ hostCommands: { ...defaultHostCommands, get_wp_version: () => '1.0.2' } });
    page = app.page;
    await app.browser.context.addInitScript(holdIdleCallbacks);
    await passFirstStart(page);
  });
  afterAll(async () => {
    await app?.close();
  });

  it('puts the caret where a drawing was pressed, and the typed text is stored there', async () => {
    const ids = await storeNote(page, 'Pressed');
    await openNotebook(page, 'Pressed');
    const text = `[data-content-id="${ids.text}"] .richtext_static`;
    const code = `[data-content-id="${ids.code}"] .code_static`;
    expect(await page.locator('#noteContentList .ProseMirror, #noteContentList .cm-editor').count()).toBe(0);

    // Between "be" and "ta" of the rich text.
    const inText = await pointAfter(page, text, 'beta', 2);
    await page.mouse.click(inText.x, inText.y);
    await page.keyboard.type('XY');
    await page.locator(`[data-content-id="${ids.text}"] .ProseMirror`).waitFor();
    expect(await page.locator(text).count()).toBe(0);

    // After "sec" of the code block's second line.
    const inCode = await pointAfter(page, code, 'second', 3);
    await page.mouse.click(inCode.x, inCode.y);
    await page.keyboard.type('Q');
    expect((await flush(page)).failed).toBe(0);
    expect(await payloadData(page, ids.text)).toContain('<p>alpha beXYta gamma</p>');
    expect(await payloadData(page, ids.code)).toBe('first line\n\tsecQond line\nthird');

    // The flash card's question text, still a drawing: the caret at the end of "question".
    const question = `[data-card-id="${ids.card}"] [data-side="q"] .richtext_static`;
    const inQuestion = await pointAfter(page, question, 'question', 8);
    await page.mouse.click(inQuestion.x, inQuestion.y);
    await page.keyboard.type('?');
    expect((await flush(page)).failed).toBe(0);
    await vi.waitFor(async () => expect(await payloadData(page, ids.card, 'q_text')).toMatch(/^<p>question\?/));
  });

  it('builds the editors in idle moments in the drawings\' places, writing nothing', async () => {
    const ids = await storeNote(page, 'Idle');
    const before = await readTable(page, 'contents_data');
    await openNotebook(page, 'Idle');
    const place = (selector: string) =>
      page.locator(selector).evaluate((element) => {
        const box = element.getBoundingClientRect();
        return { top: box.top, height: Math.round(box.height * 10) / 10 };
      });
    const frames = [ids.text, ids.code, ids.card].map((id) => `[data-content-id="${id}"]`);
    const drawn = await Promise.all(frames.map(place));
    const word = await pointAfter(page, `${frames[0]} .richtext_static`, 'gamma', 1);
    const line = await pointAfter(page, `${frames[1]} .code_static`, 'third', 1);

    await page.evaluate(() => (window as unknown as { __releaseIdle(): void }).__releaseIdle());
    await vi.waitFor(async () => expect(await page.locator('#noteContentList .ProseMirror').count()).toBe(3), { timeout: 10_000 });
    await vi.waitFor(async () => expect(await page.locator('#noteContentList .cm-editor').count()).toBe(2), { timeout: 10_000 });
    expect(await page.locator('#noteContentList .richtext_static, #noteContentList .code_static').count()).toBe(0);

    // Nothing moved: the frames keep their places and heights, the words their positions.
    expect(await Promise.all(frames.map(place))).toEqual(drawn);
    const wordNow = await pointAfter(page, `${frames[0]} .ProseMirror`, 'gamma', 1);
    const lineNow = await pointAfter(page, `${frames[1]} .cm-content`, 'third', 1);
    expect(Math.abs(wordNow.x - word.x) + Math.abs(wordNow.y - word.y)).toBeLessThan(1);
    expect(Math.abs(lineNow.x - line.x) + Math.abs(lineNow.y - line.y)).toBeLessThan(1);

    // Opening wrote nothing and left nothing to write.
    expect((await flush(page)).written).toBe(0);
    const after = await readTable(page, 'contents_data');
    const byId = (records: StoredRecord[]) => [...records].sort((a, b) => String(a.id).localeCompare(String(b.id)));
    expect(byId(after)).toEqual(byId(before));
  });
});
