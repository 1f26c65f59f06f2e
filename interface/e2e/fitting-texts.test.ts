// Texts that must fit where they are shown, in every language: each dialog with an input or a label is
// opened in English, German, Spanish and French, and every placeholder (measured in its input's font)
// and every label is checked against the room it has. A cut-off text is listed with its language.
// Then the names' length limits as typed, and a dialog replaced by another.
import type { Page } from 'playwright-core';
import { afterAll, beforeAll, describe, expect, it, vi } from 'vitest';
import { defaultHostCommands, openApp, putRecords, readTable, type RunningApp, passFirstStart } from './support/index.ts';

const languages = ['en', 'de', 'es', 'fr'];

/**
 * The texts cut off inside `root`: placeholders wider than their input's text room (measured with a
 * canvas in the input's font) and one-line labels whose text is wider than their box.
 */
function cutOffTexts(page: Page, root: string): Promise<string[]> {
  return page.locator(root).first().evaluate((element) => {
    const measure = document.createElement('canvas').getContext('2d')!;
    const found: string[] = [];
    for (const input of element.querySelectorAll<HTMLInputElement>('input[placeholder]')) {
      if (input.placeholder === '' || input.getClientRects().length === 0) continue;
      const style = getComputedStyle(input);
      const placeholder = getComputedStyle(input, '::placeholder');
      measure.font = `${placeholder.fontStyle} ${placeholder.fontWeight} ${placeholder.fontSize} ${placeholder.fontFamily}`;
      const room = input.clientWidth - parseFloat(style.paddingLeft) - parseFloat(style.paddingRight);
      const width = measure.measureText(input.placeholder).width;
      if (width > room) found.push(`placeholder "${input.placeholder}" needs ${Math.ceil(width)} px, has ${room}`);
    }
    for (const label of element.querySelectorAll<HTMLElement>('*')) {
      const ownText = [...label.childNodes].some((node) => node.nodeType === Node.TEXT_NODE && node.textContent!.trim() !== '');
      if (!ownText || label.clientWidth === 0) continue;
      if (label.scrollWidth > label.clientWidth) found.push(`label "${label.textContent!.trim()}" needs ${label.scrollWidth} px, has ${label.clientWidth}`);
    }
    return found;
  });
}

/** Closes a dialog with a click beside it (a key in a menu's search row would open the search). */
async function closeBeside(page: Page, dialog: string): Promise<void> {
  await page.mouse.click(3, 3);
  await page.locator(dialog).waitFor({ state: 'detached' });
}

describe('texts fit in every language', () => {
  let app: RunningApp;
  let page: Page;

  beforeAll(async () => {
    app = await openApp({ hostCommands: { ...defaultHostCommands, get_wp_version: () => '1.0.2' } });
    page = app.page;
    page.setDefaultTimeout(8000);
    await passFirstStart(page);
    const note = (id: string, name: string, childOf: string) => ({
      id, name, timestamp: 1, notebook_id: 'nb-work', child_of: childOf, sibling_of: '', status: '', selected: false,
      show_children: false, showChildren: true, settings: { bold: false, strike: false, color: 'none', font_color: 'none' },
    });
    await putRecords(page, {
      notebooks: [{ id: 'nb-work', name: 'Work', timestamp: 1, version: 1, selected_note: 'n-alpha', selected_register: 1, sibling_of: '', status: '' }],
      notes: [note('n-alpha', 'Alpha', ''), note('n-beta', 'Beta', 'n-alpha')],
      contents: [{ id: 'c-text', timestamp: 1, note_id: 'n-alpha', sibling_of: '', status: '', type: 'text', data: '', selected: false, show_content: true, files: [] }],
      contents_data: [{ id: 'd-text', content_id: 'c-text', type: '', timestamp: 1, data: '<p>link me</p>', my_id: 'elsewhere' }],
    });
  });
  afterAll(async () => {
    await app?.close();
  });

  it.each(languages)('in "%s" no placeholder or label of the dialogs is cut off', async (language) => {
    await page.evaluate((code) => localStorage.setItem('userLanguage', code), language);
    await page.reload();
    await page.locator('#notebooks_list').waitFor();
    const cut: Record<string, string[]> = {};
    const check = async (name: string, root: string) => {
      await page.locator(root).first().waitFor();
      const found = await cutOffTexts(page, root);
      if (found.length > 0) cut[name] = found;
    };

    await page.locator('.add_notebook').click();
    await check('new notebook', '.dialog_add_notebook');
    await closeBeside(page, '.dialog_add_notebook');

    await page.locator('#notebooks_list .notebook_name', { hasText: 'Work' }).click();
    await page.locator('#notebookMenuButton').click();
    await check('notebook menu', '#dialogSettingsNotebook');
    await closeBeside(page, '#dialogSettingsNotebook');

    await page.locator('#addNoteButton').click();
    await check('new note', '#dialogAddNote');
    await closeBeside(page, '#dialogAddNote');

    await page.locator('#treePane .note_row[data-note-id="n-alpha"] .more').click();
    await check('note dialog', '#dialogEditNote');
    await closeBeside(page, '#dialogEditNote');

    await page.locator('#noteMenuButton').click();
    await check('note menu', '#dialogSettingsNote');
    await closeBeside(page, '#dialogSettingsNote');

    const frame = page.locator('#noteContentList .richtext_frame').first();
    await frame.locator('.ProseMirror').click();
    await page.keyboard.press('Control+A');
    await frame.locator('.richtext_tool[data-tool="link"]').click();
    await check('link form', '#dialogLinkForm');
    await closeBeside(page, '#dialogLinkForm');

    expect(cut).toEqual({});
  });

  it('keeps 80 typed characters of a new notebook name, 40 of a renamed one and of a note name', async () => {
    await page.evaluate(() => localStorage.setItem('userLanguage', 'en'));
    await page.reload();
    await page.locator('.add_notebook').click();
    await page.keyboard.type('n'.repeat(85));
    await page.keyboard.press('Enter');
    const named = async (length: number, table: string) =>
      vi.waitFor(async () => expect((await readTable(page, table)).some((record) => record.name === 'n'.repeat(length))).toBe(true));
    await named(80, 'notebooks');

    const row = page.locator('#notebooks_list li', { hasText: 'n'.repeat(80) });
    await row.locator('.notebook_more').click();
    await page.locator('.dialog_edit_notebook input').fill('');
    await page.locator('.dialog_edit_notebook input').pressSequentially('n'.repeat(45));
    await page.keyboard.press('Enter');
    await named(40, 'notebooks');

    await page.locator('#notebooks_list .notebook_name', { hasText: 'Work' }).click();
    await page.locator('#addNoteButton').click();
    await page.keyboard.type('n'.repeat(45));
    await page.keyboard.press('Enter');
    await named(40, 'notes');
  });

  it('replaces the note dialog by the bin question: one dialog at a time, and Escape closes the new one', async () => {
    await page.locator('#treePane .note_row[data-note-id="n-beta"] .more').click();
    await page.locator('#deleteNoteRow').click();
    await page.locator('#dialogDeleteNote').waitFor();
    expect(await page.locator('#dialogEditNote').count()).toBe(0);
    expect(await page.locator('[role="dialog"]').count()).toBe(1);
    await page.keyboard.press('Escape');
    await page.locator('#dialogDeleteNote').waitFor({ state: 'detached' });
    expect(await page.locator('[role="dialog"]').count()).toBe(0);
    expect((await readTable(page, 'notes')).find((note) => note.id === 'n-beta')?.status).toBe('');
  });
});
