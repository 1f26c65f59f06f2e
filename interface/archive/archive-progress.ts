// The progress of the one archive task that may run at a time (export, import, backup, restore): what
// it does and how far it is. While it is set the progress layer covers the window, shows the text and
// the share done, and takes every click, so nothing else starts meanwhile.
import { mount, unmount } from 'svelte';
import { get, writable, type Readable } from 'svelte/store';
import ArchiveProgressLayer from './ArchiveProgressLayer.svelte';

export interface ArchiveProgress {
  /** Message key of what is being done ("PROGRESS_EXPORTING", …). */
  labelKey: string;
  /** Share done, 0 to 1; undefined while it is not known yet. */
  fraction: number | undefined;
}

const progress = writable<ArchiveProgress | undefined>(undefined);

/** The running task's progress, or undefined when none runs. */
export const stateArchiveProgress: Readable<ArchiveProgress | undefined> = { subscribe: progress.subscribe };

let layer: Record<string, unknown> | undefined;

/**
 * Runs `work` as the archive task with the text `labelKey`, giving it a setter for the share done.
 * Refuses (resolves undefined without running) while another task runs. The layer is shown in the page
 * while `work` runs and taken down afterwards, also when it rejects (the rejection goes on).
 */
export async function withArchiveProgress<T>(labelKey: string, work: (report: (fraction: number) => void) => Promise<T>): Promise<T | undefined> {
  if (get(progress) !== undefined) return undefined;
  progress.set({ labelKey, fraction: undefined });
  if (typeof document !== 'undefined') layer = mount(ArchiveProgressLayer, { target: document.body });
  let shown = -1;
  const report = (fraction: number) => {
    // Whole percents only: a store update per record would redraw for nothing.
    const percent = Math.floor(Math.max(0, Math.min(1, fraction)) * 100);
    if (percent === shown) return;
    shown = percent;
    progress.set({ labelKey, fraction: percent / 100 });
  };
  try {
    return await work(report);
  } finally {
    progress.set(undefined);
    if (layer) void unmount(layer);
    layer = undefined;
  }
}
