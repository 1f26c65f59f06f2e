// Synchronisation as people meet it: Chromium pages of the built interface against the real sync
// server (tarnwick-sync, SQLite, its development outbox in a temporary folder) on loopback. One
// person signs in on two devices (two browsers) with the code read from the outbox; what one device
// makes appears on the other, concurrent edits of different fields both survive, coming online
// synchronises twice; "maybe later" with the box ticked is remembered until "connect"; the demo address
// signs in without a code. The server binary comes from TARNWICK_SYNC_SERVER.
import type { Page } from 'playwright-core';
import { afterAll, beforeAll, describe, expect, it, vi } from 'vitest';
import { defaultHostCommands, demoEmail, loginStep, openApp, signInThroughDialog as signIn, SyncServer, type RunningApp } from './support/index.ts';

const hostCommands = { ...defaultHostCommands, get_wp_version: () => '1.0.2' };

/** Points the page at the server, past the first-start dialogs, and starts it again. */
async function restartAgainst(page: Page, serverUrl: string): Promise<void> {
  await page.evaluate((url) => {
    localStorage.setItem('languageSelected', 'true');
    localStorage.setItem('accepttedTerms', 'true');
    localStorage.setItem('tarnwickSyncServiceUrl', url);
  }, serverUrl);
  await page.reload();
}

/** The account address as the settings pane shows it, with its section opened. */
async function shownAccount(page: Page): Promise<string> {
  if ((await page.locator('#accountSection .section_title_row').getAttribute('aria-expanded')) !== 'true') {
    await page.locator('#accountSection .section_title_row').click();
  }
  return text(page, '#accountDetails');
}

async function text(page: Page, selector: string): Promise<string> {
  return page.locator(selector).evaluate((element) => (element as HTMLElement).innerText.replace(/\s+/g, ' ').trim());
}


interface PageHooks {
  __tarnwickSyncTestHooks: {
    database(): { table(name: string): { toArray(): Promise<unknown[]>; get(id: string): Promise<unknown>; put(v: unknown): Promise<unknown>; update(id: string, changes: unknown): Promise<number> } };
    queuedChanges(): Promise<number>;
  };
}

/** Takes the device offline and online again, as the network would, and waits for the two synchronisations. */
async function goOfflineAndOnline(app: RunningApp): Promise<void> {
  const pulls: number[] = [];
  const onRequest = (request: { url(): string }) => {
    if (request.url().includes('/sync/pull')) pulls.push(Date.now());
  };
  app.page.on('request', onRequest);
  await app.browser.context.setOffline(true);
  await app.browser.context.setOffline(false);
  await vi.waitFor(() => expect(pulls.length).toBeGreaterThanOrEqual(2), { timeout: 10_000, interval: 50 });
  await vi.waitFor(async () => expect(await app.page.evaluate(() => (window as unknown as PageHooks).__tarnwickSyncTestHooks.queuedChanges())).toBe(0));
  await app.page.waitForLoadState('networkidle');
  app.page.off('request', onRequest);
}

function stored<T>(page: Page, table: string, id: string): Promise<T | undefined> {
  return page.evaluate(
    async ([table, id]) => {
      const record = (await (window as unknown as PageHooks).__tarnwickSyncTestHooks.database().table(table).get(id)) as Record<string, unknown> | undefined;
      if (!record) return undefined;
      // Bytes cannot leave the page as they are: show them as a list of numbers.
      return JSON.parse(JSON.stringify(record, (_key, value) => (value instanceof ArrayBuffer ? { bytes: [...new Uint8Array(value)] } : value)));
    },
    [table, id] as const,
  ) as Promise<T | undefined>;
}

