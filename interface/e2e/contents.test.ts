// The content list of the note pane as a person uses it in Chromium: frames in chain order, collapsed
// frames without an editor, an unknown type's empty frame, moving items below another one and on top
// ("same position" included), leaving move mode by the cancel button, any key or a width change,
// deleting items through their dialogs, the per-note limits dimming the add dialog's rows, collapsing
// and expanding. Each checked on screen and in the stored records. The items are stored collapsed or of
// types without an editor where possible, so that the list is tested apart from the editors.
import type { Locator, Page } from 'playwright-core';
import { afterAll, beforeAll, beforeEach, describe, expect, it, vi } from 'vitest';
import {
  defaultHostCommands,
  isShownInWindow,
  openApp,
  type RunningApp,
  readTable,
  type StoredRecord,
  passFirstStart,
} from './support/index.ts';

const hostCommands = { ...defaultHostCommands, get_wp_version: () => '1.0.2' };

interface SeedItem {
  id: string;
  type: string;
  show_content?: boolean;
  data?: unknown;
  pictures?: number;
}

/**
 * Replaces the contents of note `noteId` with `items`, chained in the given order, each with one
 * payload (and `pictures` pictures), through plain IndexedDB; then reloads the page and opens the
 * notebook again, since the page's live queries do not see writes from outside.
 */
async function seedNote(page: Page, notebookName: string, noteId: string, items: SeedItem[]): Promise<void> {
  await page.evaluate(
    ({ noteId, items }) =>
      new Promise<void>((resolve, reject) => {
        const request = indexedDB.open('TarnwicksDBcloud');
        request.onerror = () => reject(request.error);
        request.onsuccess = () => {
          const db = request.result;
          const tx = db.transaction(['contents', 'contents_data', 'images'], 'readwrite');
          const contents = tx.objectStore('contents');
          const all = contents.getAll();
          all.onsuccess = () => {
            for (const old of all.result as StoredRecord[]) if (old.note_id === noteId) contents.delete(old.id);
            items.forEach((item, i) => {
              contents.put({
                id: item.id, timestamp: 1, note_id: noteId, sibling_of: i === 0 ? '' : items[i - 1]!.id, status: '',
                type: item.type, data: item.data ?? '', selected: false, show_content: item.show_content ?? false, files: [],
              });
              tx.objectStore('contents_data').put({ id: `${item.id}-payload`, content_id: item.id, type: '', timestamp: 1, data: '', my_id: 'seed' });
              for (let p = 0; p < (item.pictures ?? 0); p++) {
                tx.objectStore('images').put({ id: `${item.id}-picture-${p}`, timestamp: p, img_base64: new ArrayBuffer(4), content_id: item.id, sibling_of: '', type: '' });
              }
            });
          };
          tx.oncomplete = () => {
            db.close();
            resolve();
          };
          tx.onerror = () => reject(tx.error);
        };
      }),
    { noteId, items },
  );
  await page.reload();
  await page.locator('#notebooks_list .notebook_name', { hasText: notebookName }).click();
  await vi.waitFor(async () => expect(await shownIds(page)).toEqual(items.map((item) => item.id)), { timeout: 5000 });
}

/** The ids of the frames on screen, top to bottom. */
function shownIds(page: Page): Promise<string[]> {
  return page.locator('#noteContentList [data-content-id]').evaluateAll((frames) =>
    frames
      .map((frame) => ({ top: frame.getBoundingClientRect().top, id: frame.getAttribute('data-content-id')! }))
      .sort((a, b) => a.top - b.top)
      .map((frame) => frame.id),
  );
}

/** The stored chain of note `noteId`, first to last; fails when it is not one consistent chain. */
async function storedChain(page: Page, noteId: string): Promise<string[]> {
  const items = (await readTable(page, 'contents')).filter((item) => item.note_id === noteId);
  const chain: string[] = [];
  for (let item = items.find((i) => i.sibling_of === ''); item; item = items.find((i) => i.sibling_of === item!.id)) {
    chain.push(item.id);
  }
  expect(chain.length, 'every stored item is in the chain').toBe(items.length);
  return chain;
}

