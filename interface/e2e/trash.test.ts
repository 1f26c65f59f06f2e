// The recycle bin as a person uses it in Chromium: notes moved to the bin from the notebook view, the
// bin opened from the notebook menu, a note's items viewed read-only, a sub-note restored while its
// parent stays in the bin, two notes deleted forever and the bin emptied, each checked on screen and
// in the stored records.
import type { Page } from 'playwright-core';
import { afterAll, beforeAll, describe, expect, it, vi } from 'vitest';
import { defaultHostCommands, openApp, putRecords, type RunningApp, readTable, type StoredRecord, passFirstStart } from './support/index.ts';

const hostCommands = { ...defaultHostCommands, get_wp_version: () => '1.0.2' };

/** The rows of a tree pane on screen, top to bottom, one name per row with a dash per level. */
function shownRows(page: Page, pane: string): Promise<string[]> {
  return page.locator(`${pane} .note_row`).evaluateAll((rows) =>
    rows
      .map((row) => ({
        top: row.getBoundingClientRect().top,
        depth: Number((row as HTMLElement).dataset.depth),
        name: row.querySelector('.note_name')!.textContent!.trim(),
      }))
      .sort((a, b) => a.top - b.top)
      .map((row) => '-'.repeat(row.depth) + row.name),
  );
}

async function expectRows(page: Page, pane: string, rows: string[]): Promise<void> {
  await vi.waitFor(async () => expect(await shownRows(page, pane)).toEqual(rows), { timeout: 5000, interval: 50 });
}

const binRow = (page: Page, name: string) =>
  page.locator('#trashTreePane .note_row').filter({ has: page.locator('.note_name', { hasText: new RegExp(`^\\s*${name}\\s*$`) }) });

const treeRow = (page: Page, name: string) =>
  page.locator('#treePane .note_row').filter({ has: page.locator('.note_name', { hasText: new RegExp(`^\\s*${name}\\s*$`) }) });

async function moveToBin(page: Page, name: string): Promise<void> {
  await treeRow(page, name).locator('.more').click();
  await page.locator('#deleteNoteRow').click();
  await page.locator('#deleteNoteYes').click();
  await treeRow(page, name).waitFor({ state: 'detached' });
}

async function openBin(page: Page): Promise<void> {
  await page.locator('#notebookMenuButton').click();
  await page.locator('#recycleBinRow').click();
  await page.locator('#trashTreePane').waitFor();
}

async function openBinMenu(page: Page): Promise<void> {
  await page.locator('#trashMenuButton').click();
  await page.locator('#dialogSettingsNotebookTrash').waitFor();
}

async function noteByName(page: Page, name: string): Promise<StoredRecord | undefined> {
  return (await readTable(page, 'notes')).find((note) => note.name === name);
}

const textPayload =
  '<ul><li><p>first point</p></li><li><p>second point</p></li></ul>' +
  '<ul data-type="taskList"><li data-type="taskItem" data-checked="true"><p>done task</p></li>' +
  '<li data-type="taskItem" data-checked="false"><p>open task</p></li></ul>';

