#!/usr/bin/env node
// Convergence through lost answers, in Chromium against the real sync server (tarnwick-sync, SQLite)
// on loopback: three devices (browser profiles, real IndexedDB) of one account each make 2,000 writes
// to a shared set of payload records, in rounds of 50 followed by a synchronisation, each device
// through a proxy that loses 10 % of the push and pull answers after the server handled them; then
// the devices synchronise until two full rounds went through and every device holds what the server
// holds. The time from the first write to that point, against the floor: the same writes and rounds
// with no answer lost, in the same run. Medians of the runs; a fresh server and devices each time.
//
// usage: node bench/interface/run-convergence-bench.mjs --site DIR --server BIN [--operations N]
//        [--loss RATE] [--runs N] [--json FILE]
import { mkdtemp, rm } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { parseArgs } from 'node:util';
import { seededRandom, startFaultProxy } from './fault-proxy.mjs';
import { launch, median, serve, startSyncServer, writeReport } from './support.mjs';

const { values: options } = parseArgs({
  options: {
    site: { type: 'string' },
    server: { type: 'string', default: process.env.TARNWICK_SYNC_SERVER },
    operations: { type: 'string', default: '2000' },
    loss: { type: 'string', default: '0.1' },
    runs: { type: 'string', default: '3' },
    json: { type: 'string' },
  },
});
if (!options.site || !options.server) {
  console.error('usage: run-convergence-bench.mjs --site DIR --server BIN [--operations N] [--loss RATE] [--runs N] [--json FILE]');
  process.exit(2);
}
const operationsPerDevice = Number(options.operations);
const lossRate = Number(options.loss);
const deviceCount = 3;
const roundSize = 50;
const recordPool = 300;
const demoEmail = 'demo@tarnwick.app';

function startServer(folder, origin) {
  return startSyncServer(options.server, { folder, origin, demoEmail });
}

/** The writes of every device, the same for the lossy run and its floor. */
function planWrites(seed) {
  const random = seededRandom(seed);
  return Array.from({ length: deviceCount }, (_, device) =>
    Array.from({ length: operationsPerDevice }, (_, step) => {
      const id = `payload-${Math.floor(random() * recordPool)}`;
      const roll = random();
      if (roll < 0.15) return { kind: 'delete', id };
      return { kind: roll < 0.6 ? 'put' : 'update', id, text: `${device}:${step}` };
    }),
  );
}

async function openDevice(site, proxyUrl, token) {
  const profile = await mkdtemp(join(tmpdir(), 'tarnwick-converge-bench-'));
  const context = await launch(profile);
  await context.addInitScript((url) => {
    localStorage.setItem('tarnwickSyncServiceUrl', url);
    localStorage.setItem('doNotShowCloudLoginAgain', 'true');
  }, proxyUrl);
  const page = context.pages()[0] ?? (await context.newPage());
  await page.goto(site.url);
  await page.locator('#notebooks_list').waitFor({ timeout: 60_000 });
  await page.evaluate(
    ([email, token]) => window.__tarnwickSyncTestHooks.database().table('_syncMeta').put({ key: 'session', token, email }),
    [demoEmail, token],
  );
  await page.reload();
  await page.locator('#notebooks_list').waitFor({ timeout: 60_000 });
  return {
    page,
    async close() {
      await context.close();
      await rm(profile, { recursive: true, force: true });
    },
  };
}

const applyWrites = (page, writes) =>
  page.evaluate(async (writes) => {
    const rows = window.__tarnwickSyncTestHooks.database().table('contents_data');
    for (const write of writes) {
      if (write.kind === 'put') await rows.put({ id: write.id, content_id: 'c-bench', type: '', timestamp: Date.now(), data: write.text, my_id: 'bench' });
      else if (write.kind === 'update') await rows.update(write.id, { data: write.text });
      else await rows.delete(write.id);
    }
  }, writes);

const syncOnce = (page) => page.evaluate(() => window.__tarnwickSyncTestHooks.sync().then(() => true, () => false));

const payloadsOf = (page) =>
  page.evaluate(async () => {
    const records = await window.__tarnwickSyncTestHooks.database().table('contents_data').toArray();
    return JSON.stringify(records.map((record) => [record.id, record.data]).sort());
  });

