// The notebook view as a person uses it in Chromium: opening a notebook from the dashboard, adding
// notes at the end, below a note and as sub-notes, renaming and styling one, expanding and collapsing,
// moving notes to each kind of place and into another notebook, moving notes to the bin, the
// notebook menu and the narrow layout, each checked on screen and in the stored records.
import type { Page } from 'playwright-core';
import { afterAll, beforeAll, describe, expect, it, vi } from 'vitest';
import {
  defaultHostCommands,
  isShownInWindow,
  openApp,
  putRecords,
  type RunningApp,
  readTable,
  type StoredRecord,
  passFirstStart,
} from './support/index.ts';

const hostCommands = { ...defaultHostCommands, get_wp_version: () => '1.0.2' };

/**
 * The live notes of a notebook as stored, in chain order, one name per note with a dash per level
 * ("-A1" is a sub-note); fails when a chain is broken.
 */
async function storedTree(page: Page, notebookId: string): Promise<string[]> {
  const notes = (await readTable(page, 'notes')).filter((note) => note.notebook_id === notebookId && note.status === '');
  const lines: string[] = [];
  const walk = (parent: string, depth: number) => {
    const list = notes.filter((note) => note.child_of === parent);
    for (let note = list.find((item) => item.sibling_of === ''); note; note = list.find((item) => item.sibling_of === note!.id)) {
      lines.push('-'.repeat(depth) + String(note.name));
      walk(note.id, depth + 1);
    }
  };
  walk('', 0);
  expect(lines.length, 'every stored note is in a chain').toBe(notes.length);
  return lines;
}

/** The rows on screen, top to bottom, in the form of `storedTree`. */
function shownTree(page: Page): Promise<string[]> {
  return page.locator('#treePane .note_row').evaluateAll((rows) =>
    rows
      .map((row) => ({ top: row.getBoundingClientRect().top, depth: Number((row as HTMLElement).dataset.depth), name: row.querySelector('.note_name')!.textContent!.trim() }))
      .sort((a, b) => a.top - b.top)
      .map((row) => '-'.repeat(row.depth) + row.name),
  );
}

async function expectShown(page: Page, rows: string[]): Promise<void> {
  await vi.waitFor(async () => expect(await shownTree(page)).toEqual(rows), { timeout: 5000, interval: 50 });
}

async function settle(page: Page): Promise<void> {
  await page.evaluate(() => new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(resolve))));
}

const row = (page: Page, name: string) =>
  page.locator('#treePane .note_row').filter({ has: page.locator('.note_name', { hasText: new RegExp(`^\\s*${name}\\s*$`) }) });

async function noteByName(page: Page, name: string): Promise<StoredRecord> {
  const found = (await readTable(page, 'notes')).filter((note) => note.name === name);
  expect(found.length).toBe(1);
  return found[0]!;
}

async function openMore(page: Page, name: string): Promise<void> {
  await row(page, name).locator('.more').click();
  await page.locator('#dialogEditNote').waitFor();
}

async function addAtEnd(page: Page, name: string): Promise<void> {
  await page.locator('#addNoteButton').click();
  await page.locator('#dialogAddNote input').waitFor();
  await page.keyboard.type(name);
  await page.keyboard.press('Enter');
  await page.locator('#dialogAddNote').waitFor({ state: 'detached' });
  await row(page, name).waitFor();
}

async function addFromRow(page: Page, name: string, where: 'addBelowRow' | 'addChildRow', newName: string): Promise<number> {
  await openMore(page, name);
  await page.locator(`#${where} input`).click();
  const height = (await page.locator('#dialogEditNote').boundingBox())!.height;
  await page.keyboard.type(newName);
  await page.keyboard.press('Enter');
  await page.locator('#dialogEditNote').waitFor({ state: 'detached' });
  await row(page, newName).waitFor();
  return height;
}

async function pick(page: Page, name: string): Promise<void> {
  await openMore(page, name);
  await page.locator('#moveNoteRow').click();
  await page.getByText('position note', { exact: true }).waitFor();
}

const opacity = (page: Page, selector: string) =>
  page.locator(selector).first().evaluate((element) => getComputedStyle(element).opacity);

