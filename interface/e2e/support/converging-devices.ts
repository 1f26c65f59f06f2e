// Devices for convergence checks: Chromium pages of the built interface, each signed in to one
// account through its own fault-injecting proxy in front of the real sync server, driven through the
// client's test hooks (writes to the payload table, synchronisations), and compared with the server.
import type { Page } from 'playwright-core';
import { openApp, type OpenAppOptions, type RunningApp } from './app.ts';
import { startFaultProxy, type FaultProxy } from './fault-proxy.ts';
import { pullEverything } from './sync-server.ts';

/** The table the checks write: payload records, which no view reorders or rewrites. */
export const convergenceTable = 'contents_data';

export interface Device {
  app: RunningApp;
  proxy: FaultProxy;
  page: Page;
}

interface Hooks {
  __tarnwickSyncTestHooks: {
    database(): {
      table(name: string): {
        put(value: unknown): Promise<unknown>;
        update(key: string, changes: unknown): Promise<number>;
        delete(key: string): Promise<void>;
        toArray(): Promise<Record<string, unknown>[]>;
      };
    };
    ready?: unknown;
    queuedChanges(): Promise<number>;
    sync(): Promise<void>;
  };
}

/**
 * Opens a device whose client talks through a proxy seeded with `seed` (its target set later by
 * `signInDevice`), past the first-start dialogs, at the dashboard. The host answers `host_info` with
 * the proxy's address, as a host started with TARNWICK_SYNC_URL would.
 */
export async function openDevice(seed: number, options: OpenAppOptions = {}): Promise<Device> {
  const proxy = await startFaultProxy('', { seed });
  const app = await openApp({
    ...options,
    hostCommands: {
      app_version: () => '1.0.2',
      get_wp_version: () => '1.0.2',
      host_info: () => ({ data_directory: '/tmp/device', sync_service_url: proxy.url }),
    },
  });
  await app.page.evaluate(() => {
    localStorage.setItem('languageSelected', 'true');
    localStorage.setItem('accepttedTerms', 'true');
    localStorage.setItem('doNotShowCloudLoginAgain', 'true');
  });
  await app.page.reload();
  await app.page.locator('#notebooks_list').waitFor();
  return { app, proxy, page: app.page };
}

/** Points the device's proxy at `serverUrl` and signs it in as `email` with `token`, as the client keeps a sign-in. */
export async function signInDevice(device: Device, serverUrl: string, email: string, token: string): Promise<void> {
  device.proxy.target = serverUrl;
  await device.page.evaluate(
    ([email, token]) => (window as unknown as Hooks).__tarnwickSyncTestHooks.database().table('_syncMeta').put({ key: 'session', token, email }),
    [email, token] as const,
  );
  await device.page.reload();
  await device.page.locator('#notebooks_list').waitFor();
}

/** One write on the device: a new or replaced payload, a change of its text, or its removal. */
export type Operation = { kind: 'put' | 'update'; id: string; text: string } | { kind: 'delete'; id: string };

/** Applies `operations` in order on the device, through the program's database. */
export function applyOperations(device: Device, operations: Operation[]): Promise<void> {
  return device.page.evaluate(
    async ([table, operations]) => {
      const rows = (window as unknown as Hooks).__tarnwickSyncTestHooks.database().table(table);
      for (const operation of operations) {
        if (operation.kind === 'put') {
          await rows.put({ id: operation.id, content_id: 'c-converge', type: '', timestamp: Date.now(), data: operation.text, my_id: 'converge' });
        } else if (operation.kind === 'update') {
          await rows.update(operation.id, { data: operation.text });
        } else {
          await rows.delete(operation.id);
        }
      }
    },
    [convergenceTable, operations] as const,
  );
}

/** One synchronisation of the device; true when it completed, false when an answer was lost. */
export function syncDevice(device: Device): Promise<boolean> {
  return device.page.evaluate(() =>
    (window as unknown as Hooks).__tarnwickSyncTestHooks.sync().then(
      () => true,
      () => false,
    ),
  );
}

/** The payloads of the device: id to text. */
export async function devicePayloads(device: Device): Promise<Record<string, unknown>> {
  const records = await device.page.evaluate(
    (table) => (window as unknown as Hooks).__tarnwickSyncTestHooks.database().table(table).toArray(),
    convergenceTable,
  );
  return Object.fromEntries(records.map((record) => [String(record.id), record.data]).sort());
}

/** The payloads the server holds for the account: id to text, tombstones left out. */
export async function serverPayloads(serverUrl: string, token: string): Promise<Record<string, unknown>> {
  const rows = await pullEverything(serverUrl, token);
  return Object.fromEntries(
    [...rows.values()]
      .filter((row) => row.table === convergenceTable && row.record !== undefined)
      .map((row) => [row.id, row.record!.data])
      .sort(),
  );
}

/** Lets every answer through and synchronises each device until one round changes nothing more. */
export async function settle(devices: Device[]): Promise<void> {
  for (const device of devices) device.proxy.dropRate = 0;
  for (let round = 0; round < 3; round++) {
    for (const device of devices) {
      if (!(await syncDevice(device))) throw new Error('a synchronisation failed with every answer let through');
    }
  }
}

export async function closeDevice(device: Device | undefined): Promise<void> {
  await device?.app.close();
  await device?.proxy.close();
}