async function serverPayloads(url, token) {
  const rows = new Map();
  let since = 0;
  for (;;) {
    const page = await (await fetch(`${url}/sync/pull?since=${since}&limit=1000`, { headers: { Authorization: `Bearer ${token}` } })).json();
    for (const row of page.records) if (row.table === 'contents_data') rows.set(row.id, row.record.data);
    for (const row of page.deleted) rows.delete(row.id);
    since = page.cursor;
    if (!page.more) break;
  }
  return JSON.stringify([...rows.entries()].sort());
}

/** One measurement: fresh server and devices, the planned writes, losing `rate` of the answers. */
async function measure(site, writes, rate, seed) {
  const folder = await mkdtemp(join(tmpdir(), 'tarnwick-converge-server-'));
  const server = await startServer(folder, site.url);
  const proxies = [];
  const devices = [];
  try {
    const answer = await fetch(`${server.url}/auth/token`, { method: 'POST', body: JSON.stringify({ grant_type: 'demo', email: demoEmail }) });
    const { access_token: token } = await answer.json();
    for (let index = 0; index < deviceCount; index++) {
      const proxy = await startFaultProxy(server.url, { seed: seed + index });
      proxies.push(proxy);
      devices.push(await openDevice(site, proxy.url, token));
    }
    for (const proxy of proxies) proxy.dropRate = rate;

    const started = performance.now();
    let syncs = 0;
    for (let start = 0; start < operationsPerDevice; start += roundSize) {
      for (const [index, device] of devices.entries()) {
        await applyWrites(device.page, writes[index].slice(start, start + roundSize));
        await syncOnce(device.page);
        syncs += 1;
      }
    }
    let cleanRounds = 0;
    for (let round = 0; ; round++) {
      if (round > 200) throw new Error('the devices did not converge within 200 rounds');
      let clean = true;
      for (const device of devices) {
        syncs += 1;
        if (!(await syncOnce(device.page))) clean = false;
      }
      cleanRounds = clean ? cleanRounds + 1 : 0;
      if (cleanRounds < 2) continue;
      const expected = await serverPayloads(server.url, token);
      const held = await Promise.all(devices.map((device) => payloadsOf(device.page)));
      if (held.every((payloads) => payloads === expected)) break;
    }
    const elapsed = performance.now() - started;
    return { ms: elapsed, syncs, lost: proxies.reduce((sum, proxy) => sum + proxy.dropped, 0) };
  } finally {
    for (const device of devices) await device.close();
    for (const proxy of proxies) await proxy.close();
    await server.stop();
    await rm(folder, { recursive: true, force: true });
  }
}

const site = await serve(options.site);
try {
  const lossy = [];
  const floor = [];
  for (let run = 0; run < Number(options.runs); run++) {
    const seed = 7919 * (run + 1);
    const writes = planWrites(seed);
    // The order alternates, so neither side always meets a cold browser or file cache.
    if (run % 2 === 0) {
      floor.push(await measure(site, writes, 0, seed));
      lossy.push(await measure(site, writes, lossRate, seed));
    } else {
      lossy.push(await measure(site, writes, lossRate, seed));
      floor.push(await measure(site, writes, 0, seed));
    }
    console.log(`run ${run + 1}: floor ${floor.at(-1).ms.toFixed(0)} ms (${floor.at(-1).syncs} syncs), ` +
      `${lossRate * 100} % lost ${lossy.at(-1).ms.toFixed(0)} ms (${lossy.at(-1).syncs} syncs, ${lossy.at(-1).lost} answers lost)`);
  }
  const lossyMs = median(lossy.map((entry) => entry.ms));
  const floorMs = median(floor.map((entry) => entry.ms));
  // Each run's pair shares the machine's load of its moment; the median of the pairs' ratios is the steadier figure.
  const pairedRatio = median(lossy.map((entry, index) => entry.ms / floor[index].ms));
  console.log(`${deviceCount} devices x ${operationsPerDevice} writes: converged in ${lossyMs.toFixed(0)} ms with ` +
    `${lossRate * 100} % of the answers lost, ${floorMs.toFixed(0)} ms with none: ratio ${(lossyMs / floorMs).toFixed(2)}, ` +
    `median of the runs' ratios ${pairedRatio.toFixed(2)} (${options.runs} runs)`);
  await writeReport(options.json, { devices: deviceCount, operationsPerDevice, lossRate, lossyMs, floorMs, ratio: lossyMs / floorMs, pairedRatio, lossy, floor });
} finally {
  await site.close();
}
