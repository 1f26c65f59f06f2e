// Studying flash cards in Chromium as a person does it: the study list of a notebook with cards in
// several tabs (ticking notes with their sub-trees, the tab picker, the counts and their red warning),
// then runs on the study board that move cards up a tab, keep the last tab, and stop part-way.
import type { Page } from 'playwright-core';
import { afterAll, beforeAll, describe, expect, it, vi } from 'vitest';
import { defaultHostCommands, openApp, putRecords, type RunningApp, readTable, type StoredRecord, passFirstStart } from './support/index.ts';

const note = (id: string, notebookId: string, childOf: string, siblingOf: string): StoredRecord => ({
  id,
  name: id,
  timestamp: 1,
  notebook_id: notebookId,
  child_of: childOf,
  sibling_of: siblingOf,
  status: '',
  selected: false,
  show_children: false,
  showChildren: false,
  settings: { color: '', bold: false, strike: false },
});

const card = (id: string, noteId: string, register: number): StoredRecord => ({
  id,
  timestamp: 1,
  note_id: noteId,
  sibling_of: '',
  status: '',
  type: 'flashcard',
  data: {
    q_text: true,
    q_code: false,
    q_img: false,
    q_sketch: false,
    a_text: true,
    a_code: false,
    a_img: false,
    a_sketch: false,
    register,
    answered_wright: 0,
    answered_wrong: 0,
  },
  selected: false,
  show_content: true,
  files: [],
});

const summary = (page: Page) => page.locator('#studySummary');
const row = (page: Page, id: string) => page.locator(`#studyTree .note_row[data-note-id="${id}"]`);

async function expectSummary(page: Page, text: string): Promise<void> {
  await vi.waitFor(async () => expect((await summary(page).textContent())?.replace(/\s+/g, ' ').trim()).toBe(text), {
    timeout: 5000,
    interval: 50,
  });
}

async function selectedOf(page: Page, ids: string[]): Promise<boolean[]> {
  const notes = await readTable(page, 'notes');
  return ids.map((id) => notes.find((item) => item.id === id)!.selected === true);
}

async function chooseTab(page: Page, tab: number): Promise<void> {
  await page.locator('#tabButton').click();
  await page.locator(`#dialogSelectTabs [data-tab="${tab}"]`).click();
  await vi.waitFor(async () => expect((await page.locator('#chosenTab').textContent())?.trim()).toBe(String(tab)));
}

async function answerRightOnce(page: Page): Promise<void> {
  await page.locator('#showAnswerButton').click();
  await page.locator('#rightButton').click();
}

