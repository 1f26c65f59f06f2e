// The rich-text editor of a note's text item as a person uses it in Chromium: typing and the stored
// HTML, the typing rules, the length limit, highlight colours, the link form, the sticky toolbar,
// and writes that arrive from another device (through Dexie's cross-window change signal, as the
// synchronisation client's writes in another window would), including HTML that the editor's
// schema must reduce.
import type { Locator, Page } from 'playwright-core';
import { afterAll, beforeAll, describe, expect, it, vi } from 'vitest';
import { defaultHostCommands, openApp, type RunningApp, readTable, type StoredRecord, passFirstStart } from './support/index.ts';

const openedLinks: string[] = [];
const hostCommands = {
  ...defaultHostCommands,
  get_wp_version: () => '1.0.2',
  open_link: (args: Record<string, unknown>) => {
    if (String(args.path).includes('refused')) throw new Error('link refused');
    openedLinks.push(String(args.path));
    return null;
  },
};

const green = 'rgba(45, 194, 10, 0.65)';
const yellow = 'rgba(241, 196, 1, 0.65)';

/**
 * Writes fields of a payload record with plain IndexedDB, then sends the change signal Dexie sends
 * to the other windows of the origin after a write, so that live queries read again.
 */
async function writeElsewhere(page: Page, id: string, fields: Record<string, unknown>): Promise<void> {
  await page.evaluate(
    ({ id, fields }) =>
      new Promise<void>((resolve, reject) => {
        const request = indexedDB.open('TarnwicksDBcloud');
        request.onerror = () => reject(request.error);
        request.onsuccess = () => {
          const db = request.result;
          const tx = db.transaction('contents_data', 'readwrite');
          const store = tx.objectStore('contents_data');
          const read = store.get(id);
          read.onsuccess = () => store.put({ ...read.result, ...fields });
          tx.oncomplete = () => {
            db.close();
            new BroadcastChannel('x-storagemutated-1').postMessage({ all: true });
            resolve();
          };
          tx.onerror = () => reject(tx.error);
        };
      }),
    { id, fields },
  );
}

async function payloadOf(page: Page, contentId: string): Promise<StoredRecord> {
  const found = (await readTable(page, 'contents_data')).filter((record) => record.content_id === contentId && record.type === '');
  expect(found.length).toBe(1);
  return found[0]!;
}

async function expectStored(page: Page, contentId: string, html: string): Promise<StoredRecord> {
  let record: StoredRecord | undefined;
  await vi.waitFor(
    async () => {
      record = await payloadOf(page, contentId);
      expect(record.data).toBe(html);
    },
    { timeout: 6000, interval: 100 },
  );
  return record!;
}

/** Pastes plain text into the focused document as the clipboard would. */
async function paste(document: Locator, text: string): Promise<void> {
  await document.evaluate((element, text) => {
    const data = new DataTransfer();
    data.setData('text/plain', text);
    element.dispatchEvent(new ClipboardEvent('paste', { clipboardData: data, bubbles: true, cancelable: true }));
  }, text);
}

