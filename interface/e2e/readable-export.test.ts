// The readable export as a person uses it in Chromium (the host's file commands answered by the
// host-files fake on a temporary folder): "Export as Markdown…" and "Export as HTML…" in the notebook
// menu write a folder and a file where the dialogs point, and a disk that fills up mid-way shows its
// message and leaves nothing under the chosen name.
import { existsSync, mkdirSync, mkdtempSync, readdirSync, readFileSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import type { Page } from 'playwright-core';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { createHostFilesFake, type HostFilesFake } from './support/host-files-fake.ts';
import { defaultHostCommands, openApp, putRecords, type RunningApp, passFirstStart } from './support/index.ts';

const settings = { bold: false, strike: false, color: 'none', font_color: 'none' };
const note = (id: string, name: string, child_of: string, sibling_of: string) => ({
  id, name, timestamp: 1, notebook_id: 'nb', child_of, sibling_of, status: '', selected: true, show_children: false, settings,
});
const item = (id: string, note_id: string, type: string) => ({
  id, timestamp: 1, note_id, sibling_of: '', status: '', type, data: '', selected: false, show_content: true, files: [],
});

async function shownInfo(page: Page): Promise<{ title: string; text: string }> {
  await page.locator('.dialog_info').waitFor();
  const title = (await page.locator('#dialogInfoTitle').textContent())?.trim() ?? '';
  const text = (await page.locator('#dialogInfoText').textContent())?.trim() ?? '';
  await page.locator('.dialog_info').click();
  await page.locator('.dialog_info').waitFor({ state: 'detached' });
  return { title, text };
}

describe('readable export from the notebook menu', () => {
  let app: RunningApp;
  let page: Page;
  let dir: string;
  let files: HostFilesFake;
  let diskFull = false;

  beforeAll(async () => {
    dir = mkdtempSync(join(tmpdir(), 'tarnwick-readable-e2e-'));
    mkdirSync(join(dir, 'out'));
    files = createHostFilesFake(join(dir, 'data'));
    const writeFolderFile = files.handlers.write_folder_file!;
    app = await openApp({
      hostCommands: {
        ...defaultHostCommands,
        ...files.handlers,
        write_folder_file: (args) => {
          if (diskFull) throw new Error('no_space: No space left on device');
          return writeFolderFile(args);
        },
      },
    });
    page = app.page;
    await passFirstStart(page);
    await putRecords(page, {
      notebooks: [{ id: 'nb', name: 'Biology: <cells>', timestamp: 1, version: 1, selected_note: 'n-cell', selected_register: 1, sibling_of: '', status: '' }],
      notes: [note('n-cell', 'Cell', '', ''), note('n-core', 'Nucleus', 'n-cell', '')],
      contents: [item('c-text', 'n-core', 'text'), item('c-code', 'n-cell', 'code')],
      contents_data: [
        { id: 'd-text', content_id: 'c-text', type: '', timestamp: 1, data: '<p>holds the <strong>genome</strong> &lt;DNA&gt;</p>', my_id: 'x' },
        { id: 'd-code', content_id: 'c-code', type: '', timestamp: 1, data: 'cell.divide()', my_id: 'x' },
      ],
    });
    await page.reload();
    await page.locator('#notebooks_list .notebook_name').click();
    await page.locator('#treePane').waitFor();
  });

  afterAll(async () => {
    await app?.close();
    if (dir) rmSync(dir, { recursive: true, force: true });
  });

  async function exportFromMenu(row: '#exportMarkdownRow' | '#exportHtmlRow'): Promise<void> {
    await page.locator('#notebookMenuButton').click();
    await page.locator(row).click();
  }

  it('writes the Markdown folder and the HTML file where the dialogs point', async () => {
    files.answerNextFolder(join(dir, 'out'));
    await exportFromMenu('#exportMarkdownRow');
    const folder = join(dir, 'out', 'Biology_ _cells_');
    expect(await shownInfo(page)).toEqual({ title: 'Exported', text: folder });
    expect(readFileSync(join(folder, '01 Cell.md'), 'utf8')).toBe('# Cell\n\n```\ncell.divide()\n```\n');
    expect(readFileSync(join(folder, '01 Cell', '01 Nucleus.md'), 'utf8')).toBe('# Nucleus\n\nholds the **genome** \\<DNA\\>\n');

    const target = join(dir, 'out', 'Biology.html');
    files.answerNextSave(target);
    await exportFromMenu('#exportHtmlRow');
    expect(await shownInfo(page)).toEqual({ title: 'Exported', text: target });
    const html = readFileSync(target, 'utf8');
    expect(html).toContain('<title>Biology: &#60;cells&#62;</title>');
    expect(html).toContain('<h3>Nucleus</h3>\n<div class="text"><p>holds the <strong>genome</strong> &#60;DNA&#62;</p></div>');
    expect(files.openTokens()).toBe(0);
  });

  it('shows why when the disk fills up and leaves nothing under the chosen name', async () => {
    const before = readdirSync(join(dir, 'out')).sort();
    diskFull = true;
    files.answerNextFolder(join(dir, 'out'));
    await exportFromMenu('#exportMarkdownRow');
    expect(await shownInfo(page)).toEqual({ title: 'Export failed', text: 'There is not enough space on the disk. Nothing was saved.' });
    diskFull = false;
    expect(readdirSync(join(dir, 'out')).sort()).toEqual(before);
    expect(existsSync(join(dir, 'out', 'Biology_ _cells_ (2)'))).toBe(false);
    expect(files.openTokens()).toBe(0);

    // A cancelled dialog writes nothing and shows nothing.
    files.answerNextSave(null);
    await exportFromMenu('#exportHtmlRow');
    await page.locator('#dialogSettingsNotebook').waitFor({ state: 'detached' });
    expect(await page.locator('.dialog_info').count()).toBe(0);
    expect(readdirSync(join(dir, 'out')).sort()).toEqual(before);
  });
});
