// Code blocks in the note pane as a person uses them in Chromium: the empty block with its placeholder,
// typing and the save 2 s after the last key release, the line limit against a paste and against a
// text from another device, closing brackets, Tab, a paste without any key (as from the context menu),
// and a text from another device replacing the block without being saved back.
import type { Locator, Page } from 'playwright-core';
import { afterAll, beforeAll, describe, expect, it, vi } from 'vitest';
import { defaultHostCommands, openApp, putNoteWithItem, type RunningApp, readTable, type StoredRecord, passFirstStart } from './support/index.ts';

const hostCommands = { ...defaultHostCommands, get_wp_version: () => '1.0.2' };
const otherDevice = 'another-device-0000';
const limitMessage = 'Maximum 1000 lines of code per editor.';

const lines = (count: number, word = 'line'): string => Array.from({ length: count }, (_, i) => `${word} ${i + 1}`).join('\n');

async function payloadOf(page: Page, contentId: string): Promise<StoredRecord> {
  const found = (await readTable(page, 'contents_data')).filter((payload) => payload.content_id === contentId && payload.type === '');
  expect(found.length).toBe(1);
  return found[0]!;
}

/**
 * Stores a new note as the selected note of the notebook "Code" (made on the first call), with one
 * opened code block holding `text`, or with no item when `text` is null; reloads and opens the
 * notebook. Gives the block's content id (the empty text without a block). A note stored `deleted`
 * is in the recycle bin instead and not selected.
 */
async function openNoteWithCodeBlock(page: Page, text: string | null, deleted = false): Promise<string> {
  const contentId = await putNoteWithItem(page, {
    notebook: 'Code', notePrefix: 'Block', type: 'code', itemData: '', payload: text ?? undefined, deleted,
  });
  await page.reload();
  await page.locator('#notebooks_list .notebook_name', { hasText: 'Code' }).click();
  if (deleted) await page.locator('#treePane').waitFor();
  else if (text === null) await page.locator('#noteContentList').waitFor();
  else await editorOf(page, contentId).waitFor();
  return contentId;
}

/**
 * Writes the block's payload as another device would (its own writer id, the time now) and announces
 * the write the way the store announces writes to other tabs, so the open editor's live query sees it.
 */
async function writeFromOtherDevice(page: Page, contentId: string, text: string): Promise<void> {
  await page.evaluate(
    async ({ contentId, text, otherDevice }) => {
      const db = await new Promise<IDBDatabase>((resolve, reject) => {
        const request = indexedDB.open('TarnwicksDBcloud');
        request.onsuccess = () => resolve(request.result);
        request.onerror = () => reject(request.error);
      });
      const tx = db.transaction('contents_data', 'readwrite');
      const store = tx.objectStore('contents_data');
      const all = store.getAll();
      all.onsuccess = () => {
        const record = (all.result as { content_id: string; type: string }[]).find((item) => item.content_id === contentId && item.type === '');
        store.put({ ...record, data: text, timestamp: Date.now(), my_id: otherDevice });
      };
      await new Promise((resolve, reject) => {
        tx.oncomplete = resolve;
        tx.onerror = () => reject(tx.error);
      });
      db.close();
      const channel = new BroadcastChannel('x-storagemutated-1');
      channel.postMessage({ all: true });
      channel.close();
    },
    { contentId, text, otherDevice },
  );
}

const editorOf = (page: Page, contentId: string): Locator => page.locator(`[data-content-id="${contentId}"] .cm-editor`);

/** The lines the editor shows (for short texts, which it shows whole). */
function shownLines(editor: Locator): Promise<string[]> {
  return editor.locator('.cm-line').evaluateAll((rows) => rows.map((row) => row.textContent ?? ''));
}

/** Pastes `text` as the context menu does: a paste event on the editor, with no key pressed. */
async function pasteWithoutKeys(editor: Locator, text: string): Promise<void> {
  await editor.locator('.cm-content').evaluate((content, text) => {
    const data = new DataTransfer();
    data.setData('text/plain', text);
    content.dispatchEvent(new ClipboardEvent('paste', { clipboardData: data, bubbles: true, cancelable: true }));
  }, text);
}

async function closeMessage(page: Page): Promise<void> {
  await page.locator('#dialogInfoText').click();
  await page.locator('#dialogInfoText').waitFor({ state: 'detached' });
}

