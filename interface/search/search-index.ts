// The searched texts of one notebook's notes kept in memory, so that each keystroke of the notebook
// search scans memory instead of reading and converting every payload again. A note's texts are read
// the first time a search or the filling needs them and kept until the store reports a write that may
// touch them (Dexie's storage-mutation signal, which also carries the writes of other pages and of the
// sync client); such a note is read again. Filling reads every note first and converts the rich texts
// afterwards, a slice at a time; a search does not wait for that: it reads what the index does not
// hold, works out the plain text of rich texts of the editor's shapes itself (./plain-text.ts), answers
// other texts not yet converted through the HTML shortcut (./html-shortcut.ts) where it can, and
// converts only the rest. The results are those of `searchContentsFromNotebook` over the same records.
// Pure: no DOM, no Svelte.
import Dexie, { cmp, RangeSet, type IndexableType, type IntervalTree, type ObservabilitySet } from 'dexie';
import { getDatabase, type ContentDataRecord, type NoteRecord } from '../store';
import {
  loweredNoteName,
  payloadSearchText,
  readSearchedContents,
  readSearchedPayload,
  searchContentsFromNotebook,
  searchedPayloads,
  type PayloadKind,
} from './search-contents';
import { readSearchedRecordsInBulk } from './bulk-read';
import { reduceHtml, shortcutTerm, shortcutVerdict, type ReducedHtml, type ShortcutTerm } from './html-shortcut';
import { plainTextOf } from './plain-text';
import { isHtmlConverterLoaded, loadHtmlConverter, searchLowerCase } from './search-text';

/** One searched payload as read, with what has been worked out of it so far. */
interface HeldText {
  kind: PayloadKind;
  data: unknown;
  /** The lower-cased searched text, once converted (rich text) or taken as stored (code). */
  lowered?: string;
  /** The rich text reduced for the shortcut, while it is not converted. */
  reduced?: ReducedHtml;
}

/** What the index holds for one note. */
interface NoteEntry {
  /** Once every text is converted: the lower-cased, non-empty texts of its searched contents, joined by `separator`. */
  joined?: string;
  /** Before that: its searched payloads as read, in search order. */
  texts?: HeldText[];
  contentIds: string[];
  payloadIds: string[];
}

/**
 * Joins the texts of a note, and the notes of the corpus that one pass of `indexOf` scans. A term
 * without it cannot match across two texts; a term with it is searched directly in the store.
 */
const separator = '\u0001';

/** Every note's joined text in one string, in the order of one list of notes. */
interface Corpus {
  notes: readonly NoteRecord[];
  revision: number;
  text: string;
  /** Where each note's text starts in `text`. */
  starts: Int32Array;
}

/** The index of the note whose text holds position `at` of the corpus. */
function noteAt(starts: Int32Array, at: number): number {
  let low = 0;
  let high = starts.length - 1;
  while (low < high) {
    const middle = (low + high + 1) >> 1;
    if (starts[middle]! <= at) low = middle;
    else high = middle - 1;
  }
  return low;
}

export interface NotebookSearchIndex {
  /**
   * The notes of `notes` whose name or searched contents contain `term` (case-insensitive), in the
   * order of `notes`. Reads the notes the index does not hold yet or holds from before a write first.
   * Never rejects: unreadable records count as no text (logged).
   */
  search(term: string, notes: readonly NoteRecord[]): Promise<NoteRecord[]>;
  /** Reads every note of `notes` that the index does not hold or holds from before a write. */
  prepare(notes: readonly NoteRecord[]): Promise<void>;
  /** Number of notes whose texts are held and current. */
  readonly size: number;
  /** Stops following the store and drops every text; the index must not be used afterwards. */
  dispose(): void;
}

export interface NotebookSearchIndexOptions {
  /** Notes read in one read transaction while the index is filled. */
  batchSize?: number;
  /** From this many notes to read, they are read in bulk (200 by default). */
  bulkReadFrom?: number;
}