describe('the rich-text editor', () => {
  let app: RunningApp;
  let page: Page;
  let frame: Locator;
  let editing: Locator;
  let contentId: string;

  const tool = (name: string) => frame.locator(`.richtext_tool[data-tool="${name}"]`);
  const text = () => editing.evaluate((element) => element.textContent ?? '');

  async function clear(): Promise<void> {
    // A click in the frame's margin, not on the text: a click on a link would open the link form.
    await frame.locator('.richtext_area').click({ position: { x: 3, y: 3 } });
    await editing.focus();
    await page.keyboard.press('Control+A');
    await page.keyboard.press('Backspace');
  }

  /** Waits for the link form and for its address field to take the focus (100 ms after opening). */
  async function linkFormReady(): Promise<void> {
    await page.locator('#dialogLinkForm').waitFor();
    await vi.waitFor(async () =>
      expect(await page.locator('#dialogLinkForm input[name="address"]').evaluate((element) => element === document.activeElement)).toBe(true),
    );
  }

  async function closeInfo(): Promise<void> {
    await page.locator('#dialogInfoText').click();
    await page.locator('#dialogInfoText').waitFor({ state: 'detached' });
  }

  beforeAll(async () => {
    app = await openApp({ hostCommands });
    page = app.page;
    // A step that cannot act (a covered or moving button) fails with what it waited for, well inside
    // the test's own time, instead of leaving only the test's timeout.
    page.setDefaultTimeout(15_000);
    await passFirstStart(page);
    await page.locator('.add_notebook').click();
    await page.keyboard.type('Texts');
    await page.keyboard.press('Enter');
    await page.locator('#notebooks_list .notebook_name', { hasText: 'Texts' }).click();
    await page.locator('#addNoteButton').click();
    await page.keyboard.type('Page');
    await page.keyboard.press('Enter');
    await page.locator('#noteContentList .richtext_frame').first().waitFor();
    // A second text item, added as a person adds one: the tests work in it.
    await page.locator('#addContentButton').click();
    await page.locator('#dialogAddContentType [data-type="text"]').click();
    frame = page.locator('#noteContentList .richtext_frame').nth(1);
    editing = frame.locator('.ProseMirror');
    await editing.waitFor();
    contentId = await frame.evaluate((element) => element.closest('[data-content-id]')!.getAttribute('data-content-id')!);
  });
  afterAll(async () => {
    await app?.close();
  });

  it('opens empty with the placeholder and stores one paragraph 2000 ms after the last key', async () => {
    const placeholder = frame.locator('.richtext_placeholder');
    expect(await placeholder.textContent()).toBe('some text');
    expect(await placeholder.evaluate((element) => getComputedStyle(element).color)).toBe('rgb(173, 181, 189)');
    expect((await payloadOf(page, contentId)).data).toBe('');

    await editing.click();
    await page.keyboard.type('Hello');
    expect(await placeholder.count()).toBe(0);
    await page.keyboard.type(' world');
    await page.waitForTimeout(1000);
    expect((await payloadOf(page, contentId)).data).toBe('');
    const record = await expectStored(page, contentId, '<p>Hello world</p>');
    expect(record.my_id).toMatch(/^[0-9a-f-]{36}$/);
  });

  it('turns "# " into a heading but not "#### ", and stores the other typing rules in their forms', async () => {
    await clear();
    await page.keyboard.type('# Title');
    await page.keyboard.press('Enter');
    await page.keyboard.type('#### Four');
    await page.keyboard.press('Enter');
    await page.keyboard.type('some **bold** and ==marked== text at www.example.com now');
    await page.keyboard.press('Enter');
    await page.keyboard.type('3. third');
    await page.keyboard.press('Enter');
    await page.keyboard.press('Enter');
    await page.keyboard.type('[x] done');
    expect(await frame.locator('.richtext_tool.active').evaluateAll((tools) => tools.map((tool) => tool.getAttribute('data-tool')))).toEqual([
      'paragraph',
      'taskList',
    ]);
    await expectStored(
      page,
      contentId,
      '<h1>Title</h1><p>#### Four</p><p>some <strong>bold</strong> and <mark>marked</mark> text at ' +
        '<a target="_blank" rel="noopener noreferrer nofollow" href="http://www.example.com">www.example.com</a> now</p>' +
        '<ol start="3"><li><p>third</p></li></ol>' +
        '<ul data-type="taskList"><li data-checked="true" data-type="taskItem"><label><input type="checkbox" checked="checked"><span></span></label><div><p>done</p></div></li></ul>',
    );
  });

  it('refuses a paste or a key past 20000 characters whole and says so', async () => {
    await clear();
    await page.keyboard.type('abcde');
    await paste(editing, 'x'.repeat(19996));
    await page.locator('#dialogInfoText').waitFor();
    expect(await page.locator('#dialogInfoText').textContent()).toBe('Maximum 20000 characters per Textfield allowed.');
    expect(await text()).toBe('abcde');
    await closeInfo();

    await editing.click();
    await page.keyboard.press('Control+End');
    await paste(editing, 'x'.repeat(19995));
    await vi.waitFor(async () => expect((await text()).length).toBe(20000));
    await page.keyboard.press('z');
    await page.locator('#dialogInfoText').waitFor();
    expect((await text()).length).toBe(20000);
    expect(await text()).not.toContain('z');
    await closeInfo();
    await clear();
    expect(await text()).toBe('');
  });

  it('toggles a highlight colour: green on green removes it, green on yellow makes it green', async () => {
    await clear();
    await page.keyboard.type('paint me');
    const marks = () => editing.locator('mark').evaluateAll((list) => list.map((mark) => `${mark.getAttribute('data-color')}:${mark.textContent}`));
    const choose = async (color: string) => {
      await page.keyboard.press('Control+A');
      await tool('highlight').click();
      await page.locator('#dialogColorPickerHighlight').waitFor();
      await page.locator(`#dialogColorPickerHighlight [data-color="${color}"]`).click();
      await page.locator('#dialogColorPickerHighlight').waitFor({ state: 'detached' });
    };

    await page.keyboard.press('Control+A');
    await tool('highlight').click();
    const button = (await tool('highlight').boundingBox())!;
    const dialog = (await page.locator('#dialogColorPickerHighlight').boundingBox())!;
    expect({ left: dialog.x - button.x, top: dialog.y - button.y, width: dialog.width }).toEqual({ left: -200, top: 40, width: 240 });
    await page.keyboard.press('Escape');
    await page.locator('#dialogColorPickerHighlight').waitFor({ state: 'detached' });

    await choose('green');
    expect(await marks()).toEqual([`${green}:paint me`]);
    await choose('green');
    expect(await marks()).toEqual([]);
    await choose('yellow');
    expect(await marks()).toEqual([`${yellow}:paint me`]);
    await choose('green');
    expect(await marks()).toEqual([`${green}:paint me`]);
    // From the keyboard: the picker takes the focus on its first colour, Tab moves on, Enter chooses.
    await page.keyboard.press('Control+A');
    await tool('highlight').click();
    await expect.poll(() => page.evaluate(() => document.activeElement?.getAttribute('data-color'))).toBe('green');
    await page.keyboard.press('Tab');
    await page.keyboard.press('Enter');
    await page.locator('#dialogColorPickerHighlight').waitFor({ state: 'detached' });
    expect(await marks()).toEqual([`${yellow}:paint me`]);
    await choose('green');
    expect(await marks()).toEqual([`${green}:paint me`]);
    // The focus stayed in the text: typing replaces the selection.
    await page.keyboard.press('End');
    expect(await tool('highlight').getAttribute('class')).toContain('active');
    await choose('none');
    expect(await marks()).toEqual([]);
    await expectStored(page, contentId, '<p>paint me</p>');
  });

  it('checks the link form, and confirming inside a link replaces the whole link plus one space', async () => {
    const form = page.locator('#dialogLinkForm');
    const address = form.locator('input[name="address"]');
    const name = form.locator('input[name="text"]');
    await page.evaluate(() => {
      (window as unknown as { bodyClicks: number }).bodyClicks = 0;
      document.body.addEventListener('click', () => (window as unknown as { bodyClicks: number }).bodyClicks++);
    });

    await clear();
    await page.keyboard.type('Visit Example today');
    await page.keyboard.press('Home');
    for (let i = 0; i < 6; i++) await page.keyboard.press('ArrowRight');
    for (let i = 0; i < 7; i++) await page.keyboard.press('Shift+ArrowRight');
    await tool('link').click();
    await linkFormReady();
    expect(await name.inputValue()).toBe('Example');
    expect(await address.inputValue()).toBe('');

    // The first opening of the form: what is typed goes into the focused address field, not the text.
    await page.keyboard.type('example.com');
    expect(await address.inputValue()).toBe('example.com');
    expect(await text()).toBe('Visit Example today');
    await page.keyboard.press('Enter');
    expect(await form.locator('#linkFormAddressError').textContent()).toBe('invalid URL');
    expect(await form.locator('#linkFormTextError').count()).toBe(0);
    await name.fill('');
    await form.getByRole('button', { name: 'confirm link' }).click();
    expect(await form.locator('#linkFormAddressError').textContent()).toBe('invalid URL');
    expect(await form.locator('#linkFormTextError').textContent()).toBe('Enter link name.');
    expect(await editing.locator('a').count()).toBe(0);

    await name.fill('Example');
    await address.fill('https://example.com');
    await address.press('Enter');
    await form.waitFor({ state: 'detached' });
    expect(await editing.innerHTML()).toContain(
      '<a target="_blank" rel="noopener noreferrer nofollow" href="https://example.com">Example</a>',
    );
    expect(await text()).toBe('Visit Example  today');

    // A click on the link opens the form for it, at its left edge and 20 px below its top, and reaches
    // nothing outside the editor.
    const link = editing.locator('a');
    const linkBox = (await link.boundingBox())!;
    await link.click({ position: { x: 30, y: 5 } });
    await linkFormReady();
    const formBox = (await form.boundingBox())!;
    expect({ left: formBox.x, top: formBox.y }).toEqual({ left: linkBox.x, top: linkBox.y + 20 });
    expect(await address.inputValue()).toBe('https://example.com');
    expect(await name.inputValue()).toBe('Example');
    await name.fill('Site');
    await address.fill('https://example.org');
    await form.getByRole('button', { name: 'confirm link' }).click();
    await form.waitFor({ state: 'detached' });
    expect(await text()).toBe('Visit Site   today');
    expect(await link.evaluateAll((links) => links.map((a) => `${a.getAttribute('href')}:${a.textContent}`))).toEqual(['https://example.org:Site']);
    expect(await page.evaluate(() => (window as unknown as { bodyClicks: number }).bodyClicks)).toBe(0);

    // Open applies the link like confirm (one more space) and goes through the host; remove keeps the text.
    await link.click();
    await linkFormReady();
    await form.getByRole('button', { name: 'open link' }).click();
    await form.waitFor({ state: 'detached' });
    expect(openedLinks).toEqual(['https://example.org']);
    expect(await text()).toBe('Visit Site    today');
    await link.click();
    await linkFormReady();
    await form.getByRole('button', { name: 'remove link' }).click();
    await form.waitFor({ state: 'detached' });
    expect(await editing.locator('a').count()).toBe(0);
    expect(await text()).toBe('Visit Site    today');
  });

  it('falls back to a new window when the host refuses to open a link', async () => {
    await clear();
    await tool('link').click();
    await linkFormReady();
    const form = page.locator('#dialogLinkForm');
    await page.context().route('https://example.net/**', (route) => route.fulfill({ contentType: 'text/plain', body: 'outside' }));
    await form.locator('input[name="address"]').fill('https://example.net/refused');
    await form.locator('input[name="text"]').fill('here');
    const popup = page.context().waitForEvent('page');
    await form.getByRole('button', { name: 'open link' }).click();
    const opened = await popup;
    await opened.waitForLoadState();
    expect(opened.url()).toBe('https://example.net/refused');
    await opened.close();
    await form.waitFor({ state: 'detached' });
    expect(await editing.locator('a').textContent()).toBe('here');
  });

  it('takes a foreign write, ignores its own echo and keeps a local edit made after a foreign write', async () => {
    await clear();
    await page.keyboard.type('mine');
    const own = await expectStored(page, contentId, '<p>mine</p>');
    const ownId = own.my_id;

    await writeElsewhere(page, own.id, { data: '<p>theirs</p>', my_id: 'other-device', timestamp: Date.now() });
    await vi.waitFor(async () => expect(await text()).toBe('theirs'));
    // Taken over as a change of its own: saved again under this run's writer id.
    const saved = await expectStored(page, contentId, '<p>theirs</p>');
    await vi.waitFor(async () => expect((await payloadOf(page, contentId)).my_id).toBe(ownId), { timeout: 6000, interval: 100 });
    expect(saved.id).toBe(own.id);

    await writeElsewhere(page, own.id, { data: '<p>echo</p>', my_id: ownId, timestamp: Date.now() });
    await page.waitForTimeout(300);
    expect(await text()).toBe('theirs');

    const foreignTime = Date.now();
    await editing.click();
    await page.keyboard.press('End');
    await page.keyboard.type(' and mine');
    await writeElsewhere(page, own.id, { data: '<p>too late</p>', my_id: 'other-device', timestamp: foreignTime });
    await page.waitForTimeout(300);
    expect(await text()).toBe('theirs and mine');
    await expectStored(page, contentId, '<p>theirs and mine</p>');
  });

  it('lets HTML from elsewhere in only through its schema', async () => {
    const record = await payloadOf(page, contentId);
    const html =
      '<p>a<em>b</em><i>c</i><span style="font-style: italic">d</span><s>e</s><script>window.__richtextScript = 1</script>' +
      '<img src="x" onerror="window.__richtextImage = 1"><blink>f</blink><a href="javascript:window.__richtextLink = 1">g</a></p>' +
      '<h4>deep</h4><blockquote>quoted</blockquote><pre><code>code</code></pre>' +
      '<ul data-type="taskList"><li data-type="taskItem" data-checked="false"><label><input type="checkbox"><span></span></label>' +
      '<div><p>task</p><ul data-type="taskList"><li data-type="taskItem" data-checked="true"><div><p>inner</p></div></li></ul></div></li></ul>' +
      '<p><a href="https://example.com" target="_self" class="x" onclick="window.__richtextClick = 1">web</a> ' +
      '<mark data-color="red; position: fixed">odd</mark></p>';
    await writeElsewhere(page, record.id, { data: html, my_id: 'other-device', timestamp: Date.now() });
    await vi.waitFor(async () => expect(await text()).toContain('abcdef'));

    expect(await editing.locator('em, i, s, script, img, blink, blockquote, pre, code, h4').count()).toBe(0);
    expect(await editing.locator('a').evaluateAll((links) => links.map((a) => a.outerHTML))).toEqual([
      '<a target="_blank" rel="noopener noreferrer nofollow" href="https://example.com">web</a>',
    ]);
    await editing.locator('a').click();
    await page.keyboard.press('Escape');
    expect(
      await page.evaluate(() => {
        const scope = window as unknown as Record<string, unknown>;
        return [scope.__richtextScript, scope.__richtextImage, scope.__richtextLink, scope.__richtextClick];
      }),
    ).toEqual([undefined, undefined, undefined, undefined]);
    // Check-list items hold paragraphs only: the inner list comes out of the item.
    expect(await editing.locator('ul[data-type="taskList"] > li ul').count()).toBe(0);
    expect(await editing.locator('ul[data-type="taskList"] > li').count()).toBe(2);
    expect(await editing.locator('mark').evaluateAll((list) => list.map((mark) => mark.getAttribute('style')))).toEqual([null]);

    // Taken over like a local change, the reduced document is what gets stored again.
    await vi.waitFor(async () => expect((await payloadOf(page, contentId)).my_id).not.toBe('other-device'), { timeout: 6000, interval: 100 });
    const stored = String((await payloadOf(page, contentId)).data);
    expect(stored.startsWith('<p>abcdefg</p><p>deep</p>')).toBe(true);
    expect(stored).not.toMatch(/<(em|i|s|script|img|blink|blockquote|pre|code|h4)[ >]|javascript:|onclick|onerror|_self/);
  });

  it('keeps its toolbar at the top of the note list while its text scrolls under it', async () => {
    await clear();
    await paste(editing, Array.from({ length: 80 }, (_, i) => `line ${i}`).join('\n'));
    await vi.waitFor(async () => expect(await editing.locator('p').count()).toBeGreaterThan(60));
    await editing.locator('p').first().click();
    const toolbar = frame.locator('.richtext_toolbar');
    const list = page.locator('#noteContentList');
    const listBox = (await list.boundingBox())!;
    const areaTop = (await frame.locator('.richtext_area').boundingBox())!.y;
    await list.evaluate((element, by) => element.scrollBy(0, by), areaTop - listBox.y + 200);
    await vi.waitFor(async () => expect(await toolbar.getAttribute('class')).toContain('fixed'));
    const fixedBox = (await toolbar.boundingBox())!;
    expect({ top: fixedBox.y, left: fixedBox.x, width: fixedBox.width }).toEqual({ top: listBox.y, left: listBox.x, width: listBox.width - 17 });
    await list.evaluate((element) => element.scrollTo(0, 0));
    await vi.waitFor(async () => expect(await toolbar.getAttribute('class')).not.toContain('fixed'));

    // A press in another editor ends this one's focus; so does one outside every editor.
    const other = page.locator('#noteContentList .richtext_frame').first();
    await other.locator('.ProseMirror').click();
    expect(await frame.getAttribute('class')).not.toContain('focused');
    expect(await other.getAttribute('class')).toContain('focused');
    await page.locator('#noteTitle').click();
    expect(await other.getAttribute('class')).not.toContain('focused');
    expect(await other.locator('.ProseMirror').evaluate((element) => element.contains(document.activeElement))).toBe(false);
  });

  it('still stores the last change when its item is collapsed before the quiet period ends', async () => {
    await clear();
    await page.keyboard.type('kept after collapsing');
    const item = page.locator(`#noteContentList [data-content-id="${contentId}"]`);
    await item.locator('.content_more').click();
    await page.locator('#toggleContentRow').click();
    await item.locator('.ProseMirror').waitFor({ state: 'detached' });
    await expectStored(page, contentId, '<p>kept after collapsing</p>');
    await item.locator('.content_more').click();
    await page.locator('#toggleContentRow').click();
    await vi.waitFor(async () => expect(await item.locator('.ProseMirror').textContent()).toBe('kept after collapsing'));
  });

  it('shows a note in the recycle bin through the viewer: lists as paragraphs, italic, check boxes', async () => {
    const notebook = (await readTable(page, 'notebooks')).find((record) => record.name === 'Texts')!;
    const html =
      '<p>plain <em>slanted</em> <span style="font-style: italic">styled</span> <a target="_blank" rel="noopener noreferrer nofollow" href="https://example.com">web</a></p>' +
      '<ul><li><p>bullet one</p></li><li><p>bullet two</p></li></ul><ol start="4"><li><p>numbered</p></li></ol>' +
      '<ul data-type="taskList"><li data-checked="true" data-type="taskItem"><label><input type="checkbox" checked="checked"><span></span></label><div><p>done</p></div></li></ul>';
    await page.evaluate(
      ({ notebookId, html }) =>
        new Promise<void>((resolve, reject) => {
          const request = indexedDB.open('TarnwicksDBcloud');
          request.onerror = () => reject(request.error);
          request.onsuccess = () => {
            const db = request.result;
            const tx = db.transaction(['notes', 'contents', 'contents_data'], 'readwrite');
            const now = Date.now();
            const note = {
              id: crypto.randomUUID(), name: 'Binned', timestamp: now, notebook_id: notebookId, child_of: '', sibling_of: '', status: 'deleted',
              selected: false, show_children: false, settings: { bold: false, strike: false, color: 'none', font_color: 'none' }, timestamp_deleted: now,
            };
            const content = { id: crypto.randomUUID(), timestamp: now, note_id: note.id, sibling_of: '', status: '', type: 'text', data: '', selected: false, show_content: true, files: [] };
            tx.objectStore('notes').put(note);
            tx.objectStore('contents').put(content);
            tx.objectStore('contents_data').put({ id: crypto.randomUUID(), content_id: content.id, type: '', timestamp: now, data: html, my_id: 'other-device' });
            tx.oncomplete = () => {
              db.close();
              new BroadcastChannel('x-storagemutated-1').postMessage({ all: true });
              resolve();
            };
            tx.onerror = () => reject(tx.error);
          };
        }),
      { notebookId: notebook.id, html },
    );
    await page.locator('#notebookMenuButton').click();
    await page.locator('#recycleBinRow').click();
    await page.locator('#trashTreePane .note_name', { hasText: 'Binned' }).click();
    const viewer = page.locator('#trashContentList .richtext_viewer .ProseMirror');
    await viewer.waitFor();
    expect(await viewer.getAttribute('contenteditable')).toBe('false');
    expect(await viewer.locator('ol, ul:not([data-type="taskList"])').count()).toBe(0);
    expect(await viewer.locator(':scope > p').allTextContents()).toEqual(['plain slanted styled web', 'bullet one', 'bullet two', 'numbered']);
    expect(await viewer.locator('em').allTextContents()).toEqual(['slanted', 'styled']);
    expect(await viewer.locator('ul[data-type="taskList"] > li input[type="checkbox"]').isChecked()).toBe(true);
    expect(await viewer.locator('a').getAttribute('target')).toBe('_blank');
  });
});
