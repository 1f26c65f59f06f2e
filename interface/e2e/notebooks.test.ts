// The dashboard's notebook list as a person uses it in Chromium: adding notebooks, renaming one,
// deleting the middle one, moving notebooks and cancelling a move, checked both on screen and in the
// stored records; and the dashboard's narrow layout.
import type { Page } from 'playwright-core';
import { afterAll, beforeAll, describe, expect, it, vi } from 'vitest';
import { defaultHostCommands, isShownInWindow, openApp, type RunningApp } from './support/index.ts';

// The published version equals the running one: no update notice, no failed version check.
const hostCommands = { ...defaultHostCommands, get_wp_version: () => '1.0.2' };

interface StoredNotebook {
  id: string;
  name: string;
  sibling_of: string;
  [field: string]: unknown;
}

/** The notebook records as stored, read with plain IndexedDB. */
function storedNotebooks(page: Page): Promise<StoredNotebook[]> {
  return page.evaluate(
    () =>
      new Promise<StoredNotebook[]>((resolve, reject) => {
        const request = indexedDB.open('TarnwicksDBcloud');
        request.onerror = () => reject(request.error);
        request.onsuccess = () => {
          const db = request.result;
          const read = db.transaction('notebooks').objectStore('notebooks').getAll();
          read.onsuccess = () => {
            db.close();
            resolve(read.result as StoredNotebook[]);
          };
          read.onerror = () => reject(read.error);
        };
      }),
  );
}

/** The stored names in chain order, after checking that the chain is consistent. */
async function storedOrder(page: Page): Promise<string[]> {
  const notebooks = await storedNotebooks(page);
  const byLink = new Map(notebooks.map((notebook) => [notebook.sibling_of, notebook]));
  expect(byLink.size).toBe(notebooks.length);
  const order: string[] = [];
  for (let notebook = byLink.get(''); notebook !== undefined; notebook = byLink.get(notebook.id)) order.push(notebook.name);
  expect(order.length).toBe(notebooks.length);
  return order;
}

/** The names of the rows on screen, blanks included. */
function shownNames(page: Page): Promise<string[]> {
  return page.locator('#notebooks_list .notebook_name').evaluateAll((names) => names.map((name) => name.textContent ?? ''));
}

/** Waits until the rows on screen show `names`, then checks that the store holds the same chain. */
async function expectNotebooks(page: Page, names: string[]): Promise<void> {
  await vi.waitFor(async () => expect(await shownNames(page)).toEqual(names), { timeout: 5000, interval: 50 });
  expect(await storedOrder(page)).toEqual(names);
}

async function settle(page: Page): Promise<void> {
  await page.evaluate(() => new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(resolve))));
}

const row = (page: Page, name: string) => page.locator('#notebooks_list li', { hasText: name });

/** Adds a notebook through the add dialog and waits for its row, as a person would before the next. */
async function addNotebook(page: Page, name: string): Promise<void> {
  await page.locator('.add_notebook').click();
  await page.locator('.dialog_add_notebook input').waitFor();
  await page.keyboard.type(name);
  await page.keyboard.press('Enter');
  await page.locator('.dialog_add_notebook').waitFor({ state: 'detached' });
  await row(page, name).waitFor();
}

async function openMore(page: Page, name: string): Promise<void> {
  await row(page, name).locator('.notebook_more').click();
  await page.locator('.dialog_edit_notebook').waitFor();
}