async function expectOrder(page: Page, noteId: string, ids: string[]): Promise<void> {
  await vi.waitFor(async () => expect(await storedChain(page, noteId)).toEqual(ids), { timeout: 5000, interval: 50 });
  await vi.waitFor(async () => expect(await shownIds(page)).toEqual(ids), { timeout: 5000, interval: 50 });
}

const frame = (page: Page, id: string) => page.locator(`#noteContentList [data-content-id="${id}"]`);

async function openItemDialog(page: Page, id: string): Promise<void> {
  await frame(page, id).locator('.content_more').click();
  await page.locator('#dialogEditContent').waitFor();
}

async function startMove(page: Page, id: string): Promise<void> {
  await openItemDialog(page, id);
  await page.locator('#moveContentRow').click();
  await page.locator('#dialogEditContent').waitFor({ state: 'detached' });
  await page.getByText('place element', { exact: true }).waitFor();
}

async function expectNotMoving(page: Page): Promise<void> {
  await page.getByText('place element', { exact: true }).waitFor({ state: 'detached' });
  expect(await page.locator('#noteContentList .insert_below').count()).toBe(0);
  expect(await page.locator('#treePane').evaluate((element) => getComputedStyle(element).opacity)).toBe('1');
}

/** The class of the element a click at the centre of `locator` would reach. */
const topmostAt = (locator: Locator) =>
  locator.evaluate((element) => {
    const rect = element.getBoundingClientRect();
    return document.elementFromPoint(rect.left + rect.width / 2, rect.top + rect.height / 2)?.className ?? '';
  });

const opacity = (page: Page, selector: string) =>
  page.locator(selector).first().evaluate((element) => getComputedStyle(element).opacity);

