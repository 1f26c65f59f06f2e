// The notebook search and the note search as a person uses them in Chromium: searching a notebook for
// a note's name, a text, a code block and a card's question; choosing a hit and seeing the term
// highlighted in the note pane; closing with the tree shown again and the chosen note revealed; Escape
// with a dialog open; typing fast; and the note search's count.
import type { Page } from 'playwright-core';
import { afterAll, beforeAll, describe, expect, it, vi } from 'vitest';
import { defaultHostCommands, openApp, putRecords, type RunningApp, readTable, type StoredRecord, passFirstStart } from './support/index.ts';

const hostCommands = { ...defaultHostCommands, get_wp_version: () => '1.0.2' };

// Ids in the store's order: the hit list follows them, not the tree.
const id = (n: number) => `00000000-0000-4000-8000-00000000000${n}`;
const ids = { cards: id(1), recipes: id(2), deep: id(3), scripts: id(4), folder: id(5), alpha: id(6), counting: id(7) };

/**
 * A notebook as another device stores it: top-level notes Recipes, Cards, Scripts, Alpha trip, Folder
 * (collapsed, holding "Deep note") and Counting, each with one item.
 */
async function seedNotebook(page: Page): Promise<void> {
  const settings = { bold: false, strike: false, color: 'none', font_color: 'none' };
  const note = (id: string, name: string, sibling_of: string, child_of = '') => ({
    id, name, timestamp: 1, notebook_id: 'searchbook', child_of, sibling_of, status: '', selected: true, show_children: false, settings,
  });
  const content = (noteId: string, type: string, data: unknown = '') => ({
    id: `content-${noteId}`, timestamp: 1, note_id: noteId, sibling_of: '', status: '', type, data, selected: false, show_content: true, files: [],
  });
  const payload = (contentId: string, type: string, data: unknown) => ({
    id: `${contentId}-${type || 'data'}`, content_id: contentId, type, timestamp: 1, data, my_id: 'elsewhere',
  });
  const contents: StoredRecord[] = [];
  const payloads: StoredRecord[] = [];
  const text = (noteId: string, html: string) => {
    contents.push(content(noteId, 'text'));
    payloads.push(payload(`content-${noteId}`, '', html));
  };
  text(ids.recipes, '<p>Mix the flour with water, a shared step.</p>');
  text(ids.deep, '<p>A hidden treasure, shared.</p>');
  text(ids.alpha, '<p>Pack the bags.</p>');
  text(ids.counting, '<p>aaaa</p>');
  text(ids.folder, '<p>Folder notes</p>');
  contents.push(content(ids.scripts, 'code'));
  payloads.push(payload(`content-${ids.scripts}`, '', 'function zebraCount() {}'));
  const card = { q_text: true, q_code: false, q_img: false, q_sketch: false, a_text: true, a_code: false, a_img: false, a_sketch: false, register: 1, answered_wright: 0, answered_wrong: 0 };
  contents.push(content(ids.cards, 'flashcard', card));
  const parts: Record<string, unknown> = {
    q_text: '<p>What is the capital of Peru? A shared question.</p>', a_text: '<p>Lima</p>', q_code: '', a_code: 'lima_code()',
    q_img: '', a_img: '', q_sketch: '', a_sketch: '',
  };
  for (const [part, data] of Object.entries(parts)) payloads.push(payload(`content-${ids.cards}`, part, data));
  await putRecords(page, {
    notebooks: [{ id: 'searchbook', name: 'Search book', timestamp: Date.now(), version: 1, selected_note: null, selected_register: 1, sibling_of: '', status: '' }],
    notes: [
      note(ids.recipes, 'Recipes', ''),
      note(ids.cards, 'Cards', ids.recipes),
      note(ids.scripts, 'Scripts', ids.cards),
      note(ids.alpha, 'Alpha trip', ids.scripts),
      note(ids.folder, 'Folder', ids.alpha),
      note(ids.deep, 'Deep note', '', ids.folder),
      note(ids.counting, 'Counting', ids.folder),
    ],
    contents,
    contents_data: payloads,
  });
}

/** The hit list once it shows the result for `term`: its headline and the names in their order. */
async function hitsFor(page: Page, term: string): Promise<{ headline: string; names: string[] }> {
  await page.locator('#notebookSearchResults').and(page.locator(`[data-term="${term}"]`)).waitFor();
  return page.locator('#notebookSearchResults').evaluate((list) => ({
    headline: list.querySelector('#notebookSearchHeadline')?.textContent?.trim() ?? '',
    names: [...list.querySelectorAll('.search_hit_row')]
      .sort((a, b) => a.getBoundingClientRect().top - b.getBoundingClientRect().top)
      .map((row) => row.textContent!.trim()),
  }));
}