/** The searched payload records of one note as read, before conversion. */
interface RecordsOfNote {
  noteId: string;
  contentIds: string[];
  payloads: { record: ContentDataRecord | undefined; kind: PayloadKind }[];
}

/** Longest stretch of converting before other work of the page gets its turn. */
const conversionSliceMs = 8;

/** From this many notes, one read of the contents and the payload tables beats a request per record. */
const defaultBulkReadFrom = 200;

function textsOf(note: RecordsOfNote): HeldText[] {
  return note.payloads.map(({ record, kind }) => ({ kind, data: record?.data }));
}

/** The plain text of a rich text of the editor's shapes, worked out without the converter (kept). */
function plainText(text: HeldText): string | undefined {
  if (text.lowered === undefined && text.kind === 'html' && text.reduced === undefined) {
    const plain = plainTextOf(text.data);
    if (plain !== undefined) text.lowered = searchLowerCase(plain);
  }
  return text.lowered;
}

/** The lower-cased searched text of `text`, converted when it is a rich text (kept for the next time). */
function loweredText(text: HeldText): string {
  text.lowered ??= plainText(text) ?? searchLowerCase(payloadSearchText(text.data, text.kind));
  text.reduced = undefined;
  return text.lowered;
}

/**
 * Whether one of `texts` contains the term, converting a rich text only where nothing else can tell;
 * undefined when that is needed and `canConvert` is false (the converter is not loaded yet).
 */
function textsMatch(texts: readonly HeldText[], term: ShortcutTerm, canConvert: boolean): boolean | undefined {
  for (const text of texts) {
    if (text.lowered === undefined && text.kind === 'html' && plainText(text) === undefined) {
      text.reduced ??= reduceHtml(text.data);
      const verdict = shortcutVerdict(text.reduced, term);
      if (verdict === 'yes') return true;
      if (verdict === 'no') continue;
      if (!canConvert) return undefined;
    }
    const lowered = loweredText(text);
    if (lowered !== '' && lowered.includes(term.lowered)) return true;
  }
  return false;
}

function singleKey(node: { from: IndexableType; to: IndexableType }): IndexableType | undefined {
  try {
    return cmp(node.from, node.to) === 0 ? node.from : undefined;
  } catch {
    return undefined;
  }
}

/** The first member of the compound keys of an index range when all of them share it (the parent's id). */
function parentOf(node: { from: IndexableType; to: IndexableType }): unknown {
  const from: unknown = Array.isArray(node.from) ? node.from[0] : undefined;
  const to: unknown = Array.isArray(node.to) ? node.to[0] : undefined;
  return typeof from === 'string' && from === to ? from : undefined;
}