describe('the note pane content list', () => {
  let app: RunningApp;
  let page: Page;
  let noteId: string;

  beforeAll(async () => {
    app = await openApp({ hostCommands });
    page = app.page;
    await passFirstStart(page);
    await page.locator('.add_notebook').click();
    await page.keyboard.type('Items');
    await page.keyboard.press('Enter');
    await page.locator('#notebooks_list .notebook_name', { hasText: 'Items' }).click();
    await page.locator('#addNoteButton').click();
    await page.keyboard.type('Page');
    await page.keyboard.press('Enter');
    await page.locator('#noteTitle', { hasText: 'Page' }).waitFor();
    noteId = (await readTable(page, 'notes')).find((note) => note.name === 'Page')!.id;
  });
  afterAll(async () => {
    await app?.close();
  });

  describe('with five collapsed items and one of an unknown type', () => {
    const ids = ['a', 'b', 'c', 'd', 'e', 'x'];
    beforeEach(async () => {
      await seedNote(page, 'Items', noteId, [
        { id: 'a', type: 'text' },
        { id: 'b', type: 'code' },
        { id: 'c', type: 'sketch' },
        { id: 'd', type: 'img', pictures: 2 },
        { id: 'e', type: 'flashcard', pictures: 1 },
        { id: 'x', type: 'audio', show_content: true },
      ]);
    });

    it('shows collapsed frames with their icon and no editor, the flash card coloured, the unknown type empty', async () => {
      const icons = await page.locator('#noteContentList [data-content-id]').evaluateAll((frames) =>
        frames.map((frame) => frame.querySelector('.content_type_icon')?.getAttribute('src') ?? ''),
      );
      expect(icons).toEqual(['/icons/abc.svg', '/icons/code.svg', '/icons/stylus_note.svg', '/icons/image.svg', '/icons/note_stack.svg', '']);
      expect(await page.locator('#noteContentList .ProseMirror, #noteContentList .cm-editor, #noteContentList canvas').count()).toBe(0);
      expect(await frame(page, 'e').evaluate((element) => getComputedStyle(element).backgroundColor)).toBe('rgba(207, 251, 251, 0.5)');
      expect(await frame(page, 'a').evaluate((element) => getComputedStyle(element).backgroundColor)).toBe('rgb(255, 255, 255)');
      // The unknown type: nothing but its more button, through which it can still be deleted.
      expect(await frame(page, 'x').locator('img, svg').count()).toBe(1);
      expect(await isShownInWindow(frame(page, 'x').locator('.content_more'))).toBe(true);
    });

    it('moves an item below another one and to the top, in the list and in the store', async () => {
      await startMove(page, 'e');
      // The tree pane is dimmed and covered; the moved item is half transparent and has no button.
      expect(await opacity(page, '#treePane')).toBe('0.5');
      expect(await topmostAt(page.locator('#treePane #addNoteButton'))).toMatch(/\btree_pane_cover\b/);
      expect(await opacity(page, '#noteContentList [data-content-id="e"]')).toBe('0.5');
      expect(await frame(page, 'e').locator('button').count()).toBe(0);
      expect(await page.locator('#noteContentList .content_more').count()).toBe(0);
      expect(await page.locator('#noteContentList .insert_below').count()).toBe(5);
      await frame(page, 'a').locator('.insert_below').click();
      await expectOrder(page, noteId, ['a', 'e', 'b', 'c', 'd', 'x']);
      await expectNotMoving(page);

      await startMove(page, 'd');
      await page.locator('#insertContentOnTopButton').click();
      await expectOrder(page, noteId, ['d', 'a', 'e', 'b', 'c', 'x']);
      await expectNotMoving(page);

      // The last item below the first one.
      await startMove(page, 'x');
      await frame(page, 'd').locator('.insert_below').click();
      await expectOrder(page, noteId, ['d', 'x', 'a', 'e', 'b', 'c']);
    });

    it('reports "same position" and writes nothing below the item above and on top for the first item', async () => {
      const before = await readTable(page, 'contents');
      await startMove(page, 'c');
      await frame(page, 'b').locator('.insert_below').click();
      await expectNotMoving(page);
      await startMove(page, 'a');
      await page.locator('#insertContentOnTopButton').click();
      await expectNotMoving(page);
      expect(await readTable(page, 'contents')).toEqual(before);
      expect(await shownIds(page)).toEqual(ids);
    });

    it('leaves move mode without moving on the cancel button, any key and a width change', async () => {
      await startMove(page, 'b');
      await page.locator('#cancelContentMoveButton').click();
      await expectNotMoving(page);

      for (const key of ['x', 'Escape', 'Enter']) {
        await startMove(page, 'b');
        await page.keyboard.press(key);
        await expectNotMoving(page);
      }

      await startMove(page, 'b');
      await page.setViewportSize({ width: 1200, height: 750 });
      await expectNotMoving(page);
      await page.setViewportSize({ width: 1300, height: 750 });
      expect(await storedChain(page, noteId)).toEqual(ids);
    });

    it('deletes an item through its dialogs, relinking the one below and removing payloads and pictures', async () => {
      await openItemDialog(page, 'b');
      await page.locator('#deleteContentRow').click();
      await page.locator('#dialogDeleteContent').waitFor();
      expect(await page.locator('#deleteContentText').textContent()).toContain('Really delete this Code Block element?');
      expect(await page.evaluate(() => document.activeElement?.id)).toBe('dialogDeleteContent');
      await page.locator('#deleteContentNo').click();
      await page.locator('#dialogDeleteContent').waitFor({ state: 'detached' });
      expect(await storedChain(page, noteId)).toEqual(ids);

      const deleteItem = async (id: string) => {
        await openItemDialog(page, id);
        await page.locator('#deleteContentRow').click();
        await page.locator('#deleteContentYes').click();
        await page.locator('#dialogDeleteContent').waitFor({ state: 'detached' });
      };
      await deleteItem('a');
      await expectOrder(page, noteId, ['b', 'c', 'd', 'e', 'x']);
      await deleteItem('d');
      await expectOrder(page, noteId, ['b', 'c', 'e', 'x']);
      await deleteItem('x');
      await expectOrder(page, noteId, ['b', 'c', 'e']);
      await deleteItem('e');
      await expectOrder(page, noteId, ['b', 'c']);
      const payloads = (await readTable(page, 'contents_data')).map((payload) => payload.content_id);
      expect(payloads.filter((id) => ['a', 'd', 'e', 'x'].includes(String(id)))).toEqual([]);
      expect((await readTable(page, 'images')).map((image) => image.content_id)).toEqual([]);
    });

    it('collapses and expands an item through its dialog', async () => {
      await openItemDialog(page, 'x');
      expect(await page.locator('#toggleContentRow').textContent()).toContain('collapse');
      await page.locator('#toggleContentRow').click();
      await page.locator('#dialogEditContent').waitFor({ state: 'detached' });
      await frame(page, 'x').locator('.content_collapsed').waitFor();
      await vi.waitFor(async () =>
        expect((await readTable(page, 'contents')).find((item) => item.id === 'x')!.show_content).toBe(false),
      );

      await openItemDialog(page, 'c');
      expect(await page.locator('#toggleContentRow').textContent()).toContain('expand');
      expect(await page.locator('#toggleContentRow img').getAttribute('src')).toBe('/icons/arrow_down.svg');
      await page.locator('#toggleContentRow').click();
      await vi.waitFor(async () => expect(await frame(page, 'c').locator('.content_collapsed').count()).toBe(0));
      expect((await readTable(page, 'contents')).find((item) => item.id === 'c')!.show_content).toBe(true);
      // Only that frame changed: the others are the same elements as before.
      expect(await shownIds(page)).toEqual(ids);
    });
  });

  it('dims the rows of the types the note is full of, and appends a chosen type below the last item', async () => {
    const items: SeedItem[] = [
      ...Array.from({ length: 6 }, (_, i) => ({ id: `t${i}`, type: 'text' })),
      ...Array.from({ length: 4 }, (_, i) => ({ id: `k${i}`, type: 'code' })),
      ...Array.from({ length: 2 }, (_, i) => ({ id: `s${i}`, type: 'sketch' })),
    ];
    await seedNote(page, 'Items', noteId, items);
    const addButton = (await page.locator('#addContentButton').boundingBox())!;
    await page.locator('#addContentButton').click();
    const dialog = page.locator('#dialogAddContentType');
    await dialog.waitFor();
    const box = (await dialog.boundingBox())!;
    expect({ left: addButton.x - box.x, width: box.width, bottom: 750 - box.y - box.height }).toEqual({ left: 110, width: 260, bottom: 55 });
    const rows = await dialog.locator('[data-type]').evaluateAll((list) =>
      list.map((row) => [row.textContent!.trim(), row.classList.contains('nb_dimmed')]),
    );
    expect(rows).toEqual([
      ['Text Editor', true],
      ['Image Gallery', false],
      ['Code Block', true],
      ['Sketch Pad', false],
      ['Flash Card', false],
    ]);
    // A dimmed row takes no click.
    await dialog.locator('[data-type="text"]').click({ force: true });
    await page.waitForTimeout(300);
    expect((await readTable(page, 'contents')).filter((item) => item.note_id === noteId)).toHaveLength(12);
    await page.keyboard.press('Escape');

    await openItemDialog(page, 't2');
    await page.locator('#deleteContentRow').click();
    await page.locator('#deleteContentYes').click();
    await vi.waitFor(async () => expect(await frame(page, 't2').count()).toBe(0));
    await page.locator('#addContentButton').click();
    expect(await dialog.locator('[data-type="text"]').evaluate((row) => row.classList.contains('nb_dimmed'))).toBe(false);
    await dialog.locator('[data-type="sketch"]').click();
    await dialog.waitFor({ state: 'detached' });
    await vi.waitFor(async () => expect(await shownIds(page)).toHaveLength(12));
    const chain = await storedChain(page, noteId);
    expect(chain.slice(0, -1)).toEqual(items.map((item) => item.id).filter((id) => id !== 't2'));
    const added = (await readTable(page, 'contents')).find((item) => item.id === chain[11])!;
    expect(added).toMatchObject({ type: 'sketch', data: 'some sketch', show_content: true, sibling_of: 's1' });
    const payload = (await readTable(page, 'contents_data')).find((record) => record.content_id === added.id)!;
    expect(payload).toMatchObject({ type: '', data: 'some sketch' });
    // Three sketch pads now: that row is dimmed.
    await page.locator('#addContentButton').click();
    expect(await dialog.locator('[data-type="sketch"]').evaluate((row) => row.classList.contains('nb_dimmed'))).toBe(true);
    await page.keyboard.press('Escape');
  });

  it('scrolls a long list to an item added at its end once the item is built', async () => {
    await seedNote(page, 'Items', noteId, Array.from({ length: 10 }, (_, i) => ({ id: `long${i}`, type: 'text', show_content: true })));
    // The sketch pad's module is held back, as on a slow start, until the list has scrolled to the
    // bottom it had before the new item grew.
    let release = () => {};
    const held = new Promise<void>((resolve) => (release = resolve));
    const editorModule = '**/assets/ContentSketch-*.js';
    await page.route(editorModule, async (route) => {
      await held;
      await route.continue();
    });
    try {
      await page.locator('#addContentButton').click();
      await page.locator('#dialogAddContentType [data-type="sketch"]').click();
      await vi.waitFor(async () => expect(await shownIds(page)).toHaveLength(11));
      const list = page.locator('#noteContentList');
      await expect.poll(() => list.evaluate((element) => element.scrollHeight - element.clientHeight - element.scrollTop < 2)).toBe(true);
      release();
      const added = page.locator('#noteContentList [data-content-id]').last();
      await added.locator('canvas').first().waitFor();
      // The whole new item ends inside the list's visible box.
      await expect
        .poll(() =>
          added.evaluate((item) => {
            const box = item.getBoundingClientRect();
            const shown = document.getElementById('noteContentList')!.getBoundingClientRect();
            return box.top >= shown.top && box.bottom <= shown.bottom;
          }),
        )
        .toBe(true);
    } finally {
      release();
      await page.unroute(editorModule);
    }
  });

  it('keeps an open editor through a new order, and stores a pending change when its item is collapsed', async () => {
    await seedNote(page, 'Items', noteId, [
      { id: 'w', type: 'text', show_content: true },
      { id: 'k', type: 'code' },
    ]);
    const editing = frame(page, 'w').locator('.ProseMirror');
    await editing.waitFor();
    await editing.evaluate((element) => ((element as HTMLElement & { marked?: boolean }).marked = true));
    await startMove(page, 'w');
    await frame(page, 'k').locator('.insert_below').click();
    await expectOrder(page, noteId, ['k', 'w']);
    expect(await editing.evaluate((element) => (element as HTMLElement & { marked?: boolean }).marked)).toBe(true);

    await editing.click();
    await page.keyboard.type('kept');
    await openItemDialog(page, 'w');
    await page.locator('#toggleContentRow').click();
    await frame(page, 'w').locator('.content_collapsed').waitFor();
    expect(await frame(page, 'w').locator('.ProseMirror').count()).toBe(0);
    await vi.waitFor(
      async () => expect((await readTable(page, 'contents_data')).find((record) => record.content_id === 'w')!.data).toBe('<p>kept</p>'),
      { timeout: 5000, interval: 100 },
    );
  });

  it('opens the note search on Control+F under the title', async () => {
    await page.keyboard.press('Control+f');
    await page.locator('#noteSearchBar').waitFor();
    const title = (await page.locator('#noteTitle').boundingBox())!;
    const bar = (await page.locator('#noteSearchBar').boundingBox())!;
    expect(bar.y).toBeGreaterThanOrEqual(title.y + title.height - 1);
    expect(app.problems.errors).toEqual([]);
  });
});
