// The program used with the keyboard alone in Chromium: the first start, a notebook, a note with a
// sub-note, text typed into a text item, the sub-note moved to the recycle bin and restored, the
// notebook search and the way back to the dashboard, driven by page.keyboard only (no mouse event,
// no click from a script), each step checked on screen and in the stored records.
import type { Page } from 'playwright-core';
import { afterAll, beforeAll, describe, expect, it, vi } from 'vitest';
import { defaultHostCommands, openApp, readTable, type RunningApp, type StoredRecord } from './support/index.ts';

const hostCommands = { ...defaultHostCommands, get_wp_version: () => '1.0.2' };

const focusMatches = (page: Page, selector: string) =>
  page.evaluate((wanted) => document.activeElement?.matches(wanted) ?? false, selector);

/** Presses Tab (or Shift+Tab) until the focused element matches `selector`; fails after `max` presses. */
async function tabTo(page: Page, selector: string, shift = false, max = 40): Promise<void> {
  for (let press = 0; press <= max; press++) {
    if (await focusMatches(page, selector)) return;
    await page.keyboard.press(shift ? 'Shift+Tab' : 'Tab');
  }
  throw new Error(`the Tab key never reached ${selector}`);
}

async function waitForFocus(page: Page, selector: string): Promise<void> {
  const focused = () => page.evaluate(() => document.activeElement?.outerHTML.slice(0, 120) ?? 'nothing');
  await vi.waitFor(async () => expect(await focusMatches(page, selector), `${selector}, not ${await focused()}`).toBe(true), {
    timeout: 5000,
    interval: 50,
  });
}

async function storedNote(page: Page, name: string): Promise<StoredRecord | undefined> {
  return (await readTable(page, 'notes')).find((note) => note.name === name);
}

const focusedRowName = (page: Page) =>
  page.evaluate(() => (document.activeElement as HTMLElement | null)?.getAttribute('aria-label') ?? '');