describe('study', () => {
  let app: RunningApp;
  let page: Page;
  let notebookId: string;

  beforeAll(async () => {
    app = await openApp({ hostCommands: { ...defaultHostCommands, get_wp_version: () => '1.0.2' } });
    page = app.page;
    await passFirstStart(page);
    await page.locator('.add_notebook').click();
    await page.keyboard.type('Study');
    await page.keyboard.press('Enter');
    await page.locator('#notebooks_list li', { hasText: 'Study' }).waitFor();
    notebookId = (await readTable(page, 'notebooks')).find((item) => item.name === 'Study')!.id;

    // P with the sub-notes C1 and C2, then Q and R. Tab 1: five cards; tab 3: one; tab 24: one; tab 5: ten.
    await putRecords(page, {
      notes: [
        note('P', notebookId, '', ''),
        note('C1', notebookId, 'P', ''),
        note('C2', notebookId, 'P', 'C1'),
        note('Q', notebookId, '', 'P'),
        note('R', notebookId, '', 'Q'),
      ],
      contents: [
        card('p1', 'P', 1),
        card('p2', 'P', 1),
        card('c1a', 'C1', 1),
        card('c1b', 'C1', 3),
        card('c2a', 'C2', 1),
        card('c2b', 'C2', 1),
        card('q24', 'Q', 24),
        ...Array.from({ length: 10 }, (_, index) => card(`r${index}`, 'R', 5)),
      ],
    });
    await page.reload();
    await page.locator('#notebooks_list .notebook_name', { hasText: 'Study' }).click();
    await page.locator('#notebookMenuButton').click();
    await page.locator('#reviewCardsRow').click();
    await page.locator('#viewStudyList').waitFor();
  });
  afterAll(async () => {
    await app?.close();
  });

  it('counts the chosen tab, ticks sub-trees and stores the picked tab as text', async () => {
    await expectSummary(page, '0 / 5 cards selected');
    expect(await page.locator('#startStudyButton').getAttribute('aria-disabled')).toBe('true');
    await page.locator('#startStudyButton').click({ force: true });
    expect(await page.locator('#viewStudyList').count()).toBe(1);

    // Ticking the collapsed P ticks its hidden sub-notes too; unticking unticks them.
    expect(await row(page, 'C1').count()).toBe(0);
    await row(page, 'P').locator('.check').click();
    await expectSummary(page, '5 / 5 cards selected');
    // The list shows the ticks at once; the notes are written one after the other.
    await vi.waitFor(async () => expect(await selectedOf(page, ['P', 'C1', 'C2', 'Q'])).toEqual([true, true, true, false]), {
      timeout: 10_000,
      interval: 100,
    });
    await row(page, 'P').locator('.check').click();
    await expectSummary(page, '0 / 5 cards selected');
    await vi.waitFor(async () => expect(await selectedOf(page, ['P', 'C1', 'C2'])).toEqual([false, false, false]), {
      timeout: 10_000,
      interval: 100,
    });

    await chooseTab(page, 3);
    await vi.waitFor(async () => {
      const stored = (await readTable(page, 'notebooks')).find((item) => item.id === notebookId)!;
      expect(stored.selected_register).toBe('3');
    });
    await expectSummary(page, '0 / 1 cards selected');

    await chooseTab(page, 2);
    await expectSummary(page, 'empty tab');
    await chooseTab(page, 3);

    // A click on the picker's padding, or in the gap between two rows, closes it without a change.
    const picker = page.locator('#dialogSelectTabs');
    const gapBelowFirstRow = async () => {
      const first = (await picker.locator('[data-tab="1"]').boundingBox())!;
      return { x: first.x + first.width / 2, y: first.y + first.height + 2 };
    };
    for (const at of [async () => ({ x: (await picker.boundingBox())!.x + 3, y: (await picker.boundingBox())!.y + 3 }), gapBelowFirstRow]) {
      await page.locator('#tabButton').click();
      await picker.waitFor();
      const point = await at();
      await page.mouse.click(point.x, point.y);
      await picker.waitFor({ state: 'detached' });
      expect((await page.locator('#chosenTab').textContent())?.trim()).toBe('3');
    }
  });

  it('shows a collapsed total in red when an unchosen note below has cards of the tab', async () => {
    // Each step waits for its writes to be stored, as a person waits for the list to settle.
    const stored = async (ids: string[], field: string, values: unknown[]) =>
      vi.waitFor(
        async () => {
          const notes = await readTable(page, 'notes');
          expect(ids.map((id) => notes.find((item) => item.id === id)![field])).toEqual(values);
        },
        { timeout: 10_000, interval: 100 },
      );
    await row(page, 'P').locator('.check').click();
    await expectSummary(page, '1 / 1 cards selected');
    await stored(['P', 'C1', 'C2'], 'selected', [true, true, true]);
    await row(page, 'P').locator('.expander').click();
    await stored(['P'], 'showChildren', [true]);
    await row(page, 'C1').locator('.check').click({ timeout: 10_000 });
    await expectSummary(page, '0 / 1 cards selected');
    await stored(['C1'], 'selected', [false]);
    // Expanded: only P's own count, in black.
    await vi.waitFor(async () => expect((await row(page, 'P').locator('.card_count').textContent())?.trim()).toBe('0'));
    expect(await row(page, 'P').locator('.card_count.red').count()).toBe(0);
    await row(page, 'P').locator('.expander').click();
    await stored(['P'], 'showChildren', [false]);
    await vi.waitFor(async () => expect((await row(page, 'P').locator('.card_count').textContent())?.trim()).toBe('1'));
    await vi.waitFor(async () => expect(await row(page, 'P').locator('.card_count.red').count()).toBe(1));
    // C1 chosen again for the run below.
    await row(page, 'P').locator('.expander').click();
    await stored(['P'], 'showChildren', [true]);
    await row(page, 'C1').locator('.check').click({ timeout: 10_000 });
    await expectSummary(page, '1 / 1 cards selected');
    await stored(['C1'], 'selected', [true]);
  });

  it('moves a card answered right one tab up and shows the result', async () => {
    await page.locator('#startStudyButton').click();
    await vi.waitFor(async () => expect((await page.locator('#studyCounter').textContent())?.replace(/\s+/g, ' ').trim()).toBe('card 1 / 1'));
    await page.locator('#questionSide').waitFor({ state: 'attached' });
    await answerRightOnce(page);
    await vi.waitFor(async () =>
      expect((await page.locator('#studyCounter').textContent())?.replace(/\s+/g, ' ').trim()).toBe('1 / 1 answered'),
    );
    expect(await page.locator('#rightBar').getAttribute('data-share')).toBe('100');
    expect(await page.locator('#wrongBar').getAttribute('data-share')).toBe('2');
    // The count and the tab are joined to the text by non-breaking spaces.
    expect(await page.locator('#movedInfo .info_text').textContent()).toBe('1\u00a0correct answered card has moved to tab\u00a04.');
    // The down arrow stands over the cards icon, centred on it.
    const [arrow, cards] = await page
      .locator('#movedInfo .small_icon')
      .evaluateAll((icons) => icons.map((icon) => icon.getBoundingClientRect().toJSON() as DOMRect));
    expect(arrow!.bottom).toBeLessThanOrEqual(cards!.top);
    expect(Math.abs(arrow!.left + arrow!.width / 2 - (cards!.left + cards!.width / 2))).toBeLessThan(1);
    expect(await page.locator('#repeatInfo').count()).toBe(0);
    await vi.waitFor(async () => {
      const stored = (await readTable(page, 'contents')).find((item) => item.id === 'c1b')!;
      expect((stored.data as { register: number }).register).toBe(4);
    });
    await page.locator('#backToListButton').click();
    await page.locator('#viewStudyList').waitFor();
  });

  it('keeps a card of the last tab where it is', async () => {
    await chooseTab(page, 24);
    await row(page, 'Q').locator('.check').click();
    await expectSummary(page, '1 / 1 cards selected');
    await page.locator('#startStudyButton').click();
    await page.locator('#questionSide').waitFor({ state: 'attached' });
    await answerRightOnce(page);
    await vi.waitFor(async () =>
      expect(await page.locator('#movedInfo .info_text').textContent()).toBe('1\u00a0correct answered card stays in this last tab.'),
    );
    const stored = (await readTable(page, 'contents')).find((item) => item.id === 'q24')!;
    expect((stored.data as { register: number }).register).toBe(24);
    await page.locator('#backToListButton').click();
  });

  it('stopped on the fourth of ten, shows three answered and offers the seven others', async () => {
    await chooseTab(page, 5);
    await row(page, 'R').locator('.check').click();
    await expectSummary(page, '10 / 10 cards selected');
    await page.locator('#startStudyButton').click();
    for (let i = 0; i < 3; i++) {
      await vi.waitFor(async () =>
        expect((await page.locator('#studyCounter').textContent())?.replace(/\s+/g, ' ').trim()).toBe(`card ${i + 1} / 10`),
      );
      await page.locator('#questionSide').waitFor({ state: 'attached' });
      await answerRightOnce(page);
    }
    // The fourth card comes with its answer covered.
    await page.locator('#showAnswerButton').waitFor();
    await page.locator('#stopStudyButton').click();
    await vi.waitFor(async () =>
      expect((await page.locator('#studyCounter').textContent())?.replace(/\s+/g, ' ').trim()).toBe('3 / 10 answered'),
    );
    expect((await page.locator('#repeatInfo').textContent())?.replace(/\s+/g, ' ').trim()).toBe('Review the remaining 7 cards in tab 5');
    await page.locator('#repeatButton').click();
    await vi.waitFor(async () =>
      expect((await page.locator('#studyCounter').textContent())?.replace(/\s+/g, ' ').trim()).toBe('card 1 / 7'),
    );
    // Stopping on the first card goes back to the list without a result.
    await page.locator('#stopStudyButton').click();
    await page.locator('#viewStudyList').waitFor();
  });

  it('chooses every note with the select-all box, and answered all wrong offers every card again', async () => {
    await chooseTab(page, 1);
    const selectAll = page.locator('#selectAllBox');
    const everyNote = ['P', 'C1', 'C2', 'Q', 'R'];
    // Every note was ticked by the runs above: the box is ticked, and a click unticks them all.
    await expectSummary(page, '5 / 5 cards selected');
    await expect.poll(() => selectAll.getAttribute('aria-checked')).toBe('true');
    await selectAll.click();
    await expectSummary(page, '0 / 5 cards selected');
    await expect.poll(() => selectAll.getAttribute('aria-checked')).toBe('false');
    await vi.waitFor(async () => expect(await selectedOf(page, everyNote)).toEqual([false, false, false, false, false]), {
      timeout: 10_000,
      interval: 100,
    });
    await selectAll.click();
    await expectSummary(page, '5 / 5 cards selected');
    await vi.waitFor(async () => expect(await selectedOf(page, everyNote)).toEqual([true, true, true, true, true]), {
      timeout: 10_000,
      interval: 100,
    });

    await page.locator('#startStudyButton').click();
    for (let i = 0; i < 5; i++) {
      await vi.waitFor(async () =>
        expect((await page.locator('#studyCounter').textContent())?.replace(/\s+/g, ' ').trim()).toBe(`card ${i + 1} / 5`),
      );
      await page.locator('#showAnswerButton').click();
      await page.locator('#wrongButton').click();
    }
    await vi.waitFor(async () => expect((await page.locator('#movedInfo').textContent())?.trim()).toBe('No correct answers this time.'));
    expect((await page.locator('#repeatInfo').textContent())?.replace(/\s+/g, ' ').trim()).toBe('Review the remaining 5 cards in tab 1');
    const registers = (await readTable(page, 'contents')).filter((item) => ['p1', 'p2', 'c1a', 'c2a', 'c2b'].includes(item.id));
    expect(registers.map((item) => (item.data as { register: number }).register)).toEqual([1, 1, 1, 1, 1]);
    await page.locator('#backToListButton').click();
    await page.locator('#viewStudyList').waitFor();
  });
});
