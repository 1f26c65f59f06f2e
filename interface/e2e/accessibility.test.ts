// axe-core on every view and dialog, opened as a person opens them in Chromium: the two first-start
// dialogs, the dashboard with its settings, the notebook view with its note pane and the dialogs of
// notebooks, notes and items, the study list and the recycle bin. Each check fails on any serious or
// critical violation. Also what the modal dialogs promise: the focus inside, Tab kept in, Escape
// closing, the focus given back.
import type { Page } from 'playwright-core';
import { afterAll, afterEach, beforeAll, beforeEach, describe, expect, it } from 'vitest';
import { expectNoSeriousA11yViolations } from './support/axe.ts';
import { defaultHostCommands, openApp, putRecords, type RunningApp, passFirstStart } from './support/index.ts';

const hostCommands = { ...defaultHostCommands, get_wp_version: () => '1.0.2' };

const treeRow = (page: Page, name: string) =>
  page.locator('#treePane .note_row').filter({ has: page.locator('.note_name', { hasText: new RegExp(`^\\s*${name}\\s*$`) }) });

// The violations found so far in the running test; each test ends by expecting none, so one run
// lists every view and dialog that fails instead of stopping at the first.
let found: string[] = [];

async function check(page: Page, name: string): Promise<void> {
  await expectNoSeriousA11yViolations(page, name).catch((error: Error) => found.push(error.message));
}

/** Opens a dialog with `open`, checks it and the page, then closes it with Escape. */
async function checkDialog(page: Page, name: string, open: () => Promise<unknown>, selector: string): Promise<void> {
  await open();
  await page.locator(selector).waitFor();
  await check(page, name);
  await page.keyboard.press('Escape');
  await page.locator(selector).waitFor({ state: 'detached' });
}

const settings = { bold: false, strike: false, color: 'none', font_color: 'none' };
const note = (id: string, name: string, child_of: string, sibling_of: string) => ({
  id, name, timestamp: 1, notebook_id: 'nb-work', child_of, sibling_of, status: '', selected: true,
  show_children: false, showChildren: true, settings,
});

describe('accessibility of the views and dialogs', () => {
  let app: RunningApp;
  let page: Page;

  beforeAll(async () => {
    app = await openApp({ hostCommands });
    page = app.page;
  });
  beforeEach(() => {
    found = [];
  });
  afterEach(() => {
    expect(found).toEqual([]);
  });
  afterAll(async () => {
    await app?.close();
  });

  it('the first-start dialogs', async () => {
    await page.locator('#confirm_language_button').waitFor();
    await check(page, 'the language dialog');
    // The dialog is named and holds the focus.
    const dialog = page.getByRole('dialog');
    expect(await dialog.getAttribute('aria-modal')).toBe('true');
    await expect.poll(() => dialog.evaluate((box) => box.contains(document.activeElement))).toBe(true);
    await page.locator('#confirm_language_button').click();
    await page.locator('#terms_toggle').waitFor();
    await check(page, 'the terms dialog');
  });

  it('the dashboard, the settings and the notebook dialogs', async () => {
    await passFirstStart(page);
    const notebook = { id: 'nb-work', name: 'Work', timestamp: 1, version: 1, selected_note: null, selected_register: 1, sibling_of: '', status: '' };
    await putRecords(page, {
      notebooks: [notebook],
      notes: [note('n-parent', 'Parent', '', ''), note('n-child', 'Child', 'n-parent', ''), note('n-one', 'One', '', 'n-parent')],
      contents: [
        { id: 'c-text', timestamp: 1, note_id: 'n-parent', sibling_of: '', status: '', type: 'text', data: '', selected: false, show_content: true, files: [] },
      ],
      contents_data: [{ id: 'd-text', content_id: 'c-text', type: '', timestamp: 1, data: '<p>some words</p>', my_id: 'elsewhere' }],
    });
    await page.reload();
    await page.locator('#notebooks_list .notebook_name', { hasText: 'Work' }).waitFor();
    await check(page, 'the dashboard');
    await checkDialog(page, 'the add-notebook dialog', () => page.locator('.add_notebook').click(), '[role="dialog"]');
    await checkDialog(page, 'the notebook dialog', () => page.locator('.notebook_more').first().click(), '.dialog_edit_notebook');
  });

  it('the notebook view, the note pane and their dialogs', async () => {
    await page.locator('#notebooks_list .notebook_name', { hasText: 'Work' }).click();
    await treeRow(page, 'Parent').waitFor();
    await check(page, 'the notebook view');
    await treeRow(page, 'Parent').locator('.note_name').click();
    await page.locator('#noteContentList').waitFor();
    await check(page, 'the notebook view with a note');
    await checkDialog(page, 'the add-note dialog', () => page.locator('#addNoteButton').click(), '#dialogAddNote');
    await checkDialog(page, 'the note dialog', () => treeRow(page, 'One').locator('.more').click(), '#dialogEditNote');
    await checkDialog(page, 'the notebook menu', () => page.locator('#notebookMenuButton').click(), '#dialogSettingsNotebook');
    await checkDialog(page, 'the note menu', () => page.locator('#noteMenuButton').click(), '[role="dialog"]');
    await checkDialog(page, 'the add-item dialog', () => page.locator('#addContentButton').click(), '[role="dialog"]');
    await checkDialog(page, 'the item dialog', () => page.locator('.content_more').first().click(), '[role="dialog"]');
    await checkDialog(
      page,
      'the move-to-bin dialog',
      async () => {
        await treeRow(page, 'One').locator('.more').click();
        await page.locator('#deleteNoteRow').click();
      },
      '#dialogDeleteNote',
    );
  });

  it('the study list and the recycle bin', async () => {
    await page.locator('#notebookMenuButton').click();
    await page.locator('#reviewCardsRow').click();
    await page.locator('#viewStudyList').waitFor();
    await check(page, 'the study list');
    await page.locator('#studyNotesButton').click();
    await page.locator('#notebookMenuButton').click();
    await page.locator('#recycleBinRow').click();
    await page.locator('#trashMenuButton').waitFor();
    await check(page, 'the recycle bin');
    await checkDialog(page, 'the recycle bin menu', () => page.locator('#trashMenuButton').click(), '#dialogSettingsNotebookTrash');
  });

  it('a dialog keeps Tab inside, closes on Escape and gives the focus back to its opener', async () => {
    await page.locator('#trashHomeButton').click();
    const add = page.locator('.add_notebook');
    await add.focus();
    await page.keyboard.press('Enter');
    const dialog = page.locator('[role="dialog"]');
    await dialog.waitFor();
    const focusInside = () => dialog.evaluate((box) => box.contains(document.activeElement));
    await expect.poll(focusInside).toBe(true);
    for (let step = 0; step < 6; step++) {
      await page.keyboard.press(step % 2 === 0 ? 'Tab' : 'Shift+Tab');
      await page.keyboard.press('Tab');
      expect(await focusInside()).toBe(true);
    }
    await page.keyboard.press('Escape');
    await dialog.waitFor({ state: 'detached' });
    await expect.poll(() => add.evaluate((button) => document.activeElement === button)).toBe(true);
  });
});
