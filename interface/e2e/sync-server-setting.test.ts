// The sync server address as a person sets it, against the real sync server (tarnwick-sync, SQLite,
// outbox in a temporary folder) on loopback: an address typed in the settings pane leads to the
// sign-in with the code from the outbox, and a notebook reaches a second device (browser); changes the
// server refuses for good are set aside and told once while the others sync; another address signs
// the device out, keeps its notebooks and brings all of them to the new server; the host's address is
// the default. The server runs with a small body limit (1 MiB), so a large change is refused for its size.
import type { Page } from 'playwright-core';
import { afterAll, beforeAll, describe, expect, it, vi } from 'vitest';
import { defaultHostCommands, openApp, pullEverything, signInThroughDialog, SyncServer, type RunningApp, passFirstStart } from './support/index.ts';

const hostCommands = { ...defaultHostCommands, get_wp_version: () => '1.0.2' };
const email = 'robin.settings@example.com';

interface Hooks {
  __tarnwickSyncTestHooks: {
    database(): { table(name: string): { put(value: unknown): Promise<unknown>; toArray(): Promise<Record<string, unknown>[]>; get(key: string): Promise<unknown> } };
    queuedChanges(): Promise<number>;
    setAsideChanges(): Promise<{ code: string; change: { id: string } }[]>;
    sync(): Promise<void>;
  };
}

async function text(page: Page, selector: string): Promise<string> {
  return page.locator(selector).evaluate((element) => (element as HTMLElement).innerText.replace(/\s+/g, ' ').trim());
}

/** Past the first-start dialogs, without any sync server address, at the dashboard. */
async function startWithoutAddress(page: Page): Promise<void> {
  await passFirstStart(page);
}


/** Types `address` into the settings pane's address field and presses `button`. */
async function enterAddress(page: Page, address: string, button: string): Promise<void> {
  await page.locator('#syncServerAddress').fill(address);
  await page.locator(button).click();
}

const sync = (page: Page) => page.evaluate(() => (window as unknown as Hooks).__tarnwickSyncTestHooks.sync());

async function addNotebook(page: Page, name: string): Promise<void> {
  await page.locator('.add_notebook').click();
  await page.keyboard.type(name);
  await page.keyboard.press('Enter');
  await page.locator('#notebooks_list .notebook_name', { hasText: name }).waitFor();
}

