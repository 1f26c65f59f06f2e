// The page side of the archive benchmark, bundled by run-archive-bench.mjs and run in Chromium on a
// loopback page. A database of notes with text payloads and pictures is exported to memory by the
// program's export (in its worker, the page handing each part on as it does to the host)
// and imported back by its import (in its worker); the floors are a raw read of the same six tables
// and a raw bulk write of the same records, both with plain IndexedDB in one transaction on the page.
// A requestAnimationFrame loop records the longest gap between frames during each.
import { exportArchive, importArchiveFrom, useArchiveWorker } from '../../interface/archive/archive-worker-client.ts';
import { memorySource } from '../../interface/archive/zip-reader.ts';
import { databaseName, getDatabase, openDatabase } from '../../interface/store/index.ts';
import { measured as framesMeasured } from './frame-gaps.ts';

/**
 * `framesMeasured` and, besides the frame gaps (which on a busy machine also hold the time the page
 * waits for a core), the longest task the page itself ran meanwhile (the engine's long tasks, over 50 ms).
 */
async function measured(work: () => Promise<unknown>): Promise<{ ms: number; gap: number; task: number }> {
  let task = 0;
  const start = performance.now();
  // A task that began before the work (the benchmark's own preparation) is not the work's.
  const take = (entries: PerformanceEntryList) =>
    entries.forEach((entry) => (task = entry.startTime >= start ? Math.max(task, entry.duration) : task));
  const observer = new PerformanceObserver((list) => take(list.getEntries()));
  observer.observe({ type: 'longtask' });
  const result = await framesMeasured(work);
  take(observer.takeRecords());
  observer.disconnect();
  return { ...result, task };
}

export interface BenchOptions {
  notes: number;
  pictures: number;
  pictureBytes: number;
  runs: number;
  seed: number;
}

export interface Sample {
  exportMs: number;
  rawReadMs: number;
  importMs: number;
  rawWriteMs: number;
  exportFrameGapMs: number;
  importFrameGapMs: number;
  rawReadFrameGapMs: number;
  rawWriteFrameGapMs: number;
  exportLongestTaskMs: number;
  importLongestTaskMs: number;
  rawReadLongestTaskMs: number;
  rawWriteLongestTaskMs: number;
}

const tables = ['notebooks', 'notes', 'contents', 'contents_data', 'images', 'audios'] as const;
type Row = Record<string, unknown> & { id: string };

function seeded(seed: number): () => number {
  let state = seed >>> 0;
  return () => {
    state = (state + 0x6d2b79f5) >>> 0;
    let t = Math.imul(state ^ (state >>> 15), state | 1);
    t ^= t + Math.imul(t ^ (t >>> 7), t | 61);
    return ((t ^ (t >>> 14)) >>> 0) / 4294967296;
  };
}

function makeDatabase(options: BenchOptions): Record<(typeof tables)[number], Row[]> {
  const random = seeded(options.seed);
  const out: Record<string, Row[]> = Object.fromEntries(tables.map((table) => [table, []]));
  const settings = { bold: false, strike: false, color: 'none', font_color: 'none' };
  const notebooks = 10;
  let previousNotebook = '';
  for (let n = 0; n < notebooks; n++) {
    const id = crypto.randomUUID();
    out.notebooks!.push({ id, name: `Notebook ${n}`, timestamp: n, version: 1, selected_note: null, selected_register: 1, sibling_of: previousNotebook, status: '' });
    previousNotebook = id;
  }
  const lastNoteOf = new Map<string, string>();
  for (let k = 0; k < options.notes; k++) {
    const notebook = out.notebooks![k % notebooks]!.id;
    const id = crypto.randomUUID();
    out.notes!.push({ id, name: `note ${k}`, timestamp: k, notebook_id: notebook, child_of: '', sibling_of: lastNoteOf.get(notebook) ?? '', status: k % 20 === 0 ? 'deleted' : '', selected: true, show_children: false, settings });
    lastNoteOf.set(notebook, id);
    const content = crypto.randomUUID();
    const withPicture = k < options.pictures;
    out.contents!.push({ id: content, timestamp: k, note_id: id, sibling_of: '', status: '', type: withPicture ? 'img' : 'text', data: '', selected: false, show_content: true, files: [] });
    const words = Array.from({ length: 60 }, () => Math.floor(random() * 1e6).toString(36)).join(' ');
    out.contents_data!.push({ id: crypto.randomUUID(), content_id: content, type: '', timestamp: k, data: withPicture ? '' : `<p>${words}</p>`, my_id: 'bench' });
    if (withPicture) {
      const bytes = new Uint8Array(options.pictureBytes);
      for (let i = 0; i < bytes.length; i += 4) new DataView(bytes.buffer).setUint32(i, (random() * 4294967296) >>> 0);
      bytes.set([0xff, 0xd8, 0xff, 0xe0]);
      out.images!.push({ id: crypto.randomUUID(), timestamp: k, img_base64: bytes.buffer, content_id: content, sibling_of: '', type: '' });
    }
  }
  return out as Record<(typeof tables)[number], Row[]>;
}

