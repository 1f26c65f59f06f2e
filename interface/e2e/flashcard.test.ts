// Flash cards in Chromium as a person uses them: adding a card to a note, its two sides with the
// text parts on, switching parts off and on again without losing what they hold, the card's own
// smaller limits, a side's picture slot, the wide and the narrow layout, and the card read-only on the
// study board with every kind of part.
import type { Page } from 'playwright-core';
import { afterAll, beforeAll, describe, expect, it, vi } from 'vitest';
import { defaultHostCommands, openApp, type RunningApp, readTable, type StoredRecord, passFirstStart } from './support/index.ts';

const side = (page: Page, which: 'q' | 'a') => page.locator(`.flashcard_card .card_side[data-side="${which}"]`);
const partButton = (page: Page, part: string) => page.locator(`.flashcard_card .part_button[data-part="${part}"]`);

async function cardRecord(page: Page): Promise<StoredRecord> {
  const cards = (await readTable(page, 'contents')).filter((content) => content.type === 'flashcard');
  expect(cards).toHaveLength(1);
  return cards[0]!;
}

async function payload(page: Page, cardId: string, type: string): Promise<unknown> {
  return (await readTable(page, 'contents_data')).find((record) => record.content_id === cardId && record.type === type)?.data;
}

/** A small PNG drawn by the page, as a camera or a file would give it. */
async function drawnPng(page: Page): Promise<Buffer> {
  const base64 = await page.evaluate(async () => {
    const canvas = new OffscreenCanvas(60, 40);
    const context = canvas.getContext('2d')!;
    context.fillStyle = '#3080f0';
    context.fillRect(0, 0, 60, 40);
    const bytes = new Uint8Array(await (await canvas.convertToBlob({ type: 'image/png' })).arrayBuffer());
    let binary = '';
    for (const byte of bytes) binary += String.fromCharCode(byte);
    return btoa(binary);
  });
  return Buffer.from(base64, 'base64');
}