describe('the notebook list', () => {
  let app: RunningApp;
  let page: Page;
  beforeAll(async () => {
    app = await openApp({ hostCommands });
    page = app.page;
    await page.evaluate(() => {
      localStorage.setItem('languageSelected', 'true');
      localStorage.setItem('accepttedTerms', 'true');
    });
    await page.reload();
    await page.locator('#notebooksWrapper').waitFor();
  });
  afterAll(async () => {
    await app?.close();
  });

  it('starts empty, refuses a typed name of two characters and adds three notebooks in order', async () => {
    await page.getByText('Add your first notebook.').waitFor();

    await page.locator('.add_notebook').click();
    const dialog = page.locator('.dialog_add_notebook');
    const list = (await page.locator('#notebooksWrapper').boundingBox())!;
    const box = (await dialog.boundingBox())!;
    expect({ left: box.x, width: box.width, bottom: page.viewportSize()!.height - (box.y + box.height) }).toEqual({
      left: list.x + 5,
      width: list.width - 10,
      bottom: 55,
    });
    await page.keyboard.type('ab');
    await page.keyboard.press('Enter');
    await settle(page);
    expect(await dialog.count()).toBe(1);
    await page.keyboard.press('Escape');
    await dialog.waitFor({ state: 'detached' });

    for (const name of ['Alpha', 'Beta', 'Gamma']) await addNotebook(page, name);
    await expectNotebooks(page, ['Alpha', 'Beta', 'Gamma']);
    expect(await page.getByText('Add your first notebook.').count()).toBe(0);
    const [first] = await storedNotebooks(page);
    expect(Object.keys(first!).sort()).toEqual(
      ['id', 'name', 'selected_note', 'selected_register', 'sibling_of', 'status', 'timestamp', 'version'].sort(),
    );
  });

  it('renames a notebook keeping its blanks, and Escape leaves the name alone', async () => {
    await openMore(page, 'Beta');
    const input = page.locator('.dialog_edit_notebook input');
    expect(await input.getAttribute('maxlength')).toBe('40');
    await input.click();
    expect(await page.locator('.dialog_edit_notebook .move_row').count()).toBe(0);
    await input.fill('');
    await page.keyboard.type('  Beta two ');
    await page.keyboard.press('Enter');
    await page.locator('.dialog_edit_notebook').waitFor({ state: 'detached' });
    await expectNotebooks(page, ['Alpha', '  Beta two ', 'Gamma']);

    await openMore(page, 'Gamma');
    await page.locator('.dialog_edit_notebook input').click();
    await page.keyboard.type(' changed');
    await page.keyboard.press('Escape');
    await page.locator('.dialog_edit_notebook').waitFor({ state: 'detached' });
    expect(await storedOrder(page)).toEqual(['Alpha', '  Beta two ', 'Gamma']);
  });

  it('refuses a typed name of two characters on Enter, but takes it from the confirm button', async () => {
    await openMore(page, 'Gamma');
    const input = page.locator('.dialog_edit_notebook input');
    await input.click();
    await input.fill('');
    await page.keyboard.type('Ga');
    await page.keyboard.press('Enter');
    await settle(page);
    expect(await page.locator('.dialog_edit_notebook').count()).toBe(1);
    await page.locator('.dialog_edit_notebook .confirm').click();
    await page.locator('.dialog_edit_notebook').waitFor({ state: 'detached' });
    await expectNotebooks(page, ['Alpha', '  Beta two ', 'Ga']);

    // Back to the old name, so that the cases below find it.
    await openMore(page, 'Ga');
    await input.click();
    await input.fill('Gamma');
    await page.keyboard.press('Enter');
    await expectNotebooks(page, ['Alpha', '  Beta two ', 'Gamma']);
  });

  it('deletes the middle notebook only once the box is ticked, and repairs the chain', async () => {
    await openMore(page, 'Beta two');
    await page.locator('.delete_row').click();
    const dialog = page.locator('.dialog_delete_notebook');
    await dialog.waitFor();
    expect((await dialog.locator('h2').textContent())?.replace(/\s+/g, ' ').trim()).toBe(
      'Delete the " Beta two " notebook forever?',
    );
    const yes = dialog.getByRole('button', { name: 'Yes' });
    expect(await yes.isDisabled()).toBe(true);
    await dialog.getByRole('checkbox').click();
    await dialog.getByRole('checkbox').click();
    expect(await dialog.getByRole('checkbox').getAttribute('aria-checked')).toBe('true');
    await yes.click();
    await dialog.waitFor({ state: 'detached' });

    await expectNotebooks(page, ['Alpha', 'Gamma']);
    const stored = await storedNotebooks(page);
    const alpha = stored.find((notebook) => notebook.name === 'Alpha')!;
    expect(stored.find((notebook) => notebook.name === 'Gamma')!.sibling_of).toBe(alpha.id);
  });

  it('moves notebooks to the top and below another, dimming the settings while a move is pending', async () => {
    await addNotebook(page, 'Delta');
    await expectNotebooks(page, ['Alpha', 'Gamma', 'Delta']);

    await openMore(page, 'Delta');
    await page.locator('.move_row').click();
    await page.getByText('position notebook').waitFor();
    expect(await page.locator('.add_notebook').count()).toBe(0);
    expect(await page.locator('#settingsWrapper').evaluate((element) => getComputedStyle(element).opacity)).toBe('0.5');
    expect(await row(page, 'Delta').locator('button').count()).toBe(0);
    await page.locator('.insert_on_top').click();
    await expectNotebooks(page, ['Delta', 'Alpha', 'Gamma']);
    expect(await page.locator('.add_notebook').count()).toBe(1);

    await openMore(page, 'Delta');
    await page.locator('.move_row').click();
    await row(page, 'Gamma').locator('.insert_below').click();
    await expectNotebooks(page, ['Alpha', 'Gamma', 'Delta']);

    // Below the notebook directly above it: the same position, nothing written, the move ends.
    const before = await storedNotebooks(page);
    await openMore(page, 'Delta');
    await page.locator('.move_row').click();
    await row(page, 'Gamma').locator('.insert_below').click();
    await page.locator('.add_notebook').waitFor();
    expect(await storedNotebooks(page)).toEqual(before);
  });

  it('cancels a move on Shift, and the next key reaches the add dialog', async () => {
    const before = await storedNotebooks(page);
    await openMore(page, 'Alpha');
    await page.locator('.move_row').click();
    await page.getByText('position notebook').waitFor();
    await page.keyboard.press('Shift');
    await page.locator('.add_notebook').waitFor();
    expect(await page.getByText('position notebook').count()).toBe(0);
    expect(await storedNotebooks(page)).toEqual(before);

    await page.locator('.add_notebook').click();
    await page.keyboard.type('x');
    expect(await page.locator('.dialog_add_notebook input').inputValue()).toBe('x');
    await page.keyboard.press('Escape');
    expect(app.problems.errors).toEqual([]);
  });
});