describe('the sync server address in the settings pane', { timeout: 90_000 }, () => {
  let server: SyncServer;
  let other: SyncServer;
  let first: RunningApp;
  let second: RunningApp;

  beforeAll(async () => {
    [server, other] = await Promise.all([SyncServer.create(), SyncServer.create()]);
    first = await openApp({ hostCommands });
    second = await openApp({ hostCommands });
    const origins = [first.server.url, second.server.url];
    await Promise.all([server.start(origins, ['--max_body_bytes=1048576']), other.start(origins)]);
  });
  afterAll(async () => {
    await first?.close();
    await second?.close();
    await server?.remove();
    await other?.remove();
  });

  it('connects with a typed address, signs in with the code and brings a notebook to a second device', async () => {
    const page = first.page;
    await startWithoutAddress(page);
    expect(await text(page, '#settingsCard #cloudStatusInfo')).toBe('This device is not connected to a Cloud Account. connect');
    expect(await page.locator('#syncServerAddress').inputValue()).toBe('');
    expect(await page.locator('#syncServerAddress').getAttribute('placeholder')).toBe('https://sync.example.com');

    // Plain HTTP to another machine is refused with a reason, and nothing is stored.
    await enterAddress(page, 'http://192.168.1.5:8787', '#cloudConnectButton');
    expect(await text(page, '#syncServerAddressRefused')).toBe('Enter an address that starts with https:// (http:// only for this computer).');
    expect(await page.evaluate(() => localStorage.getItem('tarnwickSyncServiceUrl'))).toBeNull();

    await enterAddress(page, `${server.url}/`, '#cloudConnectButton');
    await signInThroughDialog(page, server, email);
    expect(await page.evaluate(() => localStorage.getItem('tarnwickSyncServiceUrl'))).toBe(server.url);
    expect(await text(page, '#settingsCard #cloudStatusInfo')).toBe('Cloud Sync is active.');
    expect(await page.locator('#syncServerAddress').inputValue()).toBe(server.url);

    await startWithoutAddress(second.page);
    await enterAddress(second.page, server.url, '#cloudConnectButton');
    await signInThroughDialog(second.page, server, email);

    await addNotebook(page, 'Shared trip');
    await sync(page);
    await sync(second.page);
    await second.page.locator('#notebooks_list .notebook_name', { hasText: 'Shared trip' }).waitFor();
  });

  it('sets aside the changes the server refuses for good, tells it once, and syncs the others', async () => {
    const page = first.page;
    const ids = await page.evaluate(async () => {
      const table = (window as unknown as Hooks).__tarnwickSyncTestHooks.database().table('contents_data');
      const payload = (id: string, data: unknown) => ({ id, content_id: 'c-set-aside', type: '', timestamp: Date.now(), data, my_id: 'device-a' });
      const ids = { good: crypto.randomUUID(), dotted: crypto.randomUUID(), large: crypto.randomUUID(), after: crypto.randomUUID() };
      await table.put(payload(ids.good, '<p>kept</p>'));
      // A field name with a dot is malformed for the server; 2 MiB is more than its body limit.
      await table.put({ ...payload(ids.dotted, 'x'), 'bad.name': 1 });
      await table.put(payload(ids.large, 'x'.repeat(2 * 1024 * 1024)));
      await table.put(payload(ids.after, '<p>after</p>'));
      return ids;
    });
    await sync(page);
    await vi.waitFor(async () => expect(await text(page, '#dialogInfoText')).toBe(
      'The sync server refused 2 change(s) for good. They stay on this device, and everything else keeps syncing.',
    ));
    expect(await text(page, '#dialogInfoTitle')).toBe('Some changes could not be synced');
    const setAside = await page.evaluate(() => (window as unknown as Hooks).__tarnwickSyncTestHooks.setAsideChanges());
    expect(setAside).toHaveLength(2);
    expect(setAside.find((entry) => entry.change.id === ids.large)?.code).toBe('PAYLOAD_TOO_LARGE');
    expect(setAside.find((entry) => entry.change.id === ids.dotted)?.code).toMatch(/^[A-Z_]+$/);
    expect(await page.evaluate(() => (window as unknown as Hooks).__tarnwickSyncTestHooks.queuedChanges())).toBe(0);
    // The records stay on the device.
    expect(await page.evaluate((id) => (window as unknown as Hooks).__tarnwickSyncTestHooks.database().table('contents_data').get(id), ids.large)).toBeTruthy();

    await sync(second.page);
    const arrived = await second.page.evaluate(async () =>
      ((await (window as unknown as Hooks).__tarnwickSyncTestHooks.database().table('contents_data').toArray()) as { id: string }[]).map((record) => record.id),
    );
    expect(arrived).toEqual(expect.arrayContaining([ids.good, ids.after]));
    expect(arrived).not.toContain(ids.dotted);
    expect(arrived).not.toContain(ids.large);

    // Told once: closing the notice and syncing again shows nothing.
    await page.locator('.dialog_overlay').click({ position: { x: 5, y: 5 } });
    await addNotebook(page, 'After the notice');
    await sync(page);
    expect(await page.locator('#dialogInfoText').count()).toBe(0);
  });

  it('another address signs the device out, keeps its notebooks and brings them to the new server', async () => {
    const page = second.page;
    await sync(page);
    await page.locator('#notebooks_list .notebook_name', { hasText: 'After the notice' }).waitFor();
    expect(await page.locator('#syncServerChangeButton').count()).toBe(0);
    await page.locator('#syncServerAddress').fill(other.url);
    expect(await text(page, '#syncServerSettings .service_change_note')).toBe(
      'Changing the server signs this device out. Your notes stay on this device.',
    );
    await page.locator('#syncServerChangeButton').click();
    await signInThroughDialog(page, other, email);
    await sync(page);
    await page.locator('#notebooks_list .notebook_name', { hasText: 'Shared trip' }).waitFor();
    expect(await page.evaluate(() => localStorage.getItem('tarnwickSyncServiceUrl'))).toBe(other.url);

    const rows = await pullEverything(other.url, await other.tokenFor(email));
    const names = [...rows.values()].filter((row) => row.table === 'notebooks').map((row) => row.record?.name);
    expect(names).toEqual(expect.arrayContaining(['Shared trip', 'After the notice']));
  });

  it('starts with the address the host was started with: the sign-in at once, the address as the default', async () => {
    const hosted = await openApp({
      hostCommands: { ...hostCommands, host_info: () => ({ data_directory: '/tmp/hosted', sync_service_url: server.url }) },
    });
    try {
      // Nothing reaches the server here (the sign-in is declined at its first step), so its origins stay.
      const page = hosted.page;
      await page.evaluate(() => {
        localStorage.setItem('languageSelected', 'true');
        localStorage.setItem('accepttedTerms', 'true');
      });
      await page.reload();
      await page.locator('.cloud_login_dialog[data-step="email"]').waitFor();
      await page.locator('#cloudLoginCancel').click();
      await page.locator('#notebooks_list').waitFor();
      expect(await page.locator('#syncServerAddress').inputValue()).toBe(server.url);
      expect(await page.evaluate(() => localStorage.getItem('tarnwickSyncServiceUrl'))).toBeNull();
    } finally {
      await hosted.close();
    }
  });
});