describe('synchronisation between two devices of one account', { timeout: 60_000 }, () => {
  let server: SyncServer;
  let first: RunningApp;
  let second: RunningApp;
  const email = 'alice.sync@example.com';

  beforeAll(async () => {
    server = await SyncServer.create();
    first = await openApp({ hostCommands });
    second = await openApp({ hostCommands });
    await server.start([first.server.url, second.server.url]);
  });
  afterAll(async () => {
    await first?.close();
    await second?.close();
    await server?.remove();
  });

  it('signs in with the code from the outbox, sending the address in lower case', async () => {
    const page = first.page;
    await restartAgainst(page, server.url);
    await loginStep(page, 'email').waitFor();
    expect(await text(page, '.cloud_login_dialog')).toContain('Backup your notes in the cloud and sync between multiple devices.');
    expect(await text(page, '#cloudLoginCancel')).toBe('maybe later');

    // No dot after the at sign: the dialog stays open with the text as typed, and nothing is sent.
    await page.locator('.cloud_login_input').fill('Alice.Sync@Example');
    await page.locator('#cloudLoginSubmit').click();
    await page.waitForTimeout(300);
    expect(await page.locator('.cloud_login_input').inputValue()).toBe('Alice.Sync@Example');
    expect(await server.mailCount('alice.sync@example')).toBe(0);

    await page.locator('.cloud_login_input').fill('Alice.Sync@Example.COM');
    await page.keyboard.press('Enter');
    await loginStep(page, 'otp').waitFor();
    expect(await text(page, '.cloud_login_alert[data-code="OTP_SENT"]')).toBe(`A one-time-password OTP has been sent to ${email}`);
    expect(await text(page, '.cloud_login_alert b')).toBe(email);
    expect(await page.locator('.cloud_login_input').getAttribute('placeholder')).toBe('paste OTP here');
    expect(await page.locator('#cloudLoginNotAskAgain').count()).toBe(0);
    expect(await text(page, '#cloudLoginCancel')).toBe('cancel');

    // A wrong code: the same step again, with the service's error in the warning colour.
    await page.locator('.cloud_login_input').fill('00000000');
    await page.keyboard.press('Enter');
    await page.locator('.cloud_login_alert.warning[data-code="OTP_INVALID"]').waitFor();
    expect(await text(page, '.cloud_login_alert.warning')).toMatch(/4 attempts left/);

    await page.locator('.cloud_login_input').fill((await server.latestCode(email))!);
    await page.locator('#cloudLoginSubmit').click();
    await page.locator('.cloud_login_success').waitFor();
    expect(await text(page, '.cloud_login_success')).toBe('Cloud Sync is active.');
    await page.locator('.cloud_login_success_overlay').click({ position: { x: 5, y: 5 } });
    expect(await text(page, '#settingsCard #cloudStatusInfo')).toBe('Cloud Sync is active.');
    expect(await shownAccount(page)).toBe(`Account Email: ${email}`);
    // The token is kept by the client, never in the key-value storage.
    expect(await page.evaluate(() => JSON.stringify({ ...localStorage }))).not.toMatch(/[0-9a-f]{64}/);

    await restartAgainst(second.page, server.url);
    await signIn(second.page, server, 'alice.sync@example.com');
  });

  it('brings a notebook, notes, rich text, a picture and a sketch made on one device to the other', async () => {
    const page = first.page;
    await page.locator('.add_notebook').click();
    await page.keyboard.type('Trip');
    await page.keyboard.press('Enter');
    await page.locator('#notebooks_list .notebook_name', { hasText: 'Trip' }).click();
    await page.locator('#treePane').waitFor();
    await page.locator('#addNoteButton').click();
    await page.locator('#dialogAddNote input').waitFor();
    await page.keyboard.type('Day 1');
    await page.keyboard.press('Enter');
    await page.locator('#treePane .note_name', { hasText: 'Day 1' }).waitFor();

    // The note items come from other parts of the program; their records are written through the
    // database the way those parts write them.
    const picture = [0xff, 0xd8, 0xff, 0xe0, 0, 16, 74, 70, 73, 70, 0, 1, 0xff, 0xd9];
    const sketch = { strokes: [{ color: '#1b1c1d', width: 3, points: [[1, 2], [3, 4.5], [10, 20]] }], width: 800, height: 400 };
    const ids = await page.evaluate(
      async ({ picture, sketch }) => {
        const db = (window as unknown as PageHooks).__tarnwickSyncTestHooks.database();
        const notes = (await db.table('notes').toArray()) as { id: string; name: string }[];
        const note = notes.find((candidate) => candidate.name === 'Day 1')!;
        const now = Date.now();
        const ids = { note: note.id, text: crypto.randomUUID(), img: crypto.randomUUID(), sketch: crypto.randomUUID(), image: crypto.randomUUID(), textData: crypto.randomUUID(), sketchData: crypto.randomUUID() };
        const content = (id: string, type: string, data: unknown, sibling: string) => ({ id, timestamp: now, note_id: note.id, sibling_of: sibling, status: '', type, data, selected: false, show_content: true, files: [] });
        await db.table('contents').put(content(ids.img, 'img', '', ''));
        await db.table('contents').put(content(ids.sketch, 'sketch', 'some sketch', ids.img));
        await db.table('contents_data').put({ id: ids.textData, content_id: ids.text, type: '', timestamp: now, data: '<p>Hello <strong>world</strong> &amp; more</p>', my_id: 'device-a' });
        await db.table('contents_data').put({ id: ids.sketchData, content_id: ids.sketch, type: '', timestamp: now, data: sketch, my_id: 'device-a' });
        await db.table('images').put({ id: ids.image, timestamp: now, img_base64: new Uint8Array(picture).buffer, content_id: ids.img, sibling_of: '', type: '' });
        return ids;
      },
      { picture, sketch },
    );

    await goOfflineAndOnline(first);
    await goOfflineAndOnline(second);

    await second.page.locator('#notebooks_list .notebook_name', { hasText: 'Trip' }).click();
    await second.page.locator('#treePane .note_name', { hasText: 'Day 1' }).waitFor();
    expect(await stored(second.page, 'contents_data', ids.textData)).toMatchObject({ data: '<p>Hello <strong>world</strong> &amp; more</p>' });
    expect(await stored(second.page, 'contents_data', ids.sketchData)).toMatchObject({ data: sketch });
    expect(await stored(second.page, 'images', ids.image)).toMatchObject({ img_base64: { bytes: picture }, content_id: ids.img });
    expect(await stored(second.page, 'contents', ids.sketch)).toMatchObject({ type: 'sketch', sibling_of: ids.img });
  });

  it('keeps both of two concurrent edits of different fields', async () => {
    const noteId = await first.page.evaluate(async () => {
      const notes = (await (window as unknown as PageHooks).__tarnwickSyncTestHooks.database().table('notes').toArray()) as { id: string; name: string }[];
      return notes.find((note) => note.name === 'Day 1')!.id;
    });
    await first.page.evaluate((id) => (window as unknown as PageHooks).__tarnwickSyncTestHooks.database().table('notes').update(id, { name: 'Day one' }), noteId);
    await second.page.evaluate((id) => (window as unknown as PageHooks).__tarnwickSyncTestHooks.database().table('notes').update(id, { 'settings.color': 'red' }), noteId);
    await goOfflineAndOnline(first);
    await goOfflineAndOnline(second);
    await goOfflineAndOnline(first);
    for (const page of [first.page, second.page]) {
      expect(await stored(page, 'notes', noteId)).toMatchObject({ name: 'Day one', settings: { color: 'red', bold: false } });
    }
    await second.page.locator('#treePane .note_name', { hasText: 'Day one' }).waitFor();
    for (const page of [first.page, second.page]) {
      await page.locator('#homeButton').click();
      await page.locator('#settingsCard').waitFor();
    }
  });

  it('synchronises twice, 500 ms apart, when the device comes online, and shows the offline state meanwhile', async () => {
    const page = first.page;
    const pulls: number[] = [];
    page.on('request', (request) => {
      if (request.url().includes('/sync/pull')) pulls.push(Date.now());
    });
    await first.browser.context.setOffline(true);
    await vi.waitFor(async () => expect(await text(page, '#settingsCard #cloudStatusInfo')).toBe('You are working offline.'));
    expect(pulls).toHaveLength(0);
    await first.browser.context.setOffline(false);
    await vi.waitFor(() => expect(pulls.length).toBe(2), { timeout: 5000, interval: 20 });
    expect(pulls[1]! - pulls[0]!).toBeGreaterThanOrEqual(480);
    await vi.waitFor(async () => expect(await text(page, '#settingsCard #cloudStatusInfo')).toBe('Cloud Sync is active.'));
  });

  it('merges, and loses nothing, when the account is behind the device (a server restored from a backup)', async () => {
    const page = second.page;
    const notebookId = await page.evaluate(async (email) => {
      const db = (window as unknown as PageHooks).__tarnwickSyncTestHooks.database();
      // The device has seen more of the account than the service now holds.
      await db.table('_syncMeta').put({ key: 'cursor', user: email, cursor: 1_000_000 });
      const id = crypto.randomUUID();
      await db.table('notebooks').put({ id, name: 'Made while behind', timestamp: Date.now(), version: 1, selected_note: null, selected_register: 1, sibling_of: '', status: '' });
      return id;
    }, email);
    const before = await page.evaluate(async () => {
      const db = (window as unknown as PageHooks).__tarnwickSyncTestHooks.database();
      const counts: Record<string, number> = {};
      for (const table of ['notebooks', 'notes', 'contents', 'contents_data', 'images']) counts[table] = (await db.table(table).toArray()).length;
      return counts;
    });
    await goOfflineAndOnline(second);
    await goOfflineAndOnline(first);
    for (const device of [first.page, second.page]) {
      const after = await device.evaluate(async () => {
        const db = (window as unknown as PageHooks).__tarnwickSyncTestHooks.database();
        const counts: Record<string, number> = {};
        for (const table of ['notebooks', 'notes', 'contents', 'contents_data', 'images']) counts[table] = (await db.table(table).toArray()).length;
        return counts;
      });
      expect(after).toEqual(before);
      expect(await stored(device, 'notebooks', notebookId)).toMatchObject({ name: 'Made while behind' });
    }
    await first.page.locator('#notebooks_list .notebook_name', { hasText: 'Made while behind' }).waitFor();
  });

  it('refuses a record of the wrong type from another device and keeps the local copy', async () => {
    const noteId = await second.page.evaluate(async () => {
      const notes = (await (window as unknown as PageHooks).__tarnwickSyncTestHooks.database().table('notes').toArray()) as { id: string; name: string }[];
      return notes.find((note) => note.name === 'Day one')!.id;
    });
    // Another device (a plain HTTP client signed in to the same account) writes a name that is no text.
    await fetch(`${server.url}/auth/code`, { method: 'POST', body: JSON.stringify({ email }) });
    const code = await server.latestCode(email);
    const token = (await (await fetch(`${server.url}/auth/token`, { method: 'POST', body: JSON.stringify({ grant_type: 'otp', email, otp: code }) })).json()) as { access_token: string };
    const pushed = await fetch(`${server.url}/sync/push`, {
      method: 'POST',
      headers: { Authorization: `Bearer ${token.access_token}` },
      body: JSON.stringify({ device_id: 'rogue', changes: [{ change_id: crypto.randomUUID(), op: 'update', table: 'notes', id: noteId, base_revision: 0, at: Date.now(), fields: { name: { not: 'a text' } } }] }),
    });
    expect(pushed.status).toBe(200);
    const errors: string[] = [];
    second.page.on('console', (message) => {
      if (message.type() === 'error') errors.push(message.text());
    });
    await goOfflineAndOnline(second);
    expect(errors.some((line) => line.includes(`notes/${noteId}: field "name" is object, expected text`))).toBe(true);
    expect(await stored(second.page, 'notes', noteId)).toMatchObject({ name: 'Day one' });
    expect(await text(second.page, '#settingsCard #cloudStatusInfo')).toBe('Cloud Sync is active.');
  });
});

