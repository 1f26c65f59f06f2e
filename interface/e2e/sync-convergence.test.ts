// Convergence through lost answers: two and three devices (Chromium pages with their own IndexedDB)
// signed in to one account of the real sync server (tarnwick-sync, SQLite in a temporary folder), each
// through a proxy that drops a seeded share of the push and pull answers after the server handled the
// request. Whatever the devices wrote and whichever answers were lost, once the answers come through
// again every device holds exactly what the server holds; a server that is down keeps the queue for
// the next synchronisation. TARNWICK_CONVERGENCE_SEED repeats a run.
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import {
  applyOperations,
  closeDevice,
  devicePayloads,
  seededRandom,
  serverPayloads,
  settle,
  signInDevice,
  syncDevice,
  openDevice,
  SyncServer,
  type Device,
  type Operation,
} from './support/index.ts';

interface QueueHooks {
  __tarnwickSyncTestHooks: { queuedChanges(): Promise<number> };
}

const seed = Number(process.env.TARNWICK_CONVERGENCE_SEED ?? 20261215);
const email = 'casey.converge@example.com';

describe('devices of one account converge through lost answers', { timeout: 240_000 }, () => {
  let server: SyncServer;
  let token: string;
  const devices: Device[] = [];

  beforeAll(async () => {
    server = await SyncServer.create();
    for (let index = 0; index < 3; index++) devices.push(await openDevice(seed + index));
    await server.start(devices.map((device) => device.app.server.url));
    token = await server.tokenFor(email);
    for (const device of devices) await signInDevice(device, server.url, email, token);
  });
  afterAll(async () => {
    for (const device of devices) await closeDevice(device);
    await server?.remove();
  });

  it('a put whose answer was lost does not keep its value over a newer one from another device', async () => {
    const [a, , c] = devices as [Device, Device, Device];
    const id = 'payload-lost-answer';
    await applyOperations(c, [{ kind: 'put', id, text: 'from C' }]);
    c.proxy.dropNextPushAnswers = 1;
    expect(await syncDevice(c)).toBe(false);
    expect(await syncDevice(a)).toBe(true);
    expect((await devicePayloads(a))[id]).toBe('from C');
    await applyOperations(a, [{ kind: 'update', id, text: 'from A' }]);
    expect(await syncDevice(a)).toBe(true);

    const logged: string[] = [];
    c.page.on('console', (message) => logged.push(message.text()));
    expect(await syncDevice(c)).toBe(true);
    expect((await devicePayloads(c))[id]).toBe('from A');
    expect((await serverPayloads(server.url, token))[id]).toBe('from A');
    expect(logged.some((line) => line.includes(`already had the change of contents_data/${id}`))).toBe(true);
  });

  it('keeps the queue through a server that is down and sends it at the next synchronisation', async () => {
    const [a, b] = devices as [Device, Device, Device];
    const id = 'payload-server-down';
    await applyOperations(a, [{ kind: 'put', id, text: 'kept while down' }]);
    a.proxy.refuseNextSyncRequests = 1;
    expect(await syncDevice(a)).toBe(false);
    expect(await a.page.evaluate(() => (window as unknown as QueueHooks).__tarnwickSyncTestHooks.queuedChanges())).toBe(1);
    expect(await syncDevice(a)).toBe(true);
    expect(await syncDevice(b)).toBe(true);
    expect((await devicePayloads(b))[id]).toBe('kept while down');
  });

  it('three devices writing the same records with a quarter of the answers lost end equal to the server', async () => {
    const random = seededRandom(seed);
    const ids = Array.from({ length: 12 }, (_, index) => `payload-${index}`);
    const pick = <T>(list: readonly T[]): T => list[Math.floor(random() * list.length)]!;
    for (const device of devices) device.proxy.dropRate = 0.25;
    let lost = 0;
    for (let step = 0; step < 60; step++) {
      const device = pick(devices);
      const operations: Operation[] = [];
      for (let count = 1 + Math.floor(random() * 3); count > 0; count--) {
        const kind = pick(['put', 'put', 'update', 'update', 'delete'] as const);
        const id = pick(ids);
        operations.push(kind === 'delete' ? { kind, id } : { kind, id, text: `${kind} ${step} ${devices.indexOf(device)}` });
      }
      const roll = random();
      if (roll < 0.3) {
        // Writes while the device synchronises: a pull then meets changes that are still queued.
        const [synced] = await Promise.all([syncDevice(device), applyOperations(device, operations)]);
        if (!synced) lost += 1;
      } else {
        await applyOperations(device, operations);
        if (roll < 0.8 && !(await syncDevice(device))) lost += 1;
      }
    }
    expect(lost).toBeGreaterThan(0);

    await settle(devices);
    const expected = await serverPayloads(server.url, token);
    expect(Object.keys(expected).length).toBeGreaterThan(0);
    for (const device of devices) expect(await devicePayloads(device)).toEqual(expected);
  });
});
