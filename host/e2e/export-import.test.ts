// Files through the system's dialogs in the real program: the GTK file chooser is driven with keys as a
// person would (a path typed into it, Enter or Escape). The first test asks for the dialogs through the
// host's file commands directly (and its request bodies); the second clicks the notebook menu's export entries and the dashboard's
// import as a person would. The test checks the files on disk and what the page shows.
import { existsSync, mkdirSync, readdirSync, readFileSync, writeFileSync } from 'node:fs';
import { execFileSync } from 'node:child_process';
import { join } from 'node:path';
import { describe, expect, inject, it } from 'vitest';
import { findWindow, makeTempDir, requiredEnv, startHost, xdotool } from './support/run-host.ts';
import { pageScript } from './support/page-script.ts';
import { storeHelpers } from './support/store-helpers.mjs';

const display = inject('display');
const harness = requiredEnv('TARNWICK_TEST_HOST');

/** Waits for the dialog window titled `title`, then types `path` into its name or location field and confirms. */
async function answerDialog(title: string, path: string | null): Promise<void> {
  const dialog = await findWindow(display, title, 30_000);
  // No window manager runs on the test display: the dialog gets the keyboard by an explicit focus.
  await xdotool(display, 'windowfocus', '--sync', dialog);
  if (path === null) {
    await xdotool(display, 'key', 'Escape');
    return;
  }
  // The save dialog's name field has the focus with the suggested name selected; the open dialog
  // and the folder chooser take a typed path through their location field (Ctrl+L).
  if (title !== 'Save') await xdotool(display, 'key', 'ctrl+l');
  await xdotool(display, 'key', 'ctrl+a');
  await xdotool(display, 'type', '--delay', '15', path);
  await xdotool(display, 'key', 'Return');
}

const commandsScript = pageScript(`
  const bytes = 'PHA+ZXhwb3J0ZWQ8L3A+';  // "<p>exported</p>"
  const attempt = async (step, work) => {
    try {
      report({ step, answer: await work() });
    } catch (error) {
      report({ step, error: String(error && error.message || error) });
    }
  };
  await attempt('save cancelled', () => invoke('choose_save_file', { suggested_name: 'Plants.html', kind: 'html' }));
  await attempt('saved', async () => {
    const target = await invoke('choose_save_file', { suggested_name: 'Plants.html', kind: 'html' });
    // Half through the command as base64, half as a request body; a body for no save is refused.
    await invoke('write_chunk', { token: target.token, data_base64: btoa('<p>ex') });
    const post = (token, body, headers = { 'X-Tarnwick-Upload': '1' }) =>
      fetch('/.host/write-chunk?token=' + token, { method: 'POST', headers, body });
    const unmarked = await post(target.token, new Uint8Array([1]), {});
    const body = await post(target.token, new TextEncoder().encode('ported</p>'));
    const refused = await post('0123456789abcdef', new Uint8Array([1]));
    return { name: target.name, body: body.status, unmarked: unmarked.status, refused: [refused.status, await refused.text()],
      ...(await invoke('finish_save', { token: target.token })) };
  });
  await attempt('opened', async () => {
    const source = await invoke('choose_open_file', { kind: 'html' });
    const data = await invoke('read_chunk', { token: source.token, offset: 0, length: 1000 });
    await invoke('close_open', { token: source.token });
    return { name: source.name, size: source.size, data };
  });
  await attempt('folder', async () => {
    const folder = await invoke('choose_save_folder', { suggested_name: 'Plants' });
    await invoke('write_folder_file', { token: folder.token, path: 'Plants/Roses.md', data_base64: bytes });
    return await invoke('finish_save', { token: folder.token });
  });
  quit();
`);