describe('code blocks', () => {
  let app: RunningApp;
  let page: Page;

  beforeAll(async () => {
    app = await openApp({ hostCommands });
    page = app.page;
    await app.browser.context.grantPermissions(['clipboard-read', 'clipboard-write'], { origin: app.server.url });
    await passFirstStart(page);
  });
  afterAll(async () => {
    await app?.close();
  });

  it('adds an empty block with its placeholder and line 1, and stores typed lines 2 s after the last key', async () => {
    await openNoteWithCodeBlock(page, null);
    await page.locator('#addContentButton').click();
    await page.locator('#dialogAddContentType .nb_dialog_row', { hasText: 'Code Block' }).click();
    const frame = page.locator('#noteContentList [data-content-type="code"]');
    await frame.locator('.cm-editor').waitFor();
    const contentId = (await frame.getAttribute('data-content-id'))!;
    const editor = editorOf(page, contentId);
    expect((await editor.locator('.cm-placeholder').textContent())?.trim()).toBe('some code');
    expect(await editor.locator('.cm-lineNumbers .cm-gutterElement:not([style*="visibility: hidden"])').allTextContents()).toContain('1');
    expect(await editor.locator('.cm-lineNumbers .cm-activeLineGutter').textContent()).toBe('1');

    await editor.locator('.cm-content').click();
    await page.keyboard.type('first line');
    await page.keyboard.press('Enter');
    await page.keyboard.type('second line');
    await page.keyboard.press('Enter');
    await page.keyboard.press('Enter');
    await page.keyboard.type('fourth;');
    const lastKey = Date.now();
    expect(await shownLines(editor)).toEqual(['first line', 'second line', '', 'fourth;']);
    expect(await editor.locator('.cm-placeholder').count()).toBe(0);

    // Nothing is written while the quiet period runs; then exactly the text, with its line feeds.
    expect((await payloadOf(page, contentId)).data).toBe('');
    await vi.waitFor(async () => expect((await payloadOf(page, contentId)).data).toBe('first line\nsecond line\n\nfourth;'), {
      timeout: 6000,
      interval: 100,
    });
    expect(Date.now() - lastKey).toBeGreaterThanOrEqual(1900);
    const stored = await payloadOf(page, contentId);
    expect(stored.my_id).not.toBe('seed');
    expect(typeof stored.my_id).toBe('string');
  });

  it('refuses a paste that would make 1001 lines, whole, with the message', async () => {
    const contentId = await openNoteWithCodeBlock(page, 'kept\ntext');
    const editor = editorOf(page, contentId);
    await editor.locator('.cm-line').last().click();
    await page.keyboard.press('End');

    // 1000 lines pasted at the end of the second line make 1001.
    await page.evaluate((text) => navigator.clipboard.writeText(text), lines(1000, 'pasted'));
    await page.keyboard.press('Control+V');
    expect((await page.locator('#dialogInfoText').textContent())?.trim()).toBe(limitMessage);
    expect(await shownLines(editor)).toEqual(['kept', 'text']);
    await closeMessage(page);

    // One line fewer fits exactly.
    await page.evaluate((text) => navigator.clipboard.writeText(text), lines(999, 'pasted'));
    await editor.locator('.cm-content').focus();
    await page.keyboard.press('Control+V');
    await expect.poll(() => editor.locator('.cm-lineNumbers .cm-gutterElement', { hasText: /^1000$/ }).count()).toBe(1);
    expect(await page.locator('#dialogInfoText').count()).toBe(0);
  });

  it('closes brackets before white space and deletes an empty pair with Backspace', async () => {
    const contentId = await openNoteWithCodeBlock(page, '');
    const editor = editorOf(page, contentId);
    await editor.locator('.cm-content').click();
    await page.keyboard.type('call x');
    await page.keyboard.press('ArrowLeft');
    await page.keyboard.press('ArrowLeft');
    await page.keyboard.type('(');
    expect(await shownLines(editor)).toEqual(['call() x']);
    await page.keyboard.type('a');
    expect(await shownLines(editor)).toEqual(['call(a) x']);
    await page.keyboard.press('Backspace');
    await page.keyboard.press('Backspace');
    expect(await shownLines(editor)).toEqual(['call x']);
    // Before a letter nothing is added.
    await page.keyboard.press('End');
    await page.keyboard.press('ArrowLeft');
    await page.keyboard.type('[');
    expect(await shownLines(editor)).toEqual(['call [x']);
  });

  it('indents with Tab and un-indents with Shift+Tab, keeping the focus in the editor', async () => {
    const contentId = await openNoteWithCodeBlock(page, 'one\ntwo');
    const editor = editorOf(page, contentId);
    await editor.locator('.cm-line').first().click();
    await page.keyboard.press('Tab');
    expect(await shownLines(editor)).toEqual(['  one', 'two']);
    expect(await page.evaluate(() => document.activeElement?.classList.contains('cm-content'))).toBe(true);
    await page.keyboard.press('Control+A');
    await page.keyboard.press('Tab');
    expect(await shownLines(editor)).toEqual(['    one', '  two']);
    await page.keyboard.press('Shift+Tab');
    expect(await shownLines(editor)).toEqual(['  one', 'two']);
    expect(await page.evaluate(() => document.activeElement?.classList.contains('cm-content'))).toBe(true);
  });

  it('stores a paste and text from an input method, both made without any key release', async () => {
    const contentId = await openNoteWithCodeBlock(page, 'start');
    const editor = editorOf(page, contentId);
    // A click right of the text puts the caret at the line's end; no key is pressed from here on.
    const line = editor.locator('.cm-line').first();
    const box = (await line.boundingBox())!;
    await line.click({ position: { x: box.width - 4, y: box.height / 2 } });
    await pasteWithoutKeys(editor, '\nfrom the menu');
    expect(await shownLines(editor)).toEqual(['start', 'from the menu']);
    await vi.waitFor(async () => expect((await payloadOf(page, contentId)).data).toBe('start\nfrom the menu'), { timeout: 6000, interval: 100 });

    // An input method (or an on-screen keyboard) delivers text as input events with no key at all.
    await page.keyboard.insertText(' and dictated');
    expect(await shownLines(editor)).toEqual(['start', 'from the menu and dictated']);
    await vi.waitFor(async () => expect((await payloadOf(page, contentId)).data).toBe('start\nfrom the menu and dictated'), {
      timeout: 6000,
      interval: 100,
    });
  });

  it('does not take 1200 lines from another device, shows the message and leaves the stored record as it is', async () => {
    const contentId = await openNoteWithCodeBlock(page, 'mine');
    const editor = editorOf(page, contentId);
    await writeFromOtherDevice(page, contentId, lines(1200));
    await page.locator('#dialogInfoText', { hasText: limitMessage }).waitFor();
    expect(await shownLines(editor)).toEqual(['mine']);
    await closeMessage(page);
    await page.waitForTimeout(2500);
    const stored = await payloadOf(page, contentId);
    expect(stored.my_id).toBe(otherDevice);
    expect(String(stored.data).split('\n').length).toBe(1200);
  });

  it('replaces the text with one from another device without saving it back', async () => {
    const contentId = await openNoteWithCodeBlock(page, 'old text');
    const editor = editorOf(page, contentId);
    await writeFromOtherDevice(page, contentId, 'new text\n  from the other device');
    await vi.waitFor(async () => expect(await shownLines(editor)).toEqual(['new text', '  from the other device']));
    await page.waitForTimeout(2500);
    const stored = await payloadOf(page, contentId);
    expect(stored.my_id).toBe(otherDevice);
    expect(stored.data).toBe('new text\n  from the other device');
    // Undo does not bring the old text back over it.
    await editor.locator('.cm-line').first().click();
    await page.keyboard.press('Control+Z');
    expect(await shownLines(editor)).toEqual(['new text', '  from the other device']);
  });

  it('shows a block in the recycle bin read-only, with one selection and the search keys', async () => {
    const contentId = await openNoteWithCodeBlock(page, 'let binned = 1;\nlet kept = 2;', true);
    await page.locator('#notebookMenuButton').click();
    await page.locator('#recycleBinRow').click();
    const noteName = (await readTable(page, 'notes')).find((note) => note.status === 'deleted')!.name as string;
    await page.locator('#trashTreePane .note_name', { hasText: noteName }).click();
    const viewer = page.locator(`#trashContentList [data-content-id="${contentId}"] .cm-editor`);
    await viewer.waitFor();
    expect(await shownLines(viewer)).toEqual(['let binned = 1;', 'let kept = 2;']);

    await viewer.locator('.cm-line').first().click();
    await page.keyboard.type('typed');
    await page.keyboard.press('Enter');
    await pasteWithoutKeys(viewer, 'pasted');
    expect(await shownLines(viewer)).toEqual(['let binned = 1;', 'let kept = 2;']);
    // A second cursor is not added.
    await page.keyboard.press('Control+Alt+ArrowDown');
    expect(await viewer.locator('.cm-cursor').count()).toBeLessThanOrEqual(1);

    await page.keyboard.press('Control+F');
    await viewer.locator('.cm-search input[name="search"]').waitFor();
    expect(await viewer.locator('.cm-search input[name="replace"]').count()).toBe(0);
    expect((await payloadOf(page, contentId)).my_id).toBe('seed');
  });
});
