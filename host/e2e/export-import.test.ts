// Files through the system's dialogs in the real program: the GTK file chooser is driven with keys as a
// person would (a path typed into it, Enter or Escape). The page script asks for the dialogs through the
// host's file commands and reports what each answered; the test checks the files on disk.
import { existsSync, mkdirSync, readdirSync, readFileSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { describe, expect, inject, it } from 'vitest';
import { findWindow, makeTempDir, requiredEnv, startHost, xdotool } from './support/run-host.ts';
import { pageScript } from './support/page-script.ts';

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
    await invoke('write_chunk', { token: target.token, data_base64: bytes });
    return { name: target.name, ...(await invoke('finish_save', { token: target.token })) };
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
      expect(saved.answer, JSON.stringify(saved)).toEqual({ name: 'Plants.html', path: join(outside, 'Plants.html') });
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
