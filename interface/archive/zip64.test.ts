// Archives in each zip form the writer makes come back through import: the plain form, the zip64
// forms throughout, and more than 65,535 entries (which needs the zip64 end record). unzip and
// Python's zipfile, where present, accept what is written; a damaged zip64 end record is refused.
import { describe, expect, it } from 'vitest';
import type { TableName } from '../store';
import { useFreshDatabase } from '../store/testing/fresh-database';
import { ArchiveError } from './archive-error';
import { importArchive } from './import-archive';
import { readArchive } from './read-archive';
import type { RecordSource } from './record-sources';
import { archiveBytes, snapshot } from './testing/archive-helpers';
import type { ZipWriterOptions } from './zip-writer';
import { memorySource } from './zip-reader';

useFreshDatabase();

type StoredRecord = Record<string, unknown>;

/** One notebook with one note whose picture content holds `pictures` tiny pictures, each its own entry. */
function pictureSource(pictures: number): RecordSource {
  const tables: Record<TableName, StoredRecord[]> = {
    notebooks: [{ id: 'nb', name: 'Pictures', timestamp: 1, sibling_of: '', status: '' }],
    notes: [{ id: 'n', name: 'Many', timestamp: 1, notebook_id: 'nb', child_of: '', sibling_of: '', status: '' }],
    contents: [{ id: 'c', timestamp: 1, note_id: 'n', sibling_of: '', status: '', type: 'img', data: '' }],
    contents_data: [],
    images: Array.from({ length: pictures }, (_, index) => ({
      id: `i${index}`,
      timestamp: index,
      content_id: 'c',
      sibling_of: '',
      img_base64: new Uint8Array([0xff, 0xd8, 0xff, index & 0xff, (index >> 8) & 0xff]).buffer,
    })),
    audios: [],
  };
  return {
    scope: 'all',
    total: async () => 3 + pictures,
    async *batches(table) {
      for (let start = 0; start < tables[table].length; start += 5000) yield tables[table].slice(start, start + 5000);
    },
  };
}

const end64 = 0x06064b50;

function holdsSignature(bytes: Uint8Array, signature: number): boolean {
  const view = new DataView(bytes.buffer, bytes.byteOffset, bytes.byteLength);
  for (let at = bytes.length - 22; at >= Math.max(0, bytes.length - 200); at--) if (view.getUint32(at, true) === signature) return true;
  return false;
}

// Node's own modules, taken at run time: the interface's type check knows no Node types.
interface NodeParts {
  spawnSync(command: string, args: readonly string[], options: object): { error?: Error; status: number | null; stdout: string; stderr: string };
  mkdtempSync(prefix: string): string;
  writeFileSync(path: string, bytes: Uint8Array): void;
  rmSync(path: string, options: object): void;
  tmpdir(): string;
}
const node = (globalThis as unknown as { process: { getBuiltinModule(name: string): unknown } }).process;
const { spawnSync } = node.getBuiltinModule('node:child_process') as NodeParts;
const { mkdtempSync, rmSync, writeFileSync } = node.getBuiltinModule('node:fs') as NodeParts;
const { tmpdir } = node.getBuiltinModule('node:os') as NodeParts;

/** The complaints of the zip checkers present on this machine (unzip, Python's zipfile) about `bytes`. */
function checkersComplain(bytes: Uint8Array): string[] {
  const folder = mkdtempSync(`${tmpdir()}/zip64-`);
  try {
    const file = `${folder}/archive.tarnwick`;
    writeFileSync(file, bytes);
    const complaints: string[] = [];
    for (const [command, args] of [
      ['unzip', ['-tqq', file]],
      ['python3', ['-m', 'zipfile', '-t', file]],
    ] as const) {
      const run = spawnSync(command, args, { encoding: 'utf8', maxBuffer: 64 * 1024 * 1024 });
      if (run.error) continue; // not installed here
      if (run.status !== 0) complaints.push(`${command}: ${run.stdout.slice(-300)}${run.stderr.slice(-300)}`);
    }
    return complaints;
  } finally {
    rmSync(folder, { recursive: true, force: true });
  }
}

describe('zip forms', () => {
  it.each<[string, number, ZipWriterOptions, boolean]>([
    ['the plain form', 3, {}, false],
    ['the zip64 forms throughout', 3, { alwaysZip64: true }, true],
    ['more than 65,535 entries', 65_600, {}, true],
  ])('%s comes back through import', async (_, pictures, zip, zip64) => {
    const bytes = await archiveBytes(pictureSource(pictures), zip);
    expect(holdsSignature(bytes, end64)).toBe(zip64);
    expect(checkersComplain(bytes)).toEqual([]);

    const archive = await readArchive(memorySource(bytes));
    expect(archive.manifest.files).toBe(pictures);
    await importArchive(archive);
    const stored = await snapshot();
    expect(stored.images).toHaveLength(pictures);
    const last = stored.images.find((image) => image.timestamp === pictures - 1)!;
    expect([...new Uint8Array(last.img_base64 as ArrayBuffer)]).toEqual([0xff, 0xd8, 0xff, (pictures - 1) & 0xff, ((pictures - 1) >> 8) & 0xff]);
  }, 120_000);

  it('refuses an archive whose zip64 end record is damaged, and writes nothing', async () => {
    const bytes = await archiveBytes(pictureSource(2), { alwaysZip64: true });
    const locator = bytes.length - 22 - 20;
    const record = Number(new DataView(bytes.buffer, bytes.byteOffset).getBigUint64(locator + 8, true));
    const damages: ((view: DataView) => void)[] = [
      (view) => view.setUint32(record, 0, true), // no zip64 end record where the locator points
      (view) => view.setBigUint64(locator + 8, BigInt(bytes.length), true), // points past the end
      (view) => view.setBigUint64(record + 48, 2n ** 60n, true), // a directory offset out of range
    ];
    for (const damage of damages) {
      const copy = bytes.slice();
      damage(new DataView(copy.buffer));
      const error = await readArchive(memorySource(copy)).catch((caught: unknown) => caught);
      expect(error).toBeInstanceOf(ArchiveError);
      expect((error as ArchiveError).code).toBe('damaged');
    }
    expect((await snapshot()).images).toHaveLength(0);
  });
});
