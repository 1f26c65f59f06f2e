// Archives that must be refused: each gives an ArchiveError with the code its message is chosen by,
// and the store is left exactly as it was.
import { strToU8, unzipSync, zipSync, type Zippable } from 'fflate';
import { beforeEach, describe, expect, it } from 'vitest';
import { useFreshDatabase } from '../store/testing/fresh-database';
import { ArchiveError, type ArchiveErrorCode } from './archive-error';
import { archiveFailureKey } from './archive-messages';
import { importArchive } from './import-archive';
import { readArchive } from './read-archive';
import { wholeDatabase } from './record-sources';
import { archiveBytes, snapshot } from './testing/archive-helpers';
import { seedRandomDatabase } from './testing/random-database';
import { memorySource } from './zip-reader';
import en from '../i18n/messages/en';

useFreshDatabase();

let good: Uint8Array;

beforeEach(async () => {
  await seedRandomDatabase({ seed: 3, notebooks: 2, notesPerNotebook: 12 });
  good = await archiveBytes(wholeDatabase());
});

/** The archive's entries changed by `change` and zipped again (with correct checksums). */
function altered(change: (entries: Record<string, Uint8Array>) => void): Uint8Array {
  const entries = unzipSync(good);
  change(entries);
  return zipSync(entries as Zippable);
}

function editLines(entries: Record<string, Uint8Array>, entry: string, edit: (record: Record<string, unknown>, index: number) => void): void {
  const lines = new TextDecoder().decode(entries[entry]).trimEnd().split('\n').map((line) => JSON.parse(line) as Record<string, unknown>);
  lines.forEach(edit);
  entries[entry] = strToU8(lines.map((line) => JSON.stringify(line)).join('\n') + '\n');
}

function editManifest(entries: Record<string, Uint8Array>, edit: (manifest: Record<string, unknown>) => void): void {
  const manifest = JSON.parse(new TextDecoder().decode(entries['manifest.json'])) as Record<string, unknown>;
  edit(manifest);
  entries['manifest.json'] = strToU8(JSON.stringify(manifest));
}

const firstPicture = (entries: Record<string, Uint8Array>) => Object.keys(entries).find((name) => name.startsWith('pictures/') && name.endsWith('.jpg'))!;

const cases: { name: string; bytes: () => Uint8Array; code: ArchiveErrorCode; detail: RegExp }[] = [
  { name: 'cut short', bytes: () => good.slice(0, Math.floor(good.length / 2)), code: 'damaged', detail: /end of the archive/ },
  { name: 'cut short by the last byte', bytes: () => good.slice(0, good.length - 1), code: 'damaged', detail: /end of the archive|directory/ },
  {
    name: 'a byte of a picture changed',
    bytes: () => {
      const copy = good.slice();
      copy[200] = copy[200]! ^ 0xff;
      return copy;
    },
    code: 'damaged',
    detail: /checksum|decompressed|header/,
  },
  { name: 'no manifest', bytes: () => altered((e) => delete e['manifest.json']), code: 'foreign', detail: /no manifest/ },
  { name: 'a manifest that is no JSON', bytes: () => altered((e) => (e['manifest.json'] = strToU8('{format'))), code: 'damaged', detail: /no JSON/ },
  { name: 'a manifest of another format', bytes: () => altered((e) => editManifest(e, (m) => (m.format = 'other-notes'))), code: 'foreign', detail: /names no/ },
  { name: 'a manifest without counts', bytes: () => altered((e) => editManifest(e, (m) => delete m.counts)), code: 'damaged', detail: /record counts/ },
  { name: 'counts that do not match', bytes: () => altered((e) => editManifest(e, (m) => ((m.counts as Record<string, number>).notes = ((m.counts as Record<string, number>).notes ?? 0) + 1))), code: 'damaged', detail: /counts/ },
  { name: 'a newer version', bytes: () => altered((e) => editManifest(e, (m) => (m.version = 2))), code: 'newer', detail: /version 2/ },
  { name: 'a picture that is not a picture', bytes: () => altered((e) => (e[firstPicture(e)] = strToU8('<html>not a picture</html>'))), code: 'bad_picture', detail: /no picture/ },
  { name: 'a missing records entry', bytes: () => altered((e) => delete e['records/contents.jsonl']), code: 'damaged', detail: /missing/ },
  { name: 'a line that is no JSON', bytes: () => altered((e) => (e['records/notes.jsonl'] = strToU8('{"id": "x"\n'))), code: 'damaged', detail: /no JSON/ },
  {
    name: 'a link of the wrong type',
    bytes: () => altered((e) => editLines(e, 'records/notes.jsonl', (record, index) => index === 0 && (record.child_of = 42))),
    code: 'bad_record',
    detail: /field "child_of" is number/,
  },
  {
    name: 'a record without id',
    bytes: () => altered((e) => editLines(e, 'records/contents.jsonl', (record, index) => index === 1 && delete record.id)),
    code: 'bad_record',
    detail: /no valid id/,
  },
  {
    name: 'a record twice',
    bytes: () => altered((e) => editLines(e, 'records/notebooks.jsonl', (record, index) => index < 2 && (record.id = 'twice'))),
    code: 'bad_record',
    detail: /twice/,
  },
  { name: 'a picture reference to nothing', bytes: () => altered((e) => delete e[firstPicture(e)]), code: 'damaged', detail: /files|missing/ },
  { name: 'a zip of another program', bytes: () => zipSync({ 'readme.txt': strToU8('hello') }), code: 'foreign', detail: /no manifest/ },
  { name: 'no zip at all', bytes: () => strToU8('just some text that is long enough to look for an end record'), code: 'foreign', detail: /no zip/ },
];

describe('refused archives', () => {
  it.each(cases)('$name: $code, and the store stays as it was', async ({ bytes, code, detail }) => {
    const before = await snapshot();
    const attempt = (async () => importArchive(await readArchive(memorySource(bytes()))))();
    const error = await attempt.then(
      () => undefined,
      (reason: unknown) => reason,
    );
    expect(error).toBeInstanceOf(ArchiveError);
    expect((error as ArchiveError).code).toBe(code);
    expect((error as ArchiveError).detail).toMatch(detail);
    expect(en[archiveFailureKey(error) as keyof typeof en]).toBeTruthy();
    expect(await snapshot()).toEqual(before);
  });

  it('refuses a store failure half-way through the write as a whole', async () => {
    const archive = await readArchive(memorySource(good));
    // A picture listed twice fails the last tables' write after notebooks, notes and contents went in.
    archive.tables.images.push({ ...archive.tables.images[0]!, id: archive.tables.images[0]!.id });
    const before = await snapshot();
    const failed = await importArchive(archive).then(() => false, () => true);
    expect(failed).toBe(true);
    expect(await snapshot()).toEqual(before);
  });
});
