// Storage large enough for a notebook of pictures: the app origin stores more than the engine's
// default per-origin quota (1 GiB) in IndexedDB, and it is all there after a restart.
import { describe, expect, inject, it } from 'vitest';
import { rmSync } from 'node:fs';
import { makeTempDir, requiredEnv, startHost } from './support/run-host.ts';
import { pageScript } from './support/page-script.ts';

const display = inject('display');
const sessionBus = inject('sessionBus');
const harness = requiredEnv('TARNWICK_TEST_HOST');

const chunkBytes = 64 * 1024 * 1024;
const chunks = 20; // 1.25 GiB

// A database of its own beside the program's: the quota is the origin's, whatever holds the bytes.
const script = pageScript(`
  const open = () => new Promise((resolve, reject) => {
    const request = indexedDB.open('quota-check', 1);
    request.onupgradeneeded = () => request.result.createObjectStore('chunks');
    request.onsuccess = () => resolve(request.result);
    request.onerror = () => reject(request.error);
  });
  const done = (tx) => new Promise((resolve, reject) => {
    tx.oncomplete = resolve;
    tx.onerror = () => reject(tx.error);
    tx.onabort = () => reject(tx.error);
  });
  const db = await open();
  const count = await new Promise((resolve) => {
    const request = db.transaction('chunks').objectStore('chunks').count();
    request.onsuccess = () => resolve(request.result);
  });
  if (count === 0) {
    for (let i = 0; i < ${chunks}; i++) {
      const bytes = new Uint8Array(${chunkBytes});
      bytes.fill(i + 1);
      const tx = db.transaction('chunks', 'readwrite');
      tx.objectStore('chunks').put(bytes, i);
      try {
        await done(tx);
      } catch (error) {
        report({ step: 'written', error: String(error && error.name) + ': ' + String(error && error.message), at: i });
        return;
      }
    }
    report({ step: 'written' });
    return;
  }
  const last = await new Promise((resolve) => {
    const request = db.transaction('chunks').objectStore('chunks').get(${chunks - 1});
    request.onsuccess = () => resolve(request.result);
  });
  report({ step: 'read', count, lastBytes: last.byteLength, lastFill: last[last.byteLength - 1] });
`);

describe('storage of the app origin', () => {
  it('holds more than the engine default quota across a restart', async () => {
    const dataDir = makeTempDir('quota');
    const first = startHost({ binary: harness, display, sessionBus, dataDir, script });
    try {
      const written = await first.waitForReport((r) => r.step === 'written', 240_000);
      expect(written.error).toBeUndefined();
      process.kill(first.pid, 'SIGTERM');
      expect((await first.exited).code).toBe(0);
    } finally {
      first.kill();
      await first.exited;
    }
    const second = startHost({ binary: harness, display, sessionBus, dataDir, script });
    try {
      const read = await second.waitForReport((r) => r.step === 'read', 120_000);
      expect(read).toMatchObject({ count: chunks, lastBytes: chunkBytes, lastFill: chunks });
    } finally {
      second.kill();
      await second.exited;
      // The engine's helper processes may still be writing their shader cache as the host ends.
      rmSync(dataDir, { recursive: true, force: true, maxRetries: 20, retryDelay: 100 });
    }
  }, 420_000);
});