describe('files through the system dialogs of the real program', () => {
  it('saves, opens and makes folders where the user types, and a cancelled dialog changes nothing', async () => {
    const dataDir = makeTempDir('files');
    const outside = join(dataDir, 'outside');
    mkdirSync(join(outside, 'Plants'), { recursive: true });
    writeFileSync(join(outside, 'notes.html'), '<p>to open</p>');
    const run = startHost({ binary: harness, display, dataDir, script: commandsScript });
    try {
      await answerDialog('Save', null);
      expect((await run.waitForReport((r) => r.step === 'save cancelled', 60_000)).answer).toBeNull();
      expect(readdirSync(outside).sort()).toEqual(['Plants', 'notes.html']);

      await answerDialog('Save', join(outside, 'Plants.html'));
      const saved = await run.waitForReport((r) => r.step === 'saved', 30_000);
      expect(saved.answer, JSON.stringify(saved)).toEqual({
        name: 'Plants.html',
        path: join(outside, 'Plants.html'),
        body: 200,
        unmarked: 403,
        refused: [400, expect.stringMatching(/^not_found: /)],
      });
      expect(readFileSync(join(outside, 'Plants.html'), 'utf8')).toBe('<p>exported</p>');

      await answerDialog('Open', join(outside, 'notes.html'));
      const opened = await run.waitForReport((r) => r.step === 'opened', 30_000);
      expect(opened.answer, JSON.stringify(opened)).toEqual({ name: 'notes.html', size: 14, data: btoa('<p>to open</p>') });

      await answerDialog('Choose a folder', `${outside}/`);
      const folder = await run.waitForReport((r) => r.step === 'folder', 30_000);
      expect(folder.answer, JSON.stringify(folder)).toEqual({ path: join(outside, 'Plants (2)') });
      expect(readFileSync(join(outside, 'Plants (2)', 'Plants', 'Roses.md'), 'utf8')).toBe('<p>exported</p>');
      expect(readdirSync(outside).sort()).toEqual(['Plants', 'Plants (2)', 'Plants.html', 'notes.html']);
      expect((await run.exited).code).toBe(0);
      expect(existsSync(join(dataDir, 'backups'))).toBe(false);
    } finally {
      run.kill();
      await run.exited;
    }
  }, 180_000);
});

// Seeds the notebook "Garden" with the note "Roses" on the first start, then walks through the menu
// entries: each step reports where to click and waits for what the click opens.
const menuScript = pageScript(`
  if (localStorage.getItem('accepttedTerms') !== 'true') {
    localStorage.setItem('languageSelected', 'true');
    localStorage.setItem('accepttedTerms', 'true');
    location.reload();
    return;
  }
  ${storeHelpers}
  // Export and import run in a worker; a page that had to do the work itself says so here.
  const warnings = [];
  // The archive's bytes reach the host as request bodies: their answers are kept here.
  const bodies = [];
  const fetchOf = window.fetch.bind(window);
  window.fetch = async (address, init) => {
    const response = await fetchOf(address, init);
    if (String(address).startsWith('/.host/write-chunk')) bodies.push(response.status);
    return response;
  };
  const warn = console.warn.bind(console);
  console.warn = (...parts) => (warnings.push(parts.map(String).join(' ')), warn(...parts));
  await waitFor('#notebooks_list');
  if ((await readAll('notebooks')).length === 0) {
    const now = Date.now();
    await run(['notebooks', 'notes', 'contents', 'contents_data'], 'readwrite', (tx) => {
      tx.objectStore('notebooks').put({ id: 'b1', name: 'Garden', timestamp: now, version: 1, selected_note: 'n1',
        selected_register: 1, sibling_of: '', status: '' });
      tx.objectStore('notes').put({ id: 'n1', name: 'Roses', timestamp: now, notebook_id: 'b1', child_of: '', sibling_of: '',
        status: '', selected: true, show_children: false, settings: { bold: false, strike: false, color: 'none', font_color: 'none' } });
      tx.objectStore('contents').put({ id: 't1', timestamp: now, note_id: 'n1', sibling_of: '', status: '', type: 'text',
        data: '', selected: false, show_content: true, files: [] });
      tx.objectStore('contents_data').put({ id: 't1p', content_id: 't1', type: '', timestamp: now,
        data: '<p>exported rose</p>', my_id: 'seed' });
      return {};
    });
    location.reload();
    return;
  }
  const gone = (selector) => new Promise((resolve) => {
    const check = () => (document.querySelector(selector) ? setTimeout(check, 20) : resolve());
    check();
  });
  const clickable = async (step, selector) => report({ step, at: centre(await waitFor(selector)) });
  const message = async (step) => {
    const text = await waitFor('#dialogInfoText');
    report({ step, title: document.querySelector('#dialogInfoTitle')?.textContent, text: text.textContent, at: centre(text) });
    await gone('#dialogInfoText');
  };
  await clickable('open notebook', '#notebooks_list .notebook_name');
  await clickable('menu 1', '#notebookMenuButton');
  await clickable('export archive', '#exportNotebookRow');
  await message('archive exported');
  await clickable('menu 2', '#notebookMenuButton');
  await clickable('export html cancelled', '#exportHtmlRow');
  await gone('#exportHtmlRow');
  await clickable('menu 3', '#notebookMenuButton');
  await clickable('export html', '#exportHtmlRow');
  await message('html exported');
  await clickable('menu 4', '#notebookMenuButton');
  await clickable('export markdown', '#exportMarkdownRow');
  await message('markdown exported');
  await clickable('home', '#homeButton');
  await clickable('import', '#importNotebooksButton');
  await message('imported');
  const shown = () => [...document.querySelectorAll('#notebooks_list .notebook_name')].map((element) => element.textContent);
  while (shown().length < 2) await new Promise((resolve) => setTimeout(resolve, 50));
  report({ step: 'dashboard', shown: shown(), stored: (await readAll('notebooks')).length, warnings, bodies });
  quit();
`);

