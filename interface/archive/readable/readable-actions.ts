// What the notebook menu's "Export as Markdown…" and "Export as HTML…" do: the save dialog (a folder
// chooser for Markdown), the export under the progress layer, then where it went or why it failed in
// the message dialog, with the same failure texts as the archive export. A cancelled dialog does
// nothing; a failed export leaves nothing under the chosen name.
import { get } from 'svelte/store';
import { chooseSaveFile, chooseSaveFolder, type FolderTarget, type SaveTarget } from '../../core/host-files';
import { setStateDialog } from '../../core/state';
import { stateLanguage, translate } from '../../i18n';
import { archiveFailureKey } from '../archive-messages';
import { withArchiveProgress } from '../archive-progress';
import { exportHtml } from './export-html';
import { exportMarkdown, type ReadableLabels } from './export-markdown';
import { safeStem } from './file-names';

/** A notebook as the menu knows it. */
export interface NotebookToExport {
  id: string;
  name?: unknown;
}

function labels(): ReadableLabels {
  return {
    question: translate('QUESTION'),
    answer: translate('ANSWER'),
    picture: translate('EXPORT_PICTURE'),
    sketch: translate('EXPORT_SKETCH'),
    untitled: translate('EXPORT_UNTITLED'),
  };
}

function notebookName(notebook: NotebookToExport): string {
  return typeof notebook.name === 'string' ? notebook.name : '';
}

function showFailure(error: unknown): void {
  console.error('---- readable export failed:', error);
  setStateDialog('dialogInfo', { title: translate('EXPORT_FAILED'), text: translate(archiveFailureKey(error)) });
}

async function run<T extends SaveTarget | FolderTarget>(
  choose: () => Promise<T | null>,
  write: (target: T, onProgress: (done: number, total: number) => void) => Promise<void>,
): Promise<void> {
  let target: T | null;
  try {
    target = await choose();
  } catch (error) {
    showFailure(error);
    return;
  }
  if (target === null) return;
  const chosen = target;
  try {
    const place = await withArchiveProgress('PROGRESS_EXPORTING', async (report) => {
      await write(chosen, (done, total) => report(total === 0 ? 1 : done / total));
      return chosen.finish();
    });
    if (place === undefined) {
      // Another archive task was running: nothing was written.
      await chosen.abort();
      return;
    }
    setStateDialog('dialogInfo', { title: translate('EXPORT_DONE'), text: place });
  } catch (error) {
    await chosen.abort();
    showFailure(error);
  }
}

/** Exports `notebook` as a folder of Markdown files in a place the user chooses. Never rejects. */
export function exportNotebookAsMarkdown(notebook: NotebookToExport): Promise<void> {
  const texts = labels();
  return run(
    () => chooseSaveFolder(safeStem(notebookName(notebook), texts.untitled)),
    (target, onProgress) => exportMarkdown(notebook.id, target, { labels: texts, onProgress }),
  );
}

/** Exports `notebook` as one HTML file the user chooses. Never rejects. */
export function exportNotebookAsHtml(notebook: NotebookToExport): Promise<void> {
  const texts = labels();
  const name = notebookName(notebook);
  return run(
    () => chooseSaveFile(`${safeStem(name, texts.untitled)}.html`, 'html'),
    (target, onProgress) => exportHtml(notebook.id, name, get(stateLanguage) ?? 'en', target, { labels: texts, onProgress }),
  );
}