describe('flash cards', () => {
  let app: RunningApp;
  let page: Page;
  let cardId: string;

  beforeAll(async () => {
    app = await openApp({ hostCommands: { ...defaultHostCommands, get_wp_version: () => '1.0.2' } });
    page = app.page;
    await passFirstStart(page);
    await page.locator('.add_notebook').click();
    await page.keyboard.type('Cards');
    await page.keyboard.press('Enter');
    await page.locator('#notebooks_list .notebook_name', { hasText: 'Cards' }).click();
    await page.locator('#addNoteButton').click();
    await page.keyboard.type('Vocabulary');
    await page.keyboard.press('Enter');
    await page.locator('#noteTitle', { hasText: 'Vocabulary' }).waitFor();
    await page.locator('#addContentButton').click();
    await page.locator('#dialogAddContentType [data-type="flashcard"]').click();
    await page.locator('.flashcard_card').waitFor();
    cardId = (await cardRecord(page)).id;
  });
  afterAll(async () => {
    await app?.close();
  });

  it('starts with the question and answer texts on, tab 1 and eight empty payloads', async () => {
    const card = await cardRecord(page);
    expect(card.data).toMatchObject({ q_text: true, a_text: true, q_code: false, q_img: false, q_sketch: false, register: 1 });
    const payloads = (await readTable(page, 'contents_data')).filter((record) => record.content_id === cardId);
    expect(payloads.map((record) => record.type).sort()).toEqual(
      ['a_code', 'a_img', 'a_sketch', 'a_text', 'q_code', 'q_img', 'q_sketch', 'q_text'],
    );
    expect(payloads.every((record) => record.data === '')).toBe(true);
    expect((await side(page, 'q').locator('.side_title').textContent())?.trim()).toBe('Question');
    // The sides are drawn first and get their editors in the next idle moments.
    await expect.poll(() => side(page, 'q').locator('.ProseMirror').count(), { timeout: 15_000 }).toBe(1);
    await expect.poll(() => side(page, 'a').locator('.ProseMirror').count(), { timeout: 15_000 }).toBe(1);
    expect(await page.locator('.flashcard_card .cm-editor, .flashcard_card canvas').count()).toBe(0);
    expect(await partButton(page, 'q_text').getAttribute('aria-pressed')).toBe('true');
  });

  it('keeps a part switched off and shows it again when switched on', async () => {
    await side(page, 'a').locator('.ProseMirror').click();
    await page.keyboard.type('der Hund');
    await vi.waitFor(async () => expect(await payload(page, cardId, 'a_text')).toBe('<p>der Hund</p>'), { timeout: 8000, interval: 200 });
    await partButton(page, 'a_text').click();
    await vi.waitFor(async () => expect(await side(page, 'a').locator('.ProseMirror').count()).toBe(0));
    expect(((await cardRecord(page)).data as { a_text: unknown }).a_text).toBe(false);
    await partButton(page, 'a_text').click();
    await vi.waitFor(async () => expect((await side(page, 'a').locator('.ProseMirror').textContent())?.trim()).toBe('der Hund'));
  });

  it('refuses the 101st line of a side code block', async () => {
    await partButton(page, 'q_code').click();
    const editor = side(page, 'q').locator('.cm-content');
    await editor.waitFor();
    await editor.click();
    const text = Array.from({ length: 101 }, (_, i) => `line ${i}`).join('\n');
    await page.evaluate((value) => navigator.clipboard.writeText(value), text).catch(() => undefined);
    await editor.evaluate((element, value) => {
      const data = new DataTransfer();
      data.setData('text/plain', value);
      element.dispatchEvent(new ClipboardEvent('paste', { clipboardData: data, bubbles: true, cancelable: true }));
    }, text);
    await page.getByText('Maximum 100 lines of code per editor.').waitFor();
    expect(await side(page, 'q').locator('.cm-line').count()).toBe(1);
    await page.keyboard.press('Escape');
  });

  it('refuses the 2,001st character of a side text with the message', async () => {
    const editor = side(page, 'q').locator('.ProseMirror');
    await editor.click();
    await page.keyboard.press('Control+A');
    const paste = (text: string) =>
      editor.evaluate((element, value) => {
        const data = new DataTransfer();
        data.setData('text/plain', value);
        element.dispatchEvent(new ClipboardEvent('paste', { clipboardData: data, bubbles: true, cancelable: true }));
      }, text);
    await paste('x'.repeat(2001));
    await page.getByText('Maximum 2000 characters per Textfield allowed.').waitFor();
    expect((await editor.textContent())?.length ?? 0).toBe(0);
    await page.keyboard.press('Escape');
    await editor.click();
    await paste('y'.repeat(2000));
    await vi.waitFor(async () => expect((await editor.textContent())?.length).toBe(2000));
  });

  it('adds, keeps and deletes the picture of a side; a cancelled picker leaves the slot empty', async () => {
    const pictures = async () => (await readTable(page, 'images')).filter((image) => image.content_id === cardId);
    const slot = side(page, 'q').locator('.editor_image');
    const placeholder = slot.locator('.slot_placeholder');
    const shown = slot.locator('.image_renderer img');
    const pickWith = async (file?: { name: string; mimeType: string; buffer: Buffer }) => {
      const chooser = page.waitForEvent('filechooser');
      await placeholder.click();
      if (file) await (await chooser).setFiles(file);
      else {
        await chooser;
        // Closing the picker gives the window its focus back.
        await page.evaluate(() => window.dispatchEvent(new FocusEvent('focus')));
      }
    };
    await partButton(page, 'q_img').click();
    await placeholder.waitFor();

    await pickWith();
    await page.locator('.picking_layer').waitFor({ state: 'detached' });
    expect(await placeholder.count()).toBe(1);
    expect(await pictures()).toEqual([]);

    const png = { name: 'dog.png', mimeType: 'image/png', buffer: await drawnPng(page) };
    await pickWith(png);
    await shown.waitFor();
    expect(await pictures()).toMatchObject([{ content_id: cardId, type: 'q_img', sibling_of: '' }]);

    // Switched off the picture stays stored, and is shown again when switched on.
    await partButton(page, 'q_img').click();
    await slot.waitFor({ state: 'detached' });
    expect(await pictures()).toHaveLength(1);
    await partButton(page, 'q_img').click();
    await shown.waitFor();

    await slot.locator('.delete_picture').click();
    await placeholder.waitFor();
    await vi.waitFor(async () => expect(await pictures()).toEqual([]));
    // A picture again, for the study board below.
    await pickWith(png);
    await shown.waitFor();
    expect(await page.locator('.is_progressing_layer').count()).toBe(0);
  });

  it('puts the sides side by side from 840 pixels of list width and stacks them at 839', async () => {
    const listWidth = () => page.locator('#noteContentList').evaluate((element) => element.clientWidth);
    const sideBySide = async () => {
      const question = (await side(page, 'q').boundingBox())!;
      const answer = (await side(page, 'a').boundingBox())!;
      return Math.abs(question.y - answer.y) < 2 && answer.x > question.x;
    };
    // The list is the window less the tree pane and the frame around it.
    const offset = 1300 - (await listWidth());
    // Each width is reached and then given two frames, so the card has judged it before the next one.
    const listAt = async (width: number) => {
      await page.setViewportSize({ width: width + offset, height: 750 });
      await vi.waitFor(async () => expect(await listWidth()).toBe(width));
      await page.evaluate(() => new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(resolve))));
    };
    await listAt(839);
    await vi.waitFor(async () => expect(await sideBySide()).toBe(false));
    await listAt(700);
    await listAt(840);
    await vi.waitFor(async () => expect(await sideBySide()).toBe(true));
    // The item's frame holds the whole card: its border runs around the answer side, not through it.
    const frameRight = await page.locator('#noteContentList .content_frame[data-content-type="flashcard"]').evaluate((frame) => {
      const box = frame.getBoundingClientRect();
      return box.right - parseFloat(getComputedStyle(frame).borderRightWidth);
    });
    expect((await side(page, 'a').boundingBox())!.x + (await side(page, 'a').boundingBox())!.width).toBeLessThanOrEqual(frameRight);
    // A change of one pixel is not judged again.
    await listAt(839);
    await new Promise((resolve) => setTimeout(resolve, 200));
    expect(await sideBySide()).toBe(true);
    await page.setViewportSize({ width: 1300, height: 750 });
  });

  it('shows the card read-only on the study board, with its code, picture and sketch parts', async () => {
    await partButton(page, 'q_sketch').click();
    await side(page, 'q').locator('canvas').first().waitFor();
    await page.locator('#notebookMenuButton').click();
    await page.locator('#reviewCardsRow').click();
    await vi.waitFor(async () =>
      expect((await page.locator('#studySummary').textContent())?.replace(/\s+/g, ' ').trim()).toBe('1 / 1 cards selected'),
    );
    await page.locator('#startStudyButton').click();
    await page.locator('#questionSide').getByText('Question').waitFor();
    await page.locator('#showAnswerButton').click();
    await page.locator('#answerSide').getByText('der Hund').waitFor();
    expect(await page.locator('#answerSide [contenteditable="true"]').count()).toBe(0);
    // The question's code block, picture and sketch, each by its viewer, without part buttons.
    const question = page.locator('#questionSide');
    await question.locator('.cm-editor').waitFor();
    await question.locator('.image_renderer img').waitFor();
    await question.locator('canvas').first().waitFor();
    expect(await question.locator('.part_button, .delete_picture, .slot_placeholder').count()).toBe(0);
  });
});
