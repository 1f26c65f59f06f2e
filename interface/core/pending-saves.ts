// The registry of delayed writers: everything that writes to the database after a quiet period (the
// payload editors, the list orderings) registers here while it has a write waiting or under way, so
// that one call, `flushPendingSaves`, can start every waiting write at once and wait until each has been
// committed or has failed. The host calls it before the program ends; the page calls it when it is
// hidden or loses focus. Pure module: no DOM, no Svelte; runs on the page's one script thread.

/** One delayed writer, as the registry sees it. */
export interface DelayedWriter {
  /** Names the writer in the log and in error texts ("rich text payload 1f3…"). */
  readonly label: string;
  /**
   * Starts the writer's waiting write at once, if one is waiting, and gives every write of it that has
   * started and not yet settled (an empty list when nothing is pending). Must not start a write twice:
   * a write already under way is given again, not repeated. May throw; that counts as a failed write.
   */
  flush(): Promise<unknown>[];
}

/** What a flush answers: writes committed, writes failed and the failures' texts. */
export interface FlushReport {
  written: number;
  failed: number;
  errors: string[];
}

const writers = new Set<DelayedWriter>();
const trackedWrites = new Map<Promise<unknown>, string>();

/** Adds `writer` to the registry; the returned function removes it (calling it twice does nothing). */
export function registerDelayedWriter(writer: DelayedWriter): () => void {
  writers.add(writer);
  return () => {
    writers.delete(writer);
  };
}

/**
 * Notes a write that was issued without being awaited (a fire-and-forget repair), so that a flush
 * started before it settles waits for it too. Gives `write` back; does not handle its rejection.
 */
export function trackWrite<T>(label: string, write: Promise<T>): Promise<T> {
  trackedWrites.set(write, label);
  const forget = () => trackedWrites.delete(write);
  write.then(forget, forget);
  return write;
}

/** The number of registered writers (tests and the log). */
export function delayedWriterCount(): number {
  return writers.size;
}

function errorText(error: unknown): string {
  if (error instanceof Error) return error.name && error.name !== 'Error' ? `${error.name}: ${error.message}` : error.message;
  if (typeof error === 'string') return error;
  return JSON.stringify(error) ?? String(error);
}

interface Started {
  label: string;
  write: Promise<unknown>;
}

/** Starts what `writers` have waiting; a writer that throws is put in `broken` and skipped afterwards. */
function startAll(broken: Set<DelayedWriter>): Started[] {
  const started: Started[] = [];
  for (const writer of [...writers]) {
    if (broken.has(writer)) continue;
    try {
      for (const write of writer.flush()) started.push({ label: writer.label, write });
    } catch (error) {
      broken.add(writer);
      started.push({ label: writer.label, write: Promise.reject(error) });
    }
  }
  for (const [write, label] of trackedWrites) started.push({ label, write });
  return started;
}

// Each round starts what is waiting and waits for it; a write that schedules another (an ordering
// whose write-back brings a new result) is caught by the next round. The bound only stops a writer
// that keeps rescheduling itself.
const maxRounds = 5;

/**
 * Starts every waiting delayed write at once and resolves when each write it started or found under
 * way has been committed or has failed. Never rejects: a failed write is counted in `failed`, its text
 * (prefixed with the writer's label) is in `errors`, and it is logged. Safe at any time and repeatedly;
 * a flush during a flush waits for the same writes without repeating them and also takes writes
 * registered meanwhile. With nothing pending it resolves at once with zero counts.
 */
export async function flushPendingSaves(): Promise<FlushReport> {
  const report: FlushReport = { written: 0, failed: 0, errors: [] };
  const seen = new Set<Promise<unknown>>();
  const broken = new Set<DelayedWriter>();
  for (let round = 0; round < maxRounds; round++) {
    const fresh = startAll(broken).filter(({ write }) => !seen.has(write));
    if (fresh.length === 0) break;
    for (const { write } of fresh) seen.add(write);
    const outcomes = await Promise.allSettled(fresh.map(({ write }) => write));
    outcomes.forEach((outcome, index) => {
      if (outcome.status === 'fulfilled') {
        report.written++;
        return;
      }
      const text = `${fresh[index]!.label}: ${errorText(outcome.reason)}`;
      report.failed++;
      report.errors.push(text);
      console.error('---- a pending save failed:', text, outcome.reason);
    });
  }
  return report;
}
