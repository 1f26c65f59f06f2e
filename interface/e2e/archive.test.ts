// Archives as a person uses them in Chromium (the host's file commands answered by the host-files fake
// on a temporary folder): a notebook exported from its menu through the save dialog, the file checked,
// imported from the dashboard through the open dialog as a second notebook, a file that is no archive
// refused with its message, the day's backup found in the backups folder, and a backup made from the
// settings pane restored after a confirmation.
import { mkdtempSync, readdirSync, readFileSync, rmSync, writeFileSync, existsSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { unzipSync } from 'fflate';
import type { Page } from 'playwright-core';
import { afterAll, beforeAll, describe, expect, it, vi } from 'vitest';
import { createHostFilesFake, type HostFilesFake } from './support/host-files-fake.ts';
import { defaultHostCommands, openApp, putRecords, readTable, type RunningApp, type StoredRecord, passFirstStart } from './support/index.ts';

const settings = { bold: true, strike: false, color: 'red', font_color: 'none' };
const note = (id: string, name: string, child_of: string, sibling_of: string) => ({
  id, name, timestamp: 1, notebook_id: 'nb-bio', child_of, sibling_of, status: '', selected: true, show_children: false, showChildren: true, settings,
});

/** Stores a picture whose bytes are made in the page (the test bridge carries JSON only). */
function putPicture(page: Page): Promise<void> {
  return page.evaluate(
    () =>
      new Promise<void>((resolve, reject) => {
        const request = indexedDB.open('TarnwicksDBcloud');
        request.onerror = () => reject(request.error);
        request.onsuccess = () => {
          const db = request.result;
          const tx = db.transaction('images', 'readwrite');
          const bytes = new Uint8Array([0xff, 0xd8, 0xff, 0xe0, 1, 2, 3, 4, 5, 0xff, 0xd9]);
          tx.objectStore('images').put({ id: 'i-1', timestamp: 5, img_base64: bytes.buffer, content_id: 'c-img', sibling_of: '', type: '' });
          tx.oncomplete = () => (db.close(), resolve());
          tx.onerror = () => reject(tx.error);
        };
      }),
  );
}

function pictureBytes(page: Page): Promise<number[][]> {
  return page.evaluate(
    () =>
      new Promise<number[][]>((resolve, reject) => {
        const request = indexedDB.open('TarnwicksDBcloud');
        request.onerror = () => reject(request.error);
        request.onsuccess = () => {
          const read = request.result.transaction('images').objectStore('images').getAll();
          read.onsuccess = () => {
            request.result.close();
            resolve(read.result.map((image: { img_base64: ArrayBuffer }) => [...new Uint8Array(image.img_base64)]));
          };
          read.onerror = () => reject(read.error);
        };
      }),
  );
}

async function shownInfo(page: Page): Promise<{ title: string; text: string }> {
  await page.locator('.dialog_info').waitFor();
  const title = (await page.locator('#dialogInfoTitle').textContent())?.trim() ?? '';
  const text = (await page.locator('#dialogInfoText').textContent())?.trim() ?? '';
  await page.locator('.dialog_info').click();
  await page.locator('.dialog_info').waitFor({ state: 'detached' });
  return { title, text };
}

const count = async (page: Page, table: string) => (await readTable(page, table)).length;

describe('archives', () => {
  let app: RunningApp;
  let page: Page;
  let dir: string;
  let files: HostFilesFake;
  // Export and import run in a worker; a page that had to do the work itself warns.
  const workerWarnings: string[] = [];

  beforeAll(async () => {
    dir = mkdtempSync(join(tmpdir(), 'tarnwick-archive-e2e-'));
    files = createHostFilesFake(join(dir, 'data'));
    app = await openApp({ hostCommands: { ...defaultHostCommands, get_wp_version: () => '1.0.2', ...files.handlers } });
    page = app.page;
    page.on('console', (message) => void (message.text().includes('archive worker') && workerWarnings.push(message.text())));
    await passFirstStart(page);
    await putRecords(page, {
      notebooks: [{ id: 'nb-bio', name: 'Biology', timestamp: 1, version: 1, selected_note: 'n-cell', selected_register: '4', sibling_of: '', status: '' }],
      notes: [note('n-cell', 'Cell', '', ''), note('n-core', 'Nucleus', 'n-cell', ''), note('n-plants', 'Plants', '', 'n-cell')],
      contents: [
        { id: 'c-text', timestamp: 2, note_id: 'n-core', sibling_of: '', status: '', type: 'text', data: '', selected: false, show_content: true, files: [] },
        { id: 'c-img', timestamp: 3, note_id: 'n-core', sibling_of: 'c-text', status: '', type: 'img', data: '', selected: false, show_content: true, files: [] },
      ],
      contents_data: [
        { id: 'd-text', content_id: 'c-text', type: '', timestamp: 2, data: '<p>holds the <strong>genome</strong></p>', my_id: 'elsewhere' },
        { id: 'd-img', content_id: 'c-img', type: '', timestamp: 3, data: '', my_id: 'elsewhere' },
      ],
    });
    await putPicture(page);
    await page.reload();
    await page.locator('#notebooks_list .notebook_name', { hasText: 'Biology' }).waitFor();
  });

  afterAll(async () => {
    await app?.close();
    if (dir) rmSync(dir, { recursive: true, force: true });
  });

  it('exports a notebook from its menu through the save dialog', async () => {
    const target = join(dir, 'Biology.tarnwick');
    files.answerNextSave(target);
    await page.locator('#notebooks_list .notebook_name', { hasText: 'Biology' }).click();
    await page.locator('#treePane').waitFor();
    await page.locator('#notebookMenuButton').click();
    await page.locator('#exportNotebookRow').click();
    expect(await shownInfo(page)).toEqual({ title: 'Exported', text: target });

    const entries = unzipSync(readFileSync(target));
    const manifest = JSON.parse(new TextDecoder().decode(entries['manifest.json']));
    expect(manifest).toMatchObject({ format: 'tarnwick-archive', version: 1, scope: 'notebook', notebooks: [{ id: 'nb-bio', name: 'Biology' }] });
    expect(manifest.counts).toEqual({ notebooks: 1, notes: 3, contents: 2, contents_data: 2, images: 1, audios: 0 });
    expect([...entries['pictures/000001.jpg']!]).toEqual([0xff, 0xd8, 0xff, 0xe0, 1, 2, 3, 4, 5, 0xff, 0xd9]);
    // Nothing is left beside the file.
    expect(readdirSync(dir).filter((name) => name !== 'data')).toEqual(['Biology.tarnwick']);
  });

  it('imports the file from the dashboard as a second notebook with new ids', async () => {
    await page.reload();
    await page.locator('#notebooks_list .notebook_name', { hasText: 'Biology' }).waitFor();
    files.answerNextOpen(join(dir, 'Biology.tarnwick'));
    await page.locator('#importNotebooksButton').click();
    expect(await shownInfo(page)).toEqual({ title: 'Imported', text: 'Biology' });
    await vi.waitFor(async () => expect(await page.locator('#notebooks_list .notebook_name').allTextContents()).toEqual(['Biology', 'Biology']), { timeout: 5000 });

    const notebooks = await readTable(page, 'notebooks');
    const copy = notebooks.find((notebook) => notebook.id !== 'nb-bio')!;
    expect(copy).toMatchObject({ name: 'Biology', sibling_of: 'nb-bio', selected_register: '4' });
    const notes = (await readTable(page, 'notes')).filter((record) => record.notebook_id === copy.id);
    const byName = (name: string) => notes.find((record) => record.name === name) as StoredRecord;
    expect(notes).toHaveLength(3);
    expect(copy.selected_note).toBe(byName('Cell').id);
    expect(byName('Nucleus').child_of).toBe(byName('Cell').id);
    expect(byName('Plants').sibling_of).toBe(byName('Cell').id);
    expect(byName('Nucleus').settings).toEqual(settings);
    const contents = (await readTable(page, 'contents')).filter((record) => record.note_id === byName('Nucleus').id);
    expect(contents.map((content) => content.type).sort()).toEqual(['img', 'text']);
    const payloads = await readTable(page, 'contents_data');
    const text = contents.find((content) => content.type === 'text')!;
    expect(payloads.find((payload) => payload.content_id === text.id)?.data).toBe('<p>holds the <strong>genome</strong></p>');
    expect(await pictureBytes(page)).toEqual([
      [0xff, 0xd8, 0xff, 0xe0, 1, 2, 3, 4, 5, 0xff, 0xd9],
      [0xff, 0xd8, 0xff, 0xe0, 1, 2, 3, 4, 5, 0xff, 0xd9],
    ]);

    // The copy opens like any notebook, its selected note shown.
    await page.locator('#notebooks_list .notebook_li').nth(1).locator('.notebook_name').click();
    await page.locator('#treePane').getByText('Nucleus').waitFor();
    expect(workerWarnings).toEqual([]);
  });

  it('refuses a file that is no archive with its message and changes nothing', async () => {
    await page.reload();
    await page.locator('#notebooks_list .notebook_name').first().waitFor();
    const bad = join(dir, 'holiday.tarnwick');
    writeFileSync(bad, 'these are not the notes you are looking for, only plain text');
    const before = { notebooks: await count(page, 'notebooks'), notes: await count(page, 'notes') };
    files.answerNextOpen(bad);
    await page.locator('#importNotebooksButton').click();
    expect(await shownInfo(page)).toEqual({ title: 'Import failed', text: 'This file is not a Tarnwick archive. Nothing was changed.' });
    expect({ notebooks: await count(page, 'notebooks'), notes: await count(page, 'notes') }).toEqual(before);
    expect(files.openTokens()).toBe(0);
  });

  it('has made the day\'s backup in the backups folder', async () => {
    await vi.waitFor(() => expect(existsSync(files.backupsDirectory) && readdirSync(files.backupsDirectory).some((name) => /^tarnwick-backup-\d{8}-\d{6}\.tarnwick$/.test(name))).toBe(true), {
      timeout: 25_000,
      interval: 200,
    });
  });

  it('restores a backup from the settings pane after backing up the current state', async () => {
    // Finished backups only: the host writes a hidden partial file first.
    const backups = () => readdirSync(files.backupsDirectory).filter((name) => name.startsWith('tarnwick-backup-')).sort();
    await page.locator('#backupsSection .section_title_row').click();
    const before = backups();
    await page.locator('#backupNowButton').click();
    await vi.waitFor(() => expect(backups().length).toBe(before.length + 1), { timeout: 10_000, interval: 100 });
    const made = backups().find((name) => !before.includes(name))!;
    await page.locator(`#backupList li[data-name="${made}"]`).waitFor();

    // A notebook added after the backup (written behind the page's back, so it shows after a reload).
    await putRecords(page, { notebooks: [{ id: 'nb-late', name: 'Late', timestamp: 9, version: 1, selected_note: null, selected_register: 1, sibling_of: '', status: '' }] });
    await page.reload();
    await page.locator('#notebooks_list .notebook_name', { hasText: 'Late' }).waitFor();
    await page.locator('#backupsSection .section_title_row').click();

    await page.locator(`#backupList li[data-name="${made}"] .restore_button`).click();
    expect(await page.locator('#dialogRestoreBackup p').textContent()).toBe('Replace all notebooks with this backup? The current state is backed up first.');
    await page.locator('#confirmRestoreButton').click();
    // The page reloads once the tables hold the backup.
    await vi.waitFor(async () => expect((await readTable(page, 'notebooks')).map((notebook) => notebook.name).sort()).toEqual(['Biology', 'Biology']), { timeout: 15_000, interval: 200 });
    await page.locator('#notebooks_list .notebook_name').first().waitFor({ timeout: 15_000 });
    expect(await page.locator('#notebooks_list .notebook_name').allTextContents()).toEqual(['Biology', 'Biology']);
    const safety = backups().find((name) => name.endsWith('-before-restore.tarnwick'));
    expect(safety).toBeDefined();
    const saved = JSON.parse(new TextDecoder().decode(unzipSync(readFileSync(join(files.backupsDirectory, safety!)))['manifest.json']));
    expect(saved.notebooks.map((notebook: { name: string }) => notebook.name)).toContain('Late');
  }, 60_000);
});