describe('the recycle bin', () => {
  let app: RunningApp;
  let page: Page;

  beforeAll(async () => {
    app = await openApp({ hostCommands });
    page = app.page;
    await passFirstStart(page);
    // Notebook "Work": Parent > Child, then One, Two, Three; Parent holds a text item with a bullet
    // list and a check list. Notebook "Other" holds a note in its own bin.
    const settings = { bold: false, strike: false, color: 'none', font_color: 'none' };
    const note = (id: string, name: string, notebook: string, child_of: string, sibling_of: string, extra = {}) => ({
      id, name, timestamp: 1, notebook_id: notebook, child_of, sibling_of, status: '', selected: true,
      show_children: false, showChildren: true, settings, ...extra,
    });
    const notebook = (id: string, name: string, sibling_of: string) => ({
      id, name, timestamp: sibling_of === '' ? 1 : 2, version: 1, selected_note: null, selected_register: 1, sibling_of, status: '',
    });
    await putRecords(page, {
      notebooks: [notebook('nb-work', 'Work', ''), notebook('nb-other', 'Other', 'nb-work')],
      notes: [
        note('n-parent', 'Parent', 'nb-work', '', ''),
        note('n-child', 'Child', 'nb-work', 'n-parent', ''),
        note('n-one', 'One', 'nb-work', '', 'n-parent'),
        note('n-two', 'Two', 'nb-work', '', 'n-one'),
        note('n-three', 'Three', 'nb-work', '', 'n-two'),
        note('n-elsewhere', 'Elsewhere', 'nb-other', '', '', { status: 'deleted', timestamp_deleted: Date.now() }),
      ],
      contents: [
        { id: 'c-text', timestamp: 1, note_id: 'n-parent', sibling_of: '', status: '', type: 'text', data: '', selected: false, show_content: true, files: [] },
        {
          id: 'c-card', timestamp: 1, note_id: 'n-three', sibling_of: '', status: '', type: 'flashcard', selected: false, show_content: true, files: [],
          data: { q_text: true, q_img: false, q_code: true, q_sketch: false, a_text: true, a_img: false, a_code: false, a_sketch: false, register: 1 },
        },
      ],
      contents_data: [
        { id: 'd-text', content_id: 'c-text', type: '', timestamp: 1, data: textPayload, my_id: 'elsewhere' },
        { id: 'd-q-text', content_id: 'c-card', type: 'q_text', timestamp: 1, data: '<p>the question</p>', my_id: 'elsewhere' },
        { id: 'd-q-code', content_id: 'c-card', type: 'q_code', timestamp: 1, data: 'let answer = 42', my_id: 'elsewhere' },
        { id: 'd-a-text', content_id: 'c-card', type: 'a_text', timestamp: 1, data: '<p>the answer</p>', my_id: 'elsewhere' },
        // Switched off: stored, but not shown.
        { id: 'd-a-code', content_id: 'c-card', type: 'a_code', timestamp: 1, data: 'hidden code', my_id: 'elsewhere' },
      ],
    });
    // Records written behind the page's back reach it at the next start.
    await page.reload();
    await page.locator('#notebooks_list .notebook_name', { hasText: 'Work' }).click();
    await page.locator('#treePane').waitFor();
    await expectRows(page, '#treePane', ['Parent', '-Child', 'One', 'Two', 'Three']);
  });
  afterAll(async () => {
    await app?.close();
  });

  it('shows the notes moved to the bin as a tree, and a note\'s items read-only', async () => {
    await openBin(page);
    expect(await page.locator('#binIsEmpty').textContent()).toBe('This recycle bin is empty.');
    await page.locator('#backToNotebookButton').click();
    for (const name of ['Parent', 'One', 'Two', 'Three']) await moveToBin(page, name);
    await page.getByText('Add your first note.').waitFor();

    await openBin(page);
    expect((await page.locator('#trashNotebookName').textContent())?.trim()).toBe('Work');
    // A sub-tree moved together stays a sub-tree. Each move relinked the note below, so every note of
    // the top level names no predecessor: the ordering puts the one read last (by id) first.
    await expectRows(page, '#trashTreePane', ['Two', 'Three', 'Parent', '-Child', 'One']);
    await binRow(page, 'Parent').locator('.expander').click();
    await expectRows(page, '#trashTreePane', ['Two', 'Three', 'Parent', 'One']);
    await binRow(page, 'Parent').locator('.expander').click();
    await expectRows(page, '#trashTreePane', ['Two', 'Three', 'Parent', '-Child', 'One']);

    await binRow(page, 'Parent').locator('.note_name').click();
    expect((await page.locator('#trashNoteTitle').textContent())?.trim()).toBe('Parent');
    await expect.poll(() => binRow(page, 'Parent').evaluate((row) => row.classList.contains('selected'))).toBe(true);
    const item = page.locator('#trashContentList li[data-content-type="text"]');
    await item.getByText('open task', { exact: true }).waitFor();
    // Bullet points as paragraphs, the check list with its boxes, nothing editable.
    expect(await item.locator('p', { hasText: 'first point' }).count()).toBe(1);
    expect(await item.locator('ul:not([data-type="taskList"]) li').count()).toBe(0);
    const boxes = item.locator('input[type="checkbox"]');
    expect(await boxes.count()).toBe(2);
    expect(await boxes.evaluateAll((inputs) => inputs.map((input) => (input as HTMLInputElement).checked))).toEqual([true, false]);
    expect(await item.locator('[contenteditable="true"]').count()).toBe(0);
  });

  it('shows a flash card read-only, its sides side by side while the bin\'s content list is wider than 839 px', async () => {
    await binRow(page, 'Three').locator('.note_name').click();
    const card = page.locator('#trashContentList .flashcard_view[data-card-id="c-card"]');
    await card.getByText('the answer').waitFor();
    const question = card.locator('[data-side="question"]');
    expect((await question.locator('.side_title').textContent())?.trim()).toBe('Question');
    await question.getByText('let answer = 42').waitFor();
    expect(await card.getByText('hidden code').count()).toBe(0);
    // The code viewer stays focusable for selecting and searching, but is read-only; nothing else is editable.
    expect(await card.locator('[contenteditable="true"]:not(.cm-content)').count()).toBe(0);
    expect(await card.locator('.part_button').count()).toBe(0);

    const list = page.locator('#trashContentList');
    const sidesAreInOneRow = () =>
      card.evaluate((element) => {
        const [q, a] = [...element.querySelectorAll('.card_side_view')].map((side) => side.getBoundingClientRect());
        return q!.top === a!.top && q!.right <= a!.left;
      });
    for (const width of [1800, 1000]) {
      await page.setViewportSize({ width, height: 750 });
      const wide = (await list.evaluate((element) => element.clientWidth)) > 839;
      expect(width === 1800 ? wide : !wide).toBe(true);
      await expect.poll(sidesAreInOneRow).toBe(wide);
    }
    await page.setViewportSize({ width: 1300, height: 750 });
  });

  it('restores a ticked sub-note whose parent stays in the bin to the top level of the tree', async () => {
    await openBinMenu(page);
    expect(await page.locator('#recycleSelectedRow').isDisabled()).toBe(true);
    expect(await page.locator('#deleteSelectedRow').isDisabled()).toBe(true);
    await page.mouse.click(5, 5);
    await page.locator('#dialogSettingsNotebookTrash').waitFor({ state: 'detached' });

    await binRow(page, 'Child').locator('.tick').click();
    expect(await binRow(page, 'Child').locator('.tick').getAttribute('aria-checked')).toBe('true');
    await openBinMenu(page);
    await page.locator('#recycleSelectedRow').click();
    await page.locator('#dialogSettingsNotebookTrash').waitFor({ state: 'detached' });
    await expectRows(page, '#trashTreePane', ['Two', 'Three', 'Parent', 'One']);
    // A new result rebuilt the tree: the viewed note was reset and no box is ticked.
    expect(await page.locator('#trashNote').count()).toBe(0);
    expect(await page.locator('#trashTreePane .tick[aria-checked="true"]').count()).toBe(0);
    const child = await noteByName(page, 'Child');
    expect([child?.status, child?.timestamp_deleted]).toEqual(['', '']);

    await page.locator('#backToNotebookButton').click();
    await expectRows(page, '#treePane', ['Child']);
    await vi.waitFor(async () => expect((await noteByName(page, 'Child'))?.child_of).toBe(''));
  });

  it('deletes two ticked notes forever after the plural question', async () => {
    await openBin(page);
    await binRow(page, 'One').locator('.tick').click();
    await binRow(page, 'Two').locator('.tick').click();
    await openBinMenu(page);
    await page.locator('#deleteSelectedRow').click();
    const dialog = page.locator('#dialogDeleteForever');
    expect((await dialog.locator('.question').textContent())?.trim()).toBe('Really delete 2 selected items forever?');
    await dialog.locator('.trash_no').click();
    await dialog.waitFor({ state: 'detached' });
    expect(await noteByName(page, 'One')).toBeDefined();

    await binRow(page, 'One').locator('.tick').click();
    await openBinMenu(page);
    await page.locator('#deleteSelectedRow').click();
    expect((await dialog.locator('.question').textContent())?.trim()).toBe('Really delete 1 selected item forever?');
    await page.keyboard.press('Escape');
    await binRow(page, 'One').locator('.tick').click();
    await openBinMenu(page);
    await page.locator('#deleteSelectedRow').click();
    await dialog.locator('.trash_yes').click();
    await dialog.waitFor({ state: 'detached' });
    await expectRows(page, '#trashTreePane', ['Three', 'Parent']);
    expect(await noteByName(page, 'One')).toBeUndefined();
    expect(await noteByName(page, 'Two')).toBeUndefined();
  });

  it('empties the bin of this notebook only, with the notes\' items', async () => {
    await binRow(page, 'Parent').locator('.note_name').click();
    await page.locator('#trashNote').waitFor();
    await openBinMenu(page);
    await page.locator('#emptyBinRow').click();
    const dialog = page.locator('#dialogEmptyTrash');
    expect((await dialog.locator('.question').textContent())?.trim()).toBe('Really empty recycle bin?');
    await dialog.locator('.trash_yes').click();
    await page.locator('#binIsEmpty').waitFor();
    expect(await page.locator('#trashNote').count()).toBe(0);

    const notes = await readTable(page, 'notes');
    expect(notes.map((note) => note.name).sort()).toEqual(['Child', 'Elsewhere']);
    expect(await readTable(page, 'contents')).toEqual([]);
    expect(await readTable(page, 'contents_data')).toEqual([]);
    await openBinMenu(page);
    expect(await page.locator('#emptyBinRow').isDisabled()).toBe(true);
    await page.keyboard.press('Escape');

    await page.locator('#trashHomeButton').click();
    await page.locator('#notebooks_list').waitFor();
    expect(app.problems).toEqual({ failedResponses: [], failedRequests: [], errors: [] });
  });
});

