// Handles for the Chromium end-to-end suites, installed only under their stand-in for the native host
// (which binds `__tarnwickTestHost` before the page's scripts run). The real host never defines it,
// so the program exposes nothing. The suites write payload records through the database as the
// program does, so the client records them, wait for the queue to drain, and the benchmark times one synchronisation.
import type Dexie from 'dexie';
import type { SetAsideChange } from './set-aside';

export interface SyncTestHooks {
  database(): Dexie | undefined;
  queuedChanges(): Promise<number>;
  /** The changes set aside because the service refused them for good. */
  setAsideChanges(): Promise<SetAsideChange[]>;
  /** One synchronisation, as the program asks for it. */
  sync(): Promise<void>;
}

/** Installs `window.__tarnwickSyncTestHooks` when the test stand-in of the host is present. */
export function installSyncTestHooks(hooks: SyncTestHooks): void {
  if (typeof window === 'undefined') return;
  const scope = window as unknown as { __tarnwickTestHost?: unknown };
  if (typeof scope.__tarnwickTestHost !== 'function') return;
  Object.defineProperty(window, '__tarnwickSyncTestHooks', { value: Object.freeze({ ...hooks }), configurable: true });
}
