// A write that waits for a quiet period: each `schedule` (re)starts the period, and at its end the write
// runs once. While the period runs or the write is under way it is registered with the pending-save
// registry, so a flush starts it at once and waits for it; once idle it leaves the registry again, so a
// closed editor leaves nothing behind. Every failed write is logged with the writer's label.
import { registerDelayedWriter } from './pending-saves';

export interface DelayedWriteOptions {
  /** Names the writer in the log and in flush errors. */
  label: string;
  /** Quiet period in milliseconds between the last `schedule` and the write. */
  quietMs: number;
  /**
   * Performs the write and gives its promise (settled once the database committed or refused it), or
   * undefined when there is nothing to write. A throw counts as a failed write.
   */
  write(): Promise<unknown> | undefined;
}

export interface DelayedWrite {
  /** (Re)starts the quiet period; the write runs at its end. */
  schedule(): void;
  /** Runs a waiting write at once; gives the writes under way (see `DelayedWriter.flush`). */
  flush(): Promise<unknown>[];
  /** Whether a quiet period is running. */
  readonly isWaiting: boolean;
}

/** Creates a delayed write (see the file header); nothing is registered until the first `schedule`. */
export function createDelayedWrite(options: DelayedWriteOptions): DelayedWrite {
  let timer: ReturnType<typeof setTimeout> | undefined;
  const underWay = new Set<Promise<unknown>>();
  let unregister: (() => void) | undefined;

  const leaveWhenIdle = (): void => {
    if (timer !== undefined || underWay.size > 0) return;
    unregister?.();
    unregister = undefined;
  };

  const run = (): void => {
    timer = undefined;
    let write: Promise<unknown> | undefined;
    try {
      write = options.write();
    } catch (error) {
      write = Promise.reject(error);
    }
    if (write !== undefined) {
      const tracked = write;
      underWay.add(tracked);
      tracked
        .catch((error: unknown) => console.error(`---- ${options.label} save failed:`, error))
        .finally(() => {
          underWay.delete(tracked);
          leaveWhenIdle();
        });
    }
    leaveWhenIdle();
  };

  const writer = {
    label: options.label,
    flush(): Promise<unknown>[] {
      if (timer !== undefined) {
        clearTimeout(timer);
        run();
      }
      return [...underWay];
    },
  };

  return {
    schedule(): void {
      if (timer !== undefined) clearTimeout(timer);
      timer = setTimeout(run, options.quietMs);
      unregister ??= registerDelayedWriter(writer);
    },
    flush: writer.flush,
    get isWaiting(): boolean {
      return timer !== undefined;
    },
  };
}
