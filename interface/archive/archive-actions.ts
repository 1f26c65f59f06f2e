// What the menu entries do: export one notebook or all of them through the save dialog, and import an
// archive through the open dialog, each under the progress layer, with the outcome or the reason of a
// failure shown in the message dialog. A cancelled dialog does nothing; a failed save leaves no file.
import { getVersion } from '../core/host';
import { chooseOpenFile, chooseSaveFile, type SaveTarget } from '../core/host-files';
import { setStateDialog } from '../core/state';
import { getSyncClient } from '../sync';
import { translate } from '../i18n';
import { archiveExtension } from './archive-format';
import { archiveFailureKey } from './archive-messages';
import { withArchiveProgress } from './archive-progress';
import { exportArchive, importArchiveFrom } from './archive-worker-client';
import type { ExportScope } from './archive-worker-protocol';

/** The program's version for the manifest; "unknown" when the host does not say. */
export async function appVersionForArchive(): Promise<string> {
  try {
    return await getVersion();
  } catch {
    return 'unknown';
  }
}

/** A file name from a notebook's name: characters file systems refuse become "_", at most 80. */
export function archiveFileName(name: string): string {
  // eslint-disable-next-line no-control-regex
  const cleaned = name.replace(/[\u0000-\u001f<>:"/\\|?*]/g, '_').replace(/^[\s.]+|[\s.]+$/g, '').slice(0, 80);
  return `${cleaned || 'notebook'}${archiveExtension}`;
}

function signedInAccount(): string | undefined {
  const user = getSyncClient().currentUser();
  return user.isLoggedIn === true && typeof user.email === 'string' ? user.email : undefined;
}

function today(): string {
  const now = new Date();
  const two = (value: number) => String(value).padStart(2, '0');
  return `${now.getFullYear()}-${two(now.getMonth() + 1)}-${two(now.getDate())}`;
}

function showMessage(titleKey: string, text: string): void {
  setStateDialog('dialogInfo', { title: translate(titleKey), text });
}

function showFailure(titleKey: string, error: unknown): void {
  console.error(`---- ${titleKey}:`, error);
  showMessage(titleKey, translate(archiveFailureKey(error)));
}

async function exportTo(what: ExportScope, suggestedName: string): Promise<void> {
  let target: SaveTarget | null;
  try {
    target = await chooseSaveFile(suggestedName, 'archive');
  } catch (error) {
    showFailure('EXPORT_FAILED', error);
    return;
  }
  if (target === null) return;
  const chosen = target;
  try {
    const place = await withArchiveProgress('PROGRESS_EXPORTING', async (report) => {
      const appVersion = await appVersionForArchive();
      await exportArchive(what, chosen, { appVersion, onProgress: (_phase, done, total) => report(done / total) });
      return chosen.finish();
    });
    // Undefined: another archive task was running, so this one did not start.
    if (place === undefined) await chosen.abort();
    else showMessage('EXPORT_DONE', place);
  } catch (error) {
    await chosen.abort();
    showFailure('EXPORT_FAILED', error);
  }
}

/** Exports the notebook `notebook` (with its bin) to an archive the user chooses. Never rejects. */
export function exportNotebook(notebook: { id: string; name?: unknown }): Promise<void> {
  const name = typeof notebook.name === 'string' ? notebook.name : '';
  return exportTo({ scope: 'notebook', notebookId: notebook.id }, archiveFileName(name));
}

/** Exports every notebook to an archive the user chooses. Never rejects. */
export function exportAllNotebooks(): Promise<void> {
  return exportTo({ scope: 'all' }, `tarnwick-notebooks-${today()}${archiveExtension}`);
}

/** Imports an archive the user chooses as new notebooks; shows their names or why nothing came in. Never rejects. */
export async function importNotebooks(): Promise<void> {
  let source: Awaited<ReturnType<typeof chooseOpenFile>>;
  try {
    source = await chooseOpenFile('archive');
  } catch (error) {
    showFailure('IMPORT_FAILED', error);
    return;
  }
  if (source === null) return;
  const chosen = source;
  try {
    const outcome = await withArchiveProgress('PROGRESS_IMPORTING', async (report) => {
      // Reading and checking is the larger share of the work, writing the rest.
      const progress = (phase: 'reading' | 'writing', done: number, total: number) =>
        report((phase === 'reading' ? 0 : 0.6) + ((phase === 'reading' ? 0.6 : 0.4) * done) / Math.max(1, total));
      return importArchiveFrom(chosen, progress, signedInAccount());
    });
    if (outcome !== undefined) showMessage('IMPORT_DONE', outcome.notebooks.map((notebook) => notebook.name).join(', '));
  } catch (error) {
    showFailure('IMPORT_FAILED', error);
  } finally {
    await chosen.close();
  }
}