describe('the keyboard alone', () => {
  let app: RunningApp;
  let page: Page;

  beforeAll(async () => {
    app = await openApp({ hostCommands });
    page = app.page;
  });
  afterAll(async () => {
    await app?.close();
  });

  it('goes from the first start to a searched note without a mouse', async () => {
    // First start: the language dialog, then the terms, each with the focus inside.
    await page.locator('#confirm_language_button').waitFor();
    await tabTo(page, '#confirm_language_button');
    await page.keyboard.press('Enter');
    await page.getByRole('checkbox').waitFor();
    await tabTo(page, '[role="checkbox"]');
    await page.keyboard.press('Space');
    await tabTo(page, '#confirm_language_button');
    await page.keyboard.press('Enter');
    await page.locator('#notebooks_list').waitFor();

    // A notebook, added and opened.
    await tabTo(page, '.add_notebook');
    await page.keyboard.press('Enter');
    await waitForFocus(page, '.name_input');
    await page.keyboard.type('Work');
    await page.keyboard.press('Enter');
    await page.locator('#notebooks_list .notebook_name', { hasText: 'Work' }).waitFor();
    await vi.waitFor(async () => expect((await readTable(page, 'notebooks')).map((notebook) => notebook.name)).toEqual(['Work']), { timeout: 10_000 });
    await tabTo(page, '.notebook_li_open');
    await page.keyboard.press('Enter');
    await page.locator('#treePane').waitFor();

    // A note by Ctrl+N, a sub-note by Ctrl+Shift+N under the selected note.
    await page.keyboard.press('Control+n');
    await waitForFocus(page, '#dialogAddNote input');
    await page.keyboard.type('Parent');
    await page.keyboard.press('Enter');
    await vi.waitFor(async () => expect((await storedNote(page, 'Parent'))?.id).toBeTypeOf('string'), { timeout: 10_000 });
    const parent = (await storedNote(page, 'Parent'))!;
    await page.locator('#noteTitle', { hasText: 'Parent' }).waitFor();
    // The shortcut acts on the selected note once the tree holds it.
    await page.locator('#treePane [role="treeitem"][aria-label="Parent"][aria-selected="true"]').waitFor();
    await page.keyboard.press('Control+Shift+N');
    await waitForFocus(page, '#dialogEditNote #addChildRow input');
    await page.keyboard.type('Child');
    await page.keyboard.press('Enter');
    await vi.waitFor(async () => expect((await storedNote(page, 'Child'))?.child_of).toBe(parent.id), { timeout: 10_000 });
    const child = (await storedNote(page, 'Child'))!;

    // Text typed into the text item every new note starts with.
    const editors = page.locator('#noteContentList .tiptap');
    await editors.first().waitFor();
    await tabTo(page, '#noteContentList .tiptap');
    await page.keyboard.type('typed without a mouse');
    await editors.filter({ hasText: 'typed without a mouse' }).waitFor();
    await vi.waitFor(
      async () => expect((await readTable(page, 'contents_data')).some((record) => String(record.data).includes('typed without a mouse'))).toBe(true),
      { timeout: 10000, interval: 100 },
    );

    // The tree: Tab reaches the selected row; Right opens Parent, Down reaches Child, Enter selects it.
    await tabTo(page, '#treePane [role="treeitem"]', true);
    expect(await focusedRowName(page)).toBe('Parent');
    await page.keyboard.press('ArrowRight');
    await page.locator('#treePane [role="treeitem"][aria-label="Child"]').waitFor();
    await page.keyboard.press('ArrowDown');
    expect(await focusedRowName(page)).toBe('Child');
    await page.keyboard.press('Enter');
    await page.locator('#noteTitle', { hasText: 'Child' }).waitFor();

    // Delete moves the selected note to the bin after the question.
    await waitForFocus(page, '#treePane [role="treeitem"]');
    await page.keyboard.press('Delete');
    await waitForFocus(page, '#deleteNoteNo');
    await page.keyboard.press('Tab');
    await waitForFocus(page, '#deleteNoteYes');
    // Yes is ignored while an earlier write still holds the progress flag, as a click would be.
    await page.locator('.is_progressing_layer').waitFor({ state: 'detached' });
    await page.keyboard.press('Enter');
    await vi.waitFor(async () => expect((await storedNote(page, 'Child'))?.status).toBe('deleted'), { timeout: 10_000 });
    await page.locator('#treePane [role="treeitem"][aria-label="Child"]').waitFor({ state: 'detached' });

    // The bin from the notebook menu; Space ticks the row, the bin's menu restores it.
    await tabTo(page, '#notebookMenuButton', true);
    await page.keyboard.press('Enter');
    await tabTo(page, '#recycleBinRow');
    await page.keyboard.press('Enter');
    await page.locator('#trashTreePane [role="treeitem"]').waitFor();
    await tabTo(page, '#trashTreePane [role="treeitem"]');
    expect(await focusedRowName(page)).toBe('Child');
    await page.keyboard.press('Space');
    await page.locator('#trashTreePane [role="checkbox"][aria-checked="true"]').waitFor();
    await tabTo(page, '#trashMenuButton', true);
    await page.keyboard.press('Enter');
    await tabTo(page, '#recycleSelectedRow');
    await page.keyboard.press('Enter');
    await vi.waitFor(async () => expect((await storedNote(page, 'Child'))?.status).toBe(''), { timeout: 10_000 });
    expect((await storedNote(page, 'Child'))?.id).toBe(child.id);

    // Back in the notebook, Ctrl+Shift+F searches it.
    await tabTo(page, '#backToNotebookButton');
    await page.keyboard.press('Enter');
    await page.locator('#treePane').waitFor();
    await page.keyboard.press('Control+Shift+F');
    await waitForFocus(page, '#notebookSearchInput');
    await page.keyboard.type('Chil');
    await page.locator('#notebookSearchResults .search_hit_row', { hasText: 'Child' }).waitFor({ timeout: 10000 });

    // Escape closes the search; Alt+Home goes back to the dashboard.
    await page.keyboard.press('Escape');
    await page.locator('#notebookSearchInput').waitFor({ state: 'detached' });
    await page.keyboard.press('Alt+Home');
    await page.locator('#notebooks_list .notebook_name', { hasText: 'Work' }).waitFor();
    // The focus did not fall to the page body with the old view: the next Tab lands inside the dashboard.
    await expect.poll(() => page.evaluate(() => document.activeElement?.classList.contains('ti_view'))).toBe(true);
    await page.keyboard.press('Tab');
    expect(await page.evaluate(() => Boolean(document.activeElement?.closest('.ti_view')))).toBe(true);
  }, 90_000);
});