describe('the notebook view', () => {
  let app: RunningApp;
  let page: Page;
  let work: string;
  let archive: string;

  beforeAll(async () => {
    app = await openApp({ hostCommands });
    page = app.page;
    await passFirstStart(page);
    for (const name of ['Work', 'Archive']) {
      await page.locator('.add_notebook').click();
      await page.keyboard.type(name);
      await page.keyboard.press('Enter');
      await page.locator('#notebooks_list li', { hasText: name }).waitFor();
    }
    const notebooks = await readTable(page, 'notebooks');
    work = notebooks.find((notebook) => notebook.name === 'Work')!.id;
    archive = notebooks.find((notebook) => notebook.name === 'Archive')!.id;
    await page.locator('#notebooks_list .notebook_name', { hasText: 'Work' }).click();
    await page.locator('#treePane').waitFor();
  });
  afterAll(async () => {
    await app?.close();
  });

  it('adds notes at the end, below a note and as sub-notes, each selected with one text item', async () => {
    await page.getByText('Add your first note.').waitFor();
    expect((await page.locator('.notebook_name').textContent())?.trim()).toBe('Work');

    await addAtEnd(page, 'Alpha');
    const dialogBox = async () => {
      await page.locator('#addNoteButton').click();
      const box = (await page.locator('#dialogAddNote').boundingBox())!;
      await page.keyboard.press('Escape');
      return box;
    };
    const box = await dialogBox();
    const tree = (await page.locator('#treePane').boundingBox())!;
    expect({ left: box.x - tree.x, width: box.width, bottom: 750 - box.y - box.height }).toEqual({ left: 40, width: 260, bottom: 55 });
    await addAtEnd(page, 'Beta');
    await expectShown(page, ['Alpha', 'Beta']);
    expect(await page.getByText('Add your first note.').count()).toBe(0);

    expect(await addFromRow(page, 'Alpha', 'addBelowRow', 'Gamma')).toBe(100);
    expect(await addFromRow(page, 'Alpha', 'addChildRow', 'A1')).toBe(150);
    await addFromRow(page, 'Alpha', 'addChildRow', 'A2');
    await expectShown(page, ['Alpha', '-A2', '-A1', 'Gamma', 'Beta']);
    expect(await storedTree(page, work)).toEqual(['Alpha', '-A2', '-A1', 'Gamma', 'Beta']);

    // The last add is selected: outlined in the tree and named in the note pane.
    const a2 = await noteByName(page, 'A2');
    expect((await readTable(page, 'notebooks')).find((notebook) => notebook.id === work)!.selected_note).toBe(a2.id);
    await vi.waitFor(async () => {
      expect(await row(page, 'A2').evaluate((element) => element.classList.contains('selected'))).toBe(true);
      expect((await page.locator('#noteTitle').textContent())?.trim()).toBe('A2');
    });
    expect((await noteByName(page, 'Alpha')).showChildren).toBe(true);
    expect('showChildren' in (await noteByName(page, 'Beta'))).toBe(false);

    const notes = await readTable(page, 'notes');
    const contents = await readTable(page, 'contents');
    const payloads = await readTable(page, 'contents_data');
    expect(contents.map((content) => content.note_id).sort()).toEqual(notes.map((note) => note.id).sort());
    expect(contents.every((content) => content.type === 'text' && content.data === '' && content.sibling_of === '')).toBe(true);
    expect(payloads.map((payload) => payload.content_id).sort()).toEqual(contents.map((content) => content.id).sort());
  });

  it('selects a note by a click and expands or collapses with the expander, writing only showChildren', async () => {
    await row(page, 'Gamma').locator('.note_name').click();
    await vi.waitFor(async () => expect((await page.locator('#noteTitle').textContent())?.trim()).toBe('Gamma'));
    const gamma = await noteByName(page, 'Gamma');

    const before = await readTable(page, 'notes');
    await row(page, 'Alpha').locator('.expander').click();
    await expectShown(page, ['Alpha', 'Gamma', 'Beta']);
    await vi.waitFor(async () => expect((await noteByName(page, 'Alpha')).showChildren).toBe(false));
    const after = await readTable(page, 'notes');
    expect(after.map(({ showChildren: _, ...note }) => note)).toEqual(before.map(({ showChildren: _, ...note }) => note));
    expect((await readTable(page, 'notebooks')).find((notebook) => notebook.id === work)!.selected_note).toBe(gamma.id);

    await row(page, 'Alpha').locator('.expander').click();
    await expectShown(page, ['Alpha', '-A2', '-A1', 'Gamma', 'Beta']);
  });

  it('renames with trimming and styles a note, saving on a click beside the dialog', async () => {
    await openMore(page, 'Beta');
    expect((await page.locator('#dialogEditNote').boundingBox())!.height).toBe(228);
    await page.locator('#renameNoteRow input').click();
    expect((await page.locator('#dialogEditNote').boundingBox())!.height).toBe(140);
    expect(await page.locator('#moveNoteRow').count()).toBe(0);
    await page.keyboard.press('Control+A');
    await page.keyboard.type('  Beta two  ');
    await page.locator('#dialogEditNote').getByRole('button', { name: 'bold' }).click();
    await page.locator('#dialogEditNote').getByRole('button', { name: 'red' }).click();
    expect(await page.locator('#renameNoteRow input').evaluate((element) => getComputedStyle(element).fontWeight)).toBe('700');
    await page.mouse.click(1200, 700);
    await page.locator('#dialogEditNote').waitFor({ state: 'detached' });

    await row(page, 'Beta two').waitFor();
    const beta = await noteByName(page, 'Beta two');
    expect(beta.settings).toEqual({ bold: true, strike: false, color: 'red', font_color: 'none' });
    expect(await row(page, 'Beta two').evaluate((element) => getComputedStyle(element).backgroundColor)).toBe('rgba(224, 62, 45, 0.65)');
    expect(await row(page, 'Beta two').locator('.note_name').evaluate((element) => getComputedStyle(element).fontWeight)).toBe('700');

    // Outside rename mode a click beside the dialog saves nothing.
    await openMore(page, 'Gamma');
    await page.locator('#addBelowRow input').click();
    await page.keyboard.type('never added');
    await page.mouse.click(1200, 700);
    await page.locator('#dialogEditNote').waitFor({ state: 'detached' });
    await settle(page);
    expect((await readTable(page, 'notes')).length).toBe(5);
  });

  it('moves notes to the top, below a note and as a first sub-note, and "same position" writes nothing', async () => {
    await pick(page, 'Beta two');
    expect(await opacity(page, '#notePane')).toBe('0.5');
    expect(await page.locator('#addNoteButton').count()).toBe(0);
    expect(await row(page, 'Beta two').locator('button').count()).toBe(0);
    expect(await opacity(page, `#treePane .note_row[data-note-id="${(await noteByName(page, 'Beta two')).id}"]`)).toBe('0.5');
    await page.locator('#insertOnTopButton').click();
    await expectShown(page, ['Beta two', 'Alpha', '-A2', '-A1', 'Gamma']);
    expect(await storedTree(page, work)).toEqual(['Beta two', 'Alpha', '-A2', '-A1', 'Gamma']);

    await pick(page, 'A1');
    await row(page, 'Gamma').locator('.insert_below').click();
    await expectShown(page, ['Beta two', 'Alpha', '-A2', 'Gamma', 'A1']);

    await pick(page, 'Gamma');
    await row(page, 'Beta two').locator('.insert_child').click();
    await expectShown(page, ['Beta two', '-Gamma', 'Alpha', '-A2', 'A1']);
    expect(await storedTree(page, work)).toEqual(['Beta two', '-Gamma', 'Alpha', '-A2', 'A1']);
    expect((await noteByName(page, 'Beta two')).showChildren).toBe(true);

    // Alpha with its sub-note is picked: neither offers a place.
    await pick(page, 'Alpha');
    expect(await row(page, 'A2').locator('button').count()).toBe(0);
    const before = await readTable(page, 'notes');
    await row(page, 'Beta two').locator('.insert_below').click();
    await page.locator('#addNoteButton').waitFor();
    expect(await readTable(page, 'notes')).toEqual(before);
  });

  it('cancels a move on any key, after which keys reach the add dialog again', async () => {
    const before = await readTable(page, 'notes');
    await pick(page, 'A1');
    await page.keyboard.press('Shift');
    await page.locator('#addNoteButton').waitFor();
    expect(await opacity(page, '#notePane')).toBe('1');
    await page.locator('#addNoteButton').click();
    await page.keyboard.type('x');
    expect(await page.locator('#dialogAddNote input').inputValue()).toBe('x');
    await page.keyboard.press('Escape');
    await pick(page, 'A1');
    await page.locator('#cancelMoveButton').click();
    await page.locator('#addNoteButton').waitFor();
    expect(await readTable(page, 'notes')).toEqual(before);
  });

  it('moves a note with its sub-note into another notebook, where it becomes the first note', async () => {
    await pick(page, 'Alpha');
    await page.locator('#selectNotebookOnMoveButton').click();
    const dialog = page.locator('#dialogSelectNotebookOnMove');
    await dialog.getByText('Archive').waitFor();
    expect((await dialog.innerText()).trim()).toBe('Archive');
    // While another write runs, a click on a notebook is ignored: the dialog stays, the move stays pending.
    const setProgressing = (value: boolean) =>
      page.evaluate(
        (flag) =>
          (window as unknown as { __tarnwickTestHooks: { setStateIsProgressing(value: boolean): void } }).__tarnwickTestHooks.setStateIsProgressing(flag),
        value,
      );
    const before = await readTable(page, 'notes');
    await setProgressing(true);
    await dialog.locator('.nb_dialog_row', { hasText: 'Archive' }).dispatchEvent('click');
    await setProgressing(false);
    expect(await dialog.count()).toBe(1);
    expect(await page.locator('#cancelMoveButton').count()).toBe(1);
    expect(await readTable(page, 'notes')).toEqual(before);
    await dialog.getByText('Archive').click();
    await expectShown(page, ['Beta two', '-Gamma', 'A1']);
    expect(await storedTree(page, work)).toEqual(['Beta two', '-Gamma', 'A1']);
    expect(await storedTree(page, archive)).toEqual(['Alpha', '-A2']);
    // The selected note stayed in this notebook.
    expect((await readTable(page, 'notebooks')).find((notebook) => notebook.id === work)!.selected_note).toBe(
      (await noteByName(page, 'Gamma')).id,
    );
    expect((await page.locator('#noteTitle').textContent())?.trim()).toBe('Gamma');
  });

  it('moves a note with its sub-notes to the bin, clearing the selection', async () => {
    await openMore(page, 'A1');
    await page.locator('#deleteNoteRow').click();
    expect((await page.locator('#deleteNoteTitle').textContent())?.trim()).toBe('Move note to the bin ?');
    await page.locator('#deleteNoteNo').click();

    await openMore(page, 'Beta two');
    await page.locator('#deleteNoteRow').click();
    expect((await page.locator('#deleteNoteTitle').textContent())?.trim()).toBe('Move notes to the bin ?');
    expect(await page.locator('#dialogDeleteNote li').allTextContents()).toEqual(['Beta two', 'Gamma'].map((name) => expect.stringContaining(name)));
    await page.locator('#deleteNoteYes').click();
    await expectShown(page, ['A1']);
    expect(await storedTree(page, work)).toEqual(['A1']);
    const binned = (await readTable(page, 'notes')).filter((note) => note.status === 'deleted');
    expect(binned.map((note) => note.name).sort()).toEqual(['Beta two', 'Gamma']);
    expect(binned.every((note) => typeof note.timestamp_deleted === 'number')).toBe(true);
    expect((await readTable(page, 'notebooks')).find((notebook) => notebook.id === work)!.selected_note).toBeNull();
    expect(await page.locator('#noteTitle').count()).toBe(0);
  });

  it('shows one pane at a time below 901 px', async () => {
    await page.setViewportSize({ width: 700, height: 750 });
    await settle(page);
    expect(await isShownInWindow(page.locator('#treePane .note_row').first())).toBe(true);
    await row(page, 'A1').locator('.note_name').click();
    await page.locator('#noteTitle').waitFor();
    await vi.waitFor(async () => expect((await page.locator('#treePane').boundingBox())!.x).toBeLessThan(-600));
    expect(await isShownInWindow(page.locator('#noteTitle'))).toBe(true);

    // A width change returns to the tree pane, whose edge then offers the note again.
    await page.setViewportSize({ width: 720, height: 750 });
    await vi.waitFor(async () => expect((await page.locator('#treePane').boundingBox())!.x).toBe(0));
    const edge = (await page.locator('#notePane').boundingBox())!;
    expect(edge.x).toBe(720 - 40);
    await page.mouse.click(720 - 20, 300);
    await vi.waitFor(async () => expect(await isShownInWindow(page.locator('#noteTitle'))).toBe(true));
    await page.locator('#showTreePaneButton').click();
    await vi.waitFor(async () => expect(await isShownInWindow(page.locator('#treePane .note_row').first())).toBe(true));
    await page.setViewportSize({ width: 1300, height: 750 });
  });

  it('offers the notebook search, dims "review cards" without notes, and opens the bin', async () => {
    // The window was just made wide again: the menu takes the button's place as it is at the click, so
    // the header must have settled first.
    await vi.waitFor(async () => {
      const before = (await page.locator('#notebookMenuButton').boundingBox())!;
      await page.evaluate(() => new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(resolve))));
      expect((await page.locator('#notebookMenuButton').boundingBox())!.x).toBe(before.x);
    });
    await page.locator('#notebookMenuButton').click();
    const menu = page.locator('#dialogSettingsNotebook');
    const button = (await page.locator('#notebookMenuButton').boundingBox())!;
    const box = (await menu.boundingBox())!;
    expect({ left: box.x, top: box.y, width: box.width }).toEqual({ left: button.x - 220, top: button.y + 40, width: 260 });
    expect(await opacity(page, '#reviewCardsRow')).toBe('1');
    await page.locator('#searchNotebookRow input').click();
    await menu.waitFor({ state: 'detached' });
    expect(await page.locator('#addNoteButton').count()).toBe(0);
    await page.locator('#notebookMenuButton').click();
    expect(await opacity(page, '#searchNotebookRow')).toBe('0.4');
    await page.keyboard.press('Escape');
    await page.locator('#closeNotebookSearchButton').click();
    await page.locator('#addNoteButton').waitFor();

    await openMore(page, 'A1');
    await page.locator('#deleteNoteRow').click();
    await page.locator('#deleteNoteYes').click();
    await page.getByText('Add your first note.').waitFor();
    await page.locator('#notebookMenuButton').click();
    expect(await opacity(page, '#reviewCardsRow')).toBe('0.4');
    await page.locator('#reviewCardsRow').click({ force: true });
    await settle(page);
    expect(await menu.count()).toBe(1);
    await page.locator('#recycleBinRow').click();
    await page.locator('#treePane').waitFor({ state: 'detached' });
    expect(app.problems).toEqual({ failedResponses: [], failedRequests: [], errors: [] });
  });

  it('"show in list" expands the collapsed ancestors of a deep note and scrolls its row into place', async () => {
    // A notebook stored elsewhere: 40 notes with P > Q > R after the twentieth, all collapsed, R selected.
    const settings = { bold: false, strike: false, color: 'none', font_color: 'none' };
    const note = (id: string, child_of: string, sibling_of: string) => ({
      id, name: id, timestamp: 1, notebook_id: 'deep', child_of, sibling_of, status: '', selected: true, show_children: false, settings,
    });
    await putRecords(page, {
      notebooks: [{ id: 'deep', name: 'Deep', timestamp: Date.now(), version: 1, selected_note: 'R', selected_register: 1, sibling_of: '', status: '' }],
      notes: [
        ...Array.from({ length: 40 }, (_, i) => note(`N${i}`, '', i === 0 ? '' : i === 20 ? 'P' : `N${i - 1}`)),
        note('P', '', 'N19'),
        note('Q', 'P', ''),
        note('R', 'Q', ''),
      ],
    });
    await page.reload();
    await page.locator('#notebooks_list .notebook_name', { hasText: 'Deep' }).click();
    await page.locator('#noteTitle', { hasText: 'R' }).waitFor();
    expect(await row(page, 'R').count()).toBe(0);

    await page.locator('#noteMenuButton').click();
    const menu = (await page.locator('#dialogSettingsNote').boundingBox())!;
    const button = (await page.locator('#noteMenuButton').boundingBox())!;
    expect({ left: menu.x, top: menu.y, width: menu.width }).toEqual({ left: button.x - 220, top: button.y + 40, width: 260 });
    await page.locator('#showInListRow').click();
    await row(page, 'R').waitFor();
    const stored = await readTable(page, 'notes');
    expect(stored.filter((note) => note.notebook_id === 'deep' && note.showChildren === true).map((note) => note.id).sort()).toEqual(['P', 'Q']);
    const offset = async () => {
      const area = (await page.locator('#treeScrollArea').boundingBox())!;
      const target = (await row(page, 'R').boundingBox())!;
      return Math.round(target.y - area.y);
    };
    await vi.waitFor(async () => expect(await offset()).toBe(200), { timeout: 5000, interval: 100 });
  });
});