/** Creates an empty index that follows the store's writes until it is disposed. */
export function createNotebookSearchIndex(options: NotebookSearchIndexOptions = {}): NotebookSearchIndex {
  const batchSize = Math.max(1, options.batchSize ?? 100);
  const bulkReadFrom = Math.max(1, options.bulkReadFrom ?? defaultBulkReadFrom);
  const entries = new Map<string, NoteEntry>();
  const noteOfContent = new Map<string, string>();
  const noteOfPayload = new Map<string, string>();
  // A write bumps the version of each note it touches, or the epoch when it may touch any; a read
  // started before the bump is not kept.
  const versions = new Map<string, number>();
  let epoch = 0;
  const reading = new Map<string, Promise<unknown>>();
  const loweredNames = new WeakMap<NoteRecord, string>();
  // Counts the changes of `entries`; the corpus is joined again when it differs.
  let revision = 0;
  let corpus: Corpus | undefined;
  let disposed = false;

  function forgetIds(noteId: string): void {
    const entry = entries.get(noteId);
    if (!entry) return;
    for (const id of entry.contentIds) if (noteOfContent.get(id) === noteId) noteOfContent.delete(id);
    for (const id of entry.payloadIds) if (noteOfPayload.get(id) === noteId) noteOfPayload.delete(id);
  }

  function touchNote(noteId: unknown): void {
    if (typeof noteId !== 'string') return;
    versions.set(noteId, (versions.get(noteId) ?? 0) + 1);
    forgetIds(noteId);
    if (entries.delete(noteId)) revision++;
  }

  function touchAll(): void {
    epoch++;
    revision++;
    entries.clear();
    noteOfContent.clear();
    noteOfPayload.clear();
  }

  // Maps every changed key of the content tables to the notes it may belong to; a range of keys that
  // cannot be told apart (a bulk write, a cleared table) makes every note stale.
  function onStorageMutated(parts: ObservabilitySet): void {
    const prefix = `idb://${getDatabase().name}/`;
    for (const [part, tree] of Object.entries(parts)) {
      if (!part.startsWith(prefix)) continue;
      const [table, index] = part.slice(prefix.length).split('/', 2) as [string, string | undefined];
      if (table !== 'contents' && table !== 'contents_data') continue;
      const primary = index === '' || index === ':dels';
      const byParent = index === (table === 'contents' ? '[note_id+status+type]' : '[content_id+type]');
      if (!primary && !byParent) continue;
      for (const node of RangeSet(tree as IntervalTree)) {
        // A record key names the content or payload; an index key starts with its parent's id.
        const id = primary ? singleKey(node) : parentOf(node);
        if (typeof id !== 'string') {
          touchAll();
          return;
        }
        if (table === 'contents') touchNote(primary ? noteOfContent.get(id) : id);
        else touchNote(primary ? noteOfPayload.get(id) : noteOfContent.get(id));
      }
    }
  }
  Dexie.on.storagemutated.subscribe(onStorageMutated);

  function versionOf(noteId: string): number {
    return versions.get(noteId) ?? 0;
  }

  /** The searched payload records of `noteIds`, read in one transaction; for many notes in bulk. */
  async function readRecords(noteIds: readonly string[]): Promise<RecordsOfNote[]> {
    return getDatabase().transaction('r', ['contents', 'contents_data'], async () => {
      if (noteIds.length >= bulkReadFrom) {
        const bulk = await readSearchedRecordsInBulk(noteIds);
        return noteIds.map((noteId) => {
          const contents = bulk.contentsOf(noteId);
          for (const content of contents) noteOfContent.set(content.id, noteId);
          const wanted = contents.flatMap((content) => searchedPayloads(content).map((payload) => ({ contentId: content.id, ...payload })));
          const records = wanted.map((payload) => bulk.payloadOf(payload.contentId, payload.type));
          for (const record of records) if (record && typeof record.id === 'string') noteOfPayload.set(record.id, noteId);
          return {
            noteId,
            contentIds: contents.map((content) => content.id),
            payloads: records.map((record, at) => ({ record, kind: wanted[at]!.kind })),
          };
        });
      }
      const contentsOfNotes = await Promise.all(noteIds.map((noteId) => readSearchedContents(noteId)));
      return Promise.all(
        contentsOfNotes.map(async (contents, index) => {
          const noteId = noteIds[index]!;
          // Known at once, so that a write to one of them while the rest is read makes this read stale.
          for (const content of contents) noteOfContent.set(content.id, noteId);
          const wanted = contents.flatMap((content) => searchedPayloads(content).map((payload) => ({ contentId: content.id, ...payload })));
          const records = await Promise.all(wanted.map((payload) => readSearchedPayload(payload.contentId, payload.type)));
          for (const record of records) if (record && typeof record.id === 'string') noteOfPayload.set(record.id, noteId);
          return {
            noteId,
            contentIds: contents.map((content) => content.id),
            payloads: records.map((record, at) => ({ record, kind: wanted[at]!.kind })),
          };
        }),
      );
    });
  }

  /**
   * Reads one batch of notes and holds each that no write touched meanwhile. Gives what was read, held
   * or not, or undefined when the batch could not be read (logged).
   */
  async function readBatch(noteIds: readonly string[]): Promise<RecordsOfNote[] | undefined> {
    const startEpoch = epoch;
    const startVersions = noteIds.map(versionOf);
    let read: RecordsOfNote[];
    try {
      read = await readRecords(noteIds);
    } catch (error) {
      console.log('---- search: notes not readable:', error);
      return undefined;
    }
    if (disposed || epoch !== startEpoch) return read;
    for (const [index, note] of read.entries()) {
      if (versionOf(note.noteId) !== startVersions[index]) continue;
      forgetIds(note.noteId);
      const payloadIds = note.payloads.flatMap(({ record }) => (record && typeof record.id === 'string' ? [record.id] : []));
      entries.set(note.noteId, { texts: textsOf(note), contentIds: note.contentIds, payloadIds });
      revision++;
    }
    return read;
  }

  /**
   * Reads the notes of `noteIds` that are neither held nor being read, two batches at a time, and waits
   * for those being read by another caller. `onRead` sees every note read here. Gives false when a
   * batch could not be read.
   */
  async function readMissing(noteIds: readonly string[], onRead?: (note: RecordsOfNote) => void): Promise<boolean> {
    const waiting = new Set<Promise<unknown>>();
    let next = 0;
    let readable = true;
    // Many notes go in one bulk read; fewer a batch at a time.
    const unheld = noteIds.filter((noteId) => !entries.has(noteId) && !reading.has(noteId)).length;
    const size = unheld >= bulkReadFrom ? noteIds.length : batchSize;
    const takeBatch = (): string[] => {
      const batch: string[] = [];
      while (next < noteIds.length && batch.length < size) {
        const noteId = noteIds[next++]!;
        const pending = reading.get(noteId);
        if (pending) waiting.add(pending);
        else if (!entries.has(noteId)) batch.push(noteId);
      }
      return batch;
    };
    const reader = async () => {
      while (!disposed) {
        const batch = takeBatch();
        if (batch.length === 0) return;
        const pending = readBatch(batch).finally(() => {
          for (const noteId of batch) if (reading.get(noteId) === pending) reading.delete(noteId);
        });
        for (const noteId of batch) reading.set(noteId, pending);
        const read = await pending;
        if (read === undefined) readable = false;
        else if (onRead) read.forEach(onRead);
      }
    };
    await Promise.all([reader(), reader()]);
    await Promise.all(waiting);
    return readable;
  }

  /** Converts the held texts of `noteIds` a slice at a time, so that other work gets its turn. */
  async function convertHeld(noteIds: readonly string[]): Promise<void> {
    await loadHtmlConverter();
    let sliceStart = performance.now();
    for (const noteId of noteIds) {
      if (performance.now() - sliceStart > conversionSliceMs) {
        await new Promise((resolve) => setTimeout(resolve, 0));
        sliceStart = performance.now();
      }
      if (disposed) return;
      const entry = entries.get(noteId);
      if (!entry?.texts) continue;
      const texts = entry.texts.map(loweredText).filter((text) => text !== '');
      entries.set(noteId, { joined: texts.join(separator), contentIds: entry.contentIds, payloadIds: entry.payloadIds });
      revision++;
    }
  }

  async function prepare(notes: readonly NoteRecord[]): Promise<void> {
    // Notes a write touched while they were read are read again, however long writes keep coming.
    while (!disposed) {
      const missing = notes.filter((note) => !entries.has(note.id)).map((note) => note.id);
      if (missing.length === 0) break;
      if (!(await readMissing(missing))) break;
    }
    await convertHeld(notes.map((note) => note.id));
  }

  /**
   * The searched texts of every note of `notes` for one search: held ones from the index, the rest read
   * now. A note that a write touched while it was read is not held, but what was read answers this search.
   */
  async function textsForSearch(notes: readonly NoteRecord[]): Promise<Map<string, HeldText[]>> {
    const readNow = new Map<string, HeldText[]>();
    const missing = notes.filter((note) => !entries.has(note.id)).map((note) => note.id);
    if (missing.length === 0) return readNow;
    await readMissing(missing, (note) => readNow.set(note.noteId, textsOf(note)));
    // Read by another caller and touched meanwhile: read once more, for this search only.
    const left = missing.filter((noteId) => !entries.has(noteId) && !readNow.has(noteId));
    if (left.length > 0 && !disposed) {
      try {
        for (const note of await readRecords(left)) readNow.set(note.noteId, textsOf(note));
      } catch (error) {
        console.log('---- search: notes not readable:', error);
      }
    }
    return readNow;
  }

  function nameOf(note: NoteRecord): string {
    let name = loweredNames.get(note);
    if (name === undefined) {
      name = loweredNoteName(note);
      loweredNames.set(note, name);
    }
    return name;
  }

  function corpusOf(notes: readonly NoteRecord[]): Corpus {
    if (corpus?.notes === notes && corpus.revision === revision) return corpus;
    const starts = new Int32Array(notes.length);
    const parts: string[] = [];
    let length = 0;
    notes.forEach((note, index) => {
      starts[index] = length;
      const joined = entries.get(note.id)?.joined ?? '';
      parts.push(joined);
      length += joined.length + separator.length;
    });
    corpus = { notes, revision, text: parts.join(separator), starts };
    return corpus;
  }

  return {
    async search(term, notes) {
      const loweredTerm = searchLowerCase(term);
      if (loweredTerm.includes(separator)) return searchContentsFromNotebook(term, notes);
      const readNow = await textsForSearch(notes);
      const hit = new Uint8Array(notes.length);
      notes.forEach((note, index) => {
        if (nameOf(note).includes(loweredTerm)) hit[index] = 1;
      });
      // One scan of all converted texts; after a hit it goes on at the next note's text.
      const { text, starts } = corpusOf(notes);
      if (loweredTerm !== '') {
        for (let at = text.indexOf(loweredTerm); at !== -1; ) {
          const index = noteAt(starts, at);
          hit[index] = 1;
          if (index + 1 >= starts.length) break;
          at = text.indexOf(loweredTerm, starts[index + 1]);
        }
      }
      // Texts read but not yet converted; the converter is loaded only when one of them needs it.
      const shortcut = shortcutTerm(loweredTerm);
      let sliceStart = performance.now();
      let toConvert: number[] = [];
      for (let pass = 0; pass < 2; pass++) {
        const canConvert = pass === 1 || isHtmlConverterLoaded();
        const indexes = pass === 0 ? notes.keys() : toConvert.values();
        const left: number[] = [];
        for (const index of indexes) {
          if (hit[index] === 1) continue;
          const entry = entries.get(notes[index]!.id);
          // Converted by the filling while this search let other work run: not in the scan above.
          if (entry?.joined !== undefined) {
            if (entry.joined.includes(loweredTerm)) hit[index] = 1;
            continue;
          }
          const texts = entry ? entry.texts : readNow.get(notes[index]!.id);
          const found = texts ? textsMatch(texts, shortcut, canConvert) : false;
          if (found === undefined) left.push(index);
          else if (found) hit[index] = 1;
          if (performance.now() - sliceStart > conversionSliceMs) {
            await new Promise((resolve) => setTimeout(resolve, 0));
            sliceStart = performance.now();
          }
        }
        if (left.length === 0) break;
        toConvert = left;
        await loadHtmlConverter();
      }
      return notes.filter((_note, index) => hit[index] === 1);
    },
    prepare,
    get size() {
      return entries.size;
    },
    dispose() {
      if (disposed) return;
      disposed = true;
      Dexie.on.storagemutated.unsubscribe(onStorageMutated);
      entries.clear();
      noteOfContent.clear();
      noteOfPayload.clear();
      corpus = undefined;
    },
  };
}