describe('the choice not to sign in, and the demo account', { timeout: 60_000 }, () => {
  let server: SyncServer;
  let app: RunningApp;

  beforeAll(async () => {
    server = await SyncServer.create();
    app = await openApp({ hostCommands });
    await server.start([app.server.url]);
  });
  afterAll(async () => {
    await app?.close();
    await server?.remove();
  });

  it('"maybe later" with the box ticked keeps the dialog away until "connect" brings it back', async () => {
    const page = app.page;
    await restartAgainst(page, server.url);
    await loginStep(page, 'email').waitFor();
    await page.locator('#cloudLoginNotAskAgain').click();
    await page.locator('#cloudLoginCancel').click();
    await page.locator('#notebooks_list').waitFor();
    expect(await page.evaluate(() => localStorage.getItem('doNotShowCloudLoginAgain'))).toBe('true');
    expect(await text(page, '#settingsCard #cloudStatusInfo')).toBe('This device is not connected to a Cloud Account. connect');
    expect(await page.locator('#accountSection').count()).toBe(0);

    await page.reload();
    await page.locator('#notebooks_list').waitFor();
    await page.waitForTimeout(300);
    expect(await page.locator('.cloud_login_dialog').count()).toBe(0);

    await page.locator('#cloudConnectButton').click();
    await loginStep(page, 'email').waitFor();
    expect(await page.evaluate(() => localStorage.getItem('doNotShowCloudLoginAgain'))).toBeNull();
  });

  it('signs in the demo address without a code', async () => {
    const page = app.page;
    await loginStep(page, 'email').waitFor();
    await page.locator('.cloud_login_input').fill(demoEmail);
    await page.keyboard.press('Enter');
    await page.locator('#notebooks_list').waitFor();
    await vi.waitFor(async () => expect(await text(page, '#settingsCard #cloudStatusInfo')).toBe('Cloud Sync is active.'));
    expect(await shownAccount(page)).toBe(`Account Email: ${demoEmail}`);
    expect(await server.mailCount(demoEmail)).toBe(0);
    expect(await page.locator('.cloud_login_success').count()).toBe(0);

    // The demo account stays signed in at the next start.
    await page.reload();
    await page.locator('#notebooks_list').waitFor();
    expect(await shownAccount(page)).toBe(`Account Email: ${demoEmail}`);
  });
});