describe('the dashboard at 700 px', () => {
  let app: RunningApp;
  beforeAll(async () => {
    app = await openApp({ hostCommands });
    await app.page.evaluate(() => {
      localStorage.setItem('languageSelected', 'true');
      localStorage.setItem('accepttedTerms', 'true');
    });
    await app.page.reload();
    await app.page.locator('#notebooksWrapper').waitFor();
  });
  afterAll(async () => {
    await app?.close();
  });

  it('shows one pane at a time, switched by the settings and home buttons, and both panes past 800 px', async () => {
    const { page } = app;
    const notebooks = page.locator('#notebooksWrapper');
    const settings = page.locator('#settingsWrapper');
    const settingsButton = page.locator('.settings_button');
    await page.setViewportSize({ width: 700, height: 750 });
    await settle(page);
    expect(await isShownInWindow(notebooks)).toBe(true);
    expect(await settings.isVisible()).toBe(false);
    expect(await isShownInWindow(settingsButton)).toBe(true);
    // Nobody is signed in: the red dot is on, a small dot on the gear's top right corner.
    const [gear, dot] = await settingsButton.locator('img').evaluateAll((pictures) =>
      pictures.map((picture) => picture.getBoundingClientRect().toJSON() as DOMRect),
    );
    expect(await settingsButton.locator('.red_dot').count()).toBe(1);
    // The circle is half the picture's size, centred in it.
    const dotCentre = { x: dot!.left + dot!.width / 2, y: dot!.top + dot!.height / 2 };
    expect(Math.abs(dotCentre.x - gear!.right)).toBeLessThanOrEqual(2);
    expect(Math.abs(dotCentre.y - gear!.top)).toBeLessThanOrEqual(2);
    expect(dot!.width / 2).toBeLessThanOrEqual(gear!.width / 2);

    await settingsButton.click();
    await settle(page);
    expect(await notebooks.isVisible()).toBe(false);
    expect(await settings.boundingBox()).toMatchObject({ width: 700 });
    expect(await page.locator('.settings_button').count()).toBe(0);
    expect(await isShownInWindow(page.locator('.home_button'))).toBe(true);

    await page.setViewportSize({ width: 1000, height: 750 });
    await settle(page);
    expect(await notebooks.isVisible()).toBe(true);
    expect(await settings.isVisible()).toBe(true);
    expect(await page.locator('.settings_button, .home_button').evaluateAll((buttons) =>
      buttons.filter((button) => getComputedStyle(button).display !== 'none').length,
    )).toBe(0);

    await page.setViewportSize({ width: 440, height: 750 });
    await settle(page);
    expect(await notebooks.boundingBox()).toMatchObject({ width: 440 });
  });
});

describe('the first notebook on a slow start', () => {
  it('takes the name typed right after the click while the other dialogs are still loading', async () => {
    const app = await openApp({ hostCommands });
    const { page } = app;
    try {
      await page.evaluate(() => {
        localStorage.setItem('languageSelected', 'true');
        localStorage.setItem('accepttedTerms', 'true');
      });
      // The dialogs that load when first needed are held back until the name has been typed.
      let release = () => {};
      const held = new Promise<void>((resolve) => (release = resolve));
      await page.route('**/assets/Dialog*.js', async (route) => {
        await held;
        await route.continue();
      });
      await page.reload();
      await page.locator('.add_notebook').click();
      await page.keyboard.type('Diary');
      await page.keyboard.press('Enter');
      release();
      await vi.waitFor(async () => expect((await storedNotebooks(page)).map((notebook) => notebook.name)).toEqual(['Diary']));
    } finally {
      await app.close();
    }
  });
});