function rawConnection(): Promise<IDBDatabase> {
  return new Promise((resolve, reject) => {
    const request = indexedDB.open(databaseName);
    request.onsuccess = () => resolve(request.result);
    request.onerror = () => reject(request.error);
  });
}

function rawRead(db: IDBDatabase): Promise<number> {
  return new Promise((resolve, reject) => {
    const tx = db.transaction([...tables]);
    let count = 0;
    for (const table of tables) {
      const read = tx.objectStore(table).getAll();
      read.onsuccess = () => (count += read.result.length);
    }
    tx.oncomplete = () => resolve(count);
    tx.onerror = () => reject(tx.error);
  });
}

function rawWrite(db: IDBDatabase, records: Record<string, Row[]>): Promise<void> {
  return new Promise((resolve, reject) => {
    const tx = db.transaction([...tables], 'readwrite');
    for (const [table, list] of Object.entries(records)) {
      const store = tx.objectStore(table);
      for (const record of list) store.add(record);
    }
    tx.oncomplete = () => resolve();
    tx.onerror = () => reject(tx.error);
  });
}

async function deleteExcept(keep: Record<string, Row[]>): Promise<void> {
  const db = getDatabase();
  for (const table of tables) {
    const kept = new Set(keep[table]!.map((record) => record.id));
    const gone = ((await db.table(table).toCollection().primaryKeys()) as string[]).filter((id) => !kept.has(id));
    await db.table(table).bulkDelete(gone);
  }
}

/** Seeds the database and measures `runs` rounds; gives the samples and the archive's size. */
export async function run(options: BenchOptions, workerScript: string): Promise<{ samples: Sample[]; archiveBytes: number; records: number }> {
  const workerUrl = URL.createObjectURL(new Blob([workerScript], { type: 'text/javascript' }));
  useArchiveWorker(() => new Worker(workerUrl));
  await openDatabase();
  const seededRecords = makeDatabase(options);
  const db = getDatabase();
  for (const table of tables) {
    const list = seededRecords[table];
    for (let start = 0; start < list.length; start += 500) await db.table(table).bulkAdd(list.slice(start, start + 500));
  }
  const records = tables.reduce((sum, table) => sum + seededRecords[table].length, 0);
  const samples: Sample[] = [];
  let archiveBytes = 0;
  for (let round = 0; round < options.runs; round++) {
    const raw = await rawConnection();
    const read = await measured(() => rawRead(raw));
    const parts: Uint8Array[] = [];
    // As the host's save target: the worker's parts handed on by the page as they are (the host
    // takes them as request bodies; bench/file_transfer_bench.cpp measures its side).
    const sink = { takesBytes: true, write: async (bytes: Uint8Array) => void parts.push(bytes) };
    const exported = await measured(() => exportArchive({ scope: 'all' }, sink, { appVersion: 'bench' }));
    const bytes = new Uint8Array(parts.reduce((sum, part) => sum + part.length, 0));
    let at = 0;
    for (const part of parts) (bytes.set(part, at), (at += part.length));
    archiveBytes = bytes.length;

    const imported = await measured(() => importArchiveFrom(memorySource(bytes)));
    await deleteExcept(seededRecords);
    // The floor writes the same records under new ids, as the import does.
    const copies: Record<string, Row[]> = {};
    for (const table of tables) copies[table] = seededRecords[table].map((record) => ({ ...record, id: crypto.randomUUID() }));
    const written = await measured(() => rawWrite(raw, copies));
    raw.close();
    await deleteExcept(seededRecords);
    samples.push({
      exportMs: exported.ms,
      rawReadMs: read.ms,
      importMs: imported.ms,
      rawWriteMs: written.ms,
      exportFrameGapMs: exported.gap,
      importFrameGapMs: imported.gap,
      rawReadFrameGapMs: read.gap,
      rawWriteFrameGapMs: written.gap,
      exportLongestTaskMs: exported.task,
      importLongestTaskMs: imported.task,
      rawReadLongestTaskMs: read.task,
      rawWriteLongestTaskMs: written.task,
    });
  }
  return { samples, archiveBytes, records };
}