describe('export and import through the menus of the real program', () => {
  it('exports a notebook as an archive, HTML and Markdown and imports the archive as a second notebook', async () => {
    const dataDir = makeTempDir('export-import');
    const outside = join(dataDir, 'outside');
    mkdirSync(outside);
    const run = startHost({ binary: harness, display, dataDir, script: menuScript });
    try {
      const windowId = await findWindow(display, 'Tarnwick');
      const click = async (step: string) => {
        const report = await run.waitForReport((r) => r.step === step, 60_000);
        const at = report.at as { x: number; y: number };
        await xdotool(display, 'mousemove', '--window', windowId, String(at.x), String(at.y), 'click', '1');
        return report;
      };
      const dialogGone = async (title: string) => {
        for (;;) {
          try {
            execFileSync('xdotool', ['search', '--onlyvisible', '--name', `^${title}$`], { env: { ...process.env, DISPLAY: display } });
          } catch {
            return; // no such window any more
          }
          await new Promise((resolve) => setTimeout(resolve, 50));
        }
      };

      await click('open notebook');
      await click('menu 1');
      await click('export archive');
      await answerDialog('Save', join(outside, 'Garden.tarnwick'));
      const archived = await click('archive exported');
      expect(archived.title).toBe('Exported');
      expect(readFileSync(join(outside, 'Garden.tarnwick')).subarray(0, 2).toString()).toBe('PK');

      await click('menu 2');
      await click('export html cancelled');
      await answerDialog('Save', null);
      await dialogGone('Save');
      expect(readdirSync(outside)).toEqual(['Garden.tarnwick']);

      await click('menu 3');
      await click('export html');
      await answerDialog('Save', join(outside, 'Garden.html'));
      await click('html exported');
      expect(readFileSync(join(outside, 'Garden.html'), 'utf8')).toMatch(/<h2>Roses<\/h2>\n<div class="text"><p>exported rose<\/p><\/div>/);

      await click('menu 4');
      await click('export markdown');
      await answerDialog('Choose a folder', `${outside}/`);
      await click('markdown exported');
      expect(readFileSync(join(outside, 'Garden', '01 Roses.md'), 'utf8')).toBe('# Roses\n\nexported rose\n');

      await click('home');
      await click('import');
      await answerDialog('Open', join(outside, 'Garden.tarnwick'));
      const imported = await click('imported');
      expect(imported.title).toBe('Imported');
      const dashboard = await run.waitForReport((r) => r.step === 'dashboard', 30_000);
      expect(dashboard.shown).toHaveLength(2);
      expect(dashboard.stored).toBe(2);
      expect((dashboard.warnings as string[]).filter((text) => text.includes('archive worker'))).toEqual([]);
      // The archive and the HTML file went as request bodies, every one taken.
      expect((dashboard.bodies as number[]).length).toBeGreaterThanOrEqual(2);
      expect((dashboard.bodies as number[]).filter((status) => status !== 200)).toEqual([]);
      expect(readdirSync(outside).sort()).toEqual(['Garden', 'Garden.html', 'Garden.tarnwick']);
      expect((await run.exited).code).toBe(0);
    } finally {
      run.kill();
      await run.exited;
    }
  }, 240_000);
});