async function searchFor(page: Page, term: string): Promise<{ headline: string; names: string[] }> {
  await page.locator('#notebookSearchInput').fill('');
  await page.locator('#notebookSearchInput').pressSequentially(term);
  return hitsFor(page, term);
}

/** The texts of the ranges of the page's search highlight, and whether each lies inside `areaSelector`. */
function highlighted(page: Page, areaSelector: string): Promise<{ text: string; inside: boolean }[]> {
  return page.evaluate((selector) => {
    const area = document.querySelector(selector);
    const highlight = CSS.highlights.get('search-results');
    return [...(highlight ?? [])].map((range) => ({
      text: range.toString(),
      inside: area !== null && area.contains((range as Range).startContainer),
    }));
  }, areaSelector);
}

async function openNotebookSearch(page: Page): Promise<void> {
  await page.locator('#notebookMenuButton').click();
  await page.locator('#searchNotebookRow input').click();
  await page.locator('#dialogSettingsNotebook').waitFor({ state: 'detached' });
  await page.locator('#notebookSearchInput').waitFor();
}

describe('the search', () => {
  let app: RunningApp;
  let page: Page;

  beforeAll(async () => {
    app = await openApp({ hostCommands });
    page = app.page;
    await passFirstStart(page);
    await seedNotebook(page);
    await page.reload();
    await page.locator('#notebooks_list .notebook_name', { hasText: 'Search book' }).click();
    await page.locator('#treePane .note_row').first().waitFor();
  });
  afterAll(async () => {
    await app?.close();
  });

  it('finds a note by its name, a text, a code block and a card question, hits in store order', async () => {
    await openNotebookSearch(page);
    expect(await page.locator('#notebookSearchInput').evaluate((input) => input === document.activeElement)).toBe(true);
    expect(await page.locator('#treePane .note_row').count()).toBe(0);
    expect(await page.locator('#addNoteButton').count()).toBe(0);

    expect(await searchFor(page, 'TRIP')).toEqual({ headline: 'search result:', names: ['Alpha trip'] });
    expect(await searchFor(page, 'flour')).toEqual({ headline: 'search result:', names: ['Recipes'] });
    expect(await searchFor(page, 'zebracount')).toEqual({ headline: 'search result:', names: ['Scripts'] });
    expect(await searchFor(page, 'capital of peru')).toEqual({ headline: 'search result:', names: ['Cards'] });
    // The card's answer code is stored but switched off.
    expect(await searchFor(page, 'lima_code')).toEqual({ headline: 'Search term not found.', names: [] });
    expect(await searchFor(page, 'shared')).toEqual({ headline: 'search result:', names: ['Cards', 'Recipes', 'Deep note'] });
    expect(await searchFor(page, 'ab')).toEqual({ headline: '', names: [] });
    expect(await searchFor(page, 'x'.repeat(20))).toEqual({ headline: 'Search term not found.', names: [] });
    expect(app.problems).toEqual({ failedResponses: [], failedRequests: [], errors: [] });
  });

  it('ends with the hits of the last term when typing fast', async () => {
    const input = page.locator('#notebookSearchInput');
    await input.fill('');
    // The first term is searched (its quiet period has passed) while the next ones are typed.
    await input.pressSequentially('flou');
    await page.waitForTimeout(210);
    await input.fill('');
    await input.pressSequentially('zebra', { delay: 20 });
    await input.press('Backspace');
    await input.pressSequentially('a');
    expect(await hitsFor(page, 'zebra')).toEqual({ headline: 'search result:', names: ['Scripts'] });
    await page.waitForTimeout(400);
    expect(await hitsFor(page, 'zebra')).toEqual({ headline: 'search result:', names: ['Scripts'] });
  });

  it('selects a hit and highlights the term in the note pane, renewed when another note is shown', async () => {
    expect(await searchFor(page, 'treasure')).toEqual({ headline: 'search result:', names: ['Deep note'] });
    await page.locator('.search_hit_row', { hasText: 'Deep note' }).click();
    await page.locator('#noteTitle', { hasText: 'Deep note' }).waitFor();
    const notebook = (await readTable(page, 'notebooks')).find((record) => record.id === 'searchbook')!;
    expect(notebook.selected_note).toBe(ids.deep);
    await vi.waitFor(async () => expect(await page.locator('.search_hit_row.selected').textContent()).toContain('Deep note'));

    // The term shows in the note's text item once the pane has drawn it.
    await vi.waitFor(async () =>
      expect(await highlighted(page, '#notePane')).toContainEqual({ text: 'treasure', inside: true }),
    { timeout: 5000 });

    expect(await searchFor(page, 'note')).toEqual({ headline: 'search result:', names: ['Deep note', 'Folder'] });
    await vi.waitFor(async () => {
      const ranges = await highlighted(page, '#notePane');
      expect(ranges.length).toBeGreaterThan(0);
      expect(ranges.every((range) => range.inside && range.text.toLowerCase() === 'note')).toBe(true);
    });
    await page.locator('.search_hit_row', { hasText: 'Folder' }).click();
    await page.locator('#noteTitle', { hasText: 'Folder' }).waitFor();
    // The ranges in the note shown before are gone; the new note's text item holds the term once.
    await vi.waitFor(async () => expect(await highlighted(page, '#noteContentList')).toEqual([{ text: 'note', inside: true }]), {
      timeout: 5000,
    });
    const colour = await page.evaluate(() =>
      [...document.styleSheets].flatMap((sheet) => [...sheet.cssRules]).map((rule) => rule.cssText).find((text) => text.includes('::highlight(search-results)')),
    );
    expect(colour).toContain('rgb(242, 252, 99)');
  });

  it('closes the dialog and not the search on Escape, then closes the search and reveals the chosen note', async () => {
    await page.locator('.search_hit_row', { hasText: 'Deep note' }).click();
    await page.locator('#noteTitle', { hasText: 'Deep note' }).waitFor();
    await page.locator('#noteMenuButton').click();
    await page.locator('#dialogSettingsNote').waitFor();
    await page.keyboard.press('Escape');
    await page.locator('#dialogSettingsNote').waitFor({ state: 'detached' });
    expect(await page.locator('#notebookSearchInput').count()).toBe(1);

    await page.keyboard.press('Escape');
    await page.locator('#notebookSearchInput').waitFor({ state: 'detached' });
    expect(await highlighted(page, '#notePane')).toEqual([]);
    // The deep note's collapsed parent is expanded and its row shown, outlined.
    await page.locator('#treePane .note_row.selected', { hasText: 'Deep note' }).waitFor();
    await vi.waitFor(async () => expect((await readTable(page, 'notes')).find((note) => note.id === ids.folder)!.showChildren).toBe(true));
    await page.locator('#addNoteButton').waitFor();
  });

  it('counts the note search matches, "aa" twice in "aaaa", and opens it by Control+F', async () => {
    await page.locator('#treePane .note_row', { hasText: 'Counting' }).locator('.note_name').click();
    await page.locator('#noteTitle', { hasText: 'Counting' }).waitFor();
    await page.locator('#noteContentList [data-content-id]').getByText('aaaa').waitFor();

    // Control+F closes the open notebook search and opens the note search.
    await openNotebookSearch(page);
    await page.keyboard.press('Control+f');
    await page.locator('#noteSearchInput').waitFor();
    await page.locator('#notebookSearchInput').waitFor({ state: 'detached' });
    await page.locator('#treePane .note_row.selected', { hasText: 'Counting' }).waitFor();
    expect(await page.locator('#noteSearchInput').evaluate((input) => input === document.activeElement)).toBe(true);

    const count = page.locator('#noteSearchCount');
    const cases: [string, string, number][] = [
      [' aa', '2 matches', 2],
      ['aaa', '1 match', 1],
      ['aaaaa', 'Search term not found.', 0],
    ];
    for (const [term, shown, ranges] of cases) {
      await page.locator('#noteSearchInput').fill(term);
      await vi.waitFor(async () => expect((await count.textContent())?.trim()).toBe(shown));
      const found = await highlighted(page, '#noteContentList');
      expect(found.length).toBe(ranges);
      expect(found.every((range) => range.inside)).toBe(true);
    }
    await page.locator('#noteSearchInput').fill('aa');
    await count.waitFor({ state: 'detached' });
    expect(await highlighted(page, '#noteContentList')).toEqual([]);

    // Escape with a dialog open closes the dialog only; the close button ends the search.
    await page.locator('#noteSearchInput').fill('aaa');
    await vi.waitFor(async () => expect((await count.textContent())?.trim()).toBe('1 match'));
    await page.locator('#noteMenuButton').click();
    expect(await page.locator('#searchNoteRow').evaluate((row) => getComputedStyle(row).opacity)).toBe('0.4');
    await page.keyboard.press('Escape');
    await page.locator('#dialogSettingsNote').waitFor({ state: 'detached' });
    expect(await page.locator('#noteSearchInput').count()).toBe(1);
    await page.locator('#closeNoteSearchButton').click();
    await page.locator('#noteSearchInput').waitFor({ state: 'detached' });
    expect(await highlighted(page, '#notePane')).toEqual([]);
    expect(app.problems).toEqual({ failedResponses: [], failedRequests: [], errors: [] });
  });
});