describe('the automatic emptying of the bins', () => {
  let app: RunningApp;
  let page: Page;

  const expired = {
    id: 'n-expired', name: 'Expired', timestamp: 1, notebook_id: 'nb-work', child_of: '', sibling_of: '', status: 'deleted',
    selected: true, show_children: false, settings: { bold: false, strike: false, color: 'none', font_color: 'none' },
    timestamp_deleted: new Date(2025, 0, 1, 15).getTime(),
  };

  beforeAll(async () => {
    app = await openApp({ hostCommands });
    page = app.page;
    await page.clock.install({ time: new Date(2025, 0, 31, 9) });
    await page.evaluate(() => {
      localStorage.setItem('languageSelected', 'true');
      localStorage.setItem('accepttedTerms', 'true');
      localStorage.setItem('daysToKeep', '30');
      localStorage.setItem('lastCleanupDate', 'Thu Jan 30 2025');
    });
    // The first start of the 31st empties the bins (of nothing yet) and creates the database.
    await page.reload();
    await page.locator('#notebooks_list').waitFor();
  });
  afterAll(async () => {
    await app?.close();
  });

  async function startAt(time: Date): Promise<void> {
    await page.clock.setSystemTime(time);
    await page.reload();
    await page.locator('#notebooks_list').waitFor();
  }

  it('deletes a note 30 days in the bin at the first start of the next day, and runs once a day', async () => {
    await putRecords(page, { notes: [expired] });
    await startAt(new Date(2025, 0, 31, 23));
    expect((await readTable(page, 'notes')).map((note) => note.id)).toEqual(['n-expired']);
    expect(await page.evaluate(() => localStorage.getItem('lastCleanupDate'))).toBe('Fri Jan 31 2025');

    await startAt(new Date(2025, 1, 1, 8));
    expect(await readTable(page, 'notes')).toEqual([]);
    expect(await page.evaluate(() => localStorage.getItem('lastCleanupDate'))).toBe('Sat Feb 01 2025');

    // A second start on the same day does not empty the bins again.
    await putRecords(page, { notes: [expired] });
    await startAt(new Date(2025, 1, 1, 18));
    expect((await readTable(page, 'notes')).map((note) => note.id)).toEqual(['n-expired']);
  });
});
