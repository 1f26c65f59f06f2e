// The notebook search's matching: the HTML-to-text conversion that decides what a term can match, the
// rules for names, texts, code blocks and flash cards on records in a real (in-memory) store, the term
// lengths the search runs for, and the in-memory index agreeing with a direct search as records change.
import Dexie, { RangeSet, type DBCore, type DBCoreTable } from 'dexie';
import { afterEach, beforeAll, describe, expect, it } from 'vitest';
import {
  addContent,
  addContent_data,
  addNote,
  closeDatabase,
  deleteContent,
  modifyContent,
  modifyContent_data_timestamp,
  type ContentRecord,
  type DatabaseAttachment,
  type NoteRecord,
} from '../store';
import { openFreshDatabase, useFreshDatabase } from '../store/testing/fresh-database';
import { contentDataRecord, contentRecord, noteRecord } from '../store/testing/records';
import { occurrencesOf } from './highlight';
import { searchContentsFromNotebook, searchInContentsArray, searchInFlashcard } from './search-contents';
import { createNotebookSearchIndex, type NotebookSearchIndex } from './search-index';
import { htmlToSearchText, isNotebookSearchTerm, loadHtmlConverter, renewsNotebookHighlights } from './search-text';

// The converter is loaded on first use; the conversion tables below call it directly.
beforeAll(() => loadHtmlConverter());

// Fifteen words of five characters fill columns 1 to 75; "alpha" ends on column 80, so the blank
// before "omega" is where the line is wrapped.
const wrapped = `<p>${'word '.repeat(15)}alpha omega</p>`;

describe('HTML to plain text', () => {
  const cases: [string, unknown, string][] = [
    // A no-break space is not white space to fold: it stays as it is.
    ['decodes entities', '<p>Tom &amp; Jerry&nbsp;&lt;3</p>', 'Tom & Jerry\u00a0<3'],
    ['folds white space, zero-width space included', '<p>a \t\n\r\f b\u200bc</p>', 'a b c'],
    ['separates blocks by blank lines', '<p>one</p><p>two</p>', 'one\n\ntwo'],
    ['breaks lines at <br>', '<p>one<br>two</p>', 'one\ntwo'],
    ['writes headings in capitals', '<h2>Straße title</h2><p>body</p>', 'STRASSE TITLE\n\nbody'],
    ['prefixes bullet items', '<ul><li>one</li><li>two</li></ul>', ' * one\n * two'],
    ['numbers ordered items', '<ol><li>one</li><li>two</li></ol>', ' 1. one\n 2. two'],
    ['adds a link address in brackets', '<p>see <a href="https://tarnwick.example/docs">docs</a></p>', 'see docs [https://tarnwick.example/docs]'],
    ['wraps at 80 columns', wrapped, `${'word '.repeat(14)}word alpha\nomega`],
    ['gives nothing for a payload that is not a text', { type: 'doc' }, ''],
    ['gives nothing for an empty text', '', ''],
  ];
  it.each(cases)('%s', (_name, html, text) => {
    expect(htmlToSearchText(html)).toBe(text);
  });
});

describe('term lengths of the notebook search', () => {
  // Typing searches 3 to 19 characters; a change of the note pane renews the highlights of any longer term too.
  const cases: [string, boolean, boolean][] = [
    ['ab', false, false],
    ['abc', true, true],
    ['  a', true, true],
    ['a'.repeat(19), true, true],
    ['a'.repeat(20), false, true],
    ['a'.repeat(40), false, true],
  ];
  it.each(cases)('"%s" is searched: %s, highlights renewed: %s', (term, searched, renewed) => {
    expect(isNotebookSearchTerm(term)).toBe(searched);
    expect(renewsNotebookHighlights(term)).toBe(renewed);
  });
});

describe('occurrences of the highlight pass', () => {
  const cases: [string, string, number[]][] = [
    ['aaaa', 'aa', [0, 2]],
    ['aaa', 'aa', [0]],
    [' aa aa', 'aa', [1, 4]],
    ['abc', 'abcd', []],
  ];
  it.each(cases)('"%s" holds "%s" at %j', (text, term, starts) => {
    expect(occurrencesOf(text, term)).toEqual(starts);
  });
});

const card = (fields: Record<string, unknown> = {}) => ({
  q_text: true, q_code: false, q_img: false, q_sketch: false,
  a_text: true, a_code: false, a_img: false, a_sketch: false,
  register: 1, answered_wright: 0, answered_wrong: 0,
  ...fields,
});

/** The fixture notebook: each note shows one rule; ids give the store's order. */
async function seedNotebook(): Promise<NoteRecord[]> {
  const notes: NoteRecord[] = [];
  const note = async (id: string, name: string) => {
    const record = noteRecord(id, { name });
    await addNote(record);
    notes.push(record);
  };
  const content = async (id: string, noteId: string, type: string, data: unknown = '') =>
    addContent(contentRecord(id, { note_id: noteId, type, data }));
  const payload = async (contentId: string, type: string, data: unknown) =>
    addContent_data(contentDataRecord(`${contentId}-${type || 'data'}`, { content_id: contentId, type, data }));

  // A matching name is enough: its text item has no payload to read.
  await note('n1', 'Groceries for Sunday');
  await content('c1', 'n1', 'text');
  await note('n2', 'Links');
  await content('c2', 'n2', 'text');
  await payload('c2', '', '<p>see <a href="https://tarnwick.example/docs">the docs</a></p>');
  await note('n3', 'Wrapped');
  await content('c3', 'n3', 'text');
  await payload('c3', '', wrapped);
  await note('n4', 'Code');
  await content('c4', 'n4', 'code');
  await payload('c4', '', 'const answer = 42;\n<p>not html</p>');
  await note('n5', 'Card');
  await content('c5', 'n5', 'flashcard', card());
  await payload('c5', 'q_text', '<p>Capital of France?</p>');
  await payload('c5', 'a_text', '<p>Paris</p>');
  await payload('c5', 'a_code', 'secret_code()');
  await payload('c5', 'q_code', 'switched_off_question()');
  await note('n6', 'Pictures');
  await content('c6a', 'n6', 'img');
  await payload('c6a', '', 'hidden in a picture');
  await content('c6b', 'n6', 'sketch', 'some sketch');
  await payload('c6b', '', { strokes: [], label: 'hidden in a sketch' });
  await note('n7', 'Umlauts');
  await content('c7', 'n7', 'text');
  await payload('c7', '', '<h1>Äpfel und Öl</h1><p>İstanbul</p>');
  await note('n8', 'Moved away');
  await addContent(contentRecord('c8', { note_id: 'n8', type: 'text', status: 'deleted' }));
  await payload('c8', '', '<p>deleted item text</p>');
  await note('n9', 'Odd records');
  await content('c9a', 'n9', 'text');
  await payload('c9a', '', 42);
  await content('c9b', 'n9', 'flashcard', 'not a card');
  await payload('c9b', 'q_text', '<p>card without an object</p>');
  return notes;
}

const hitNames = (hits: NoteRecord[]) => hits.map((note) => note.name);

describe('matching notes', () => {
  useFreshDatabase();

  const cases: [string, string, string[]][] = [
    ['a name, even with unreadable contents', 'SUNDAY', ['Groceries for Sunday']],
    ['a link address in a text', 'tarnwick.example', ['Links']],
    ['a link text', 'the docs', ['Links']],
    ['words on either side of a wrap, each', 'word alpha', ['Wrapped']],
    ['not a term across the wrap', 'alpha omega', []],
    ['code as stored, markup included', '<p>not', ['Code']],
    ['a card question', 'capital of', ['Card']],
    ['a card answer text', 'paris', ['Card']],
    ['not a switched-off answer code', 'secret_code', []],
    ['not a switched-off question code', 'switched_off', []],
    ['not text stored with a picture or sketch', 'hidden', []],
    ['capitals of a heading with the locale rules', 'äpfel und', ['Umlauts']],
    ['a lower-case text by a capital term', 'ÄPFEL', ['Umlauts']],
    ['not a deleted item', 'deleted item', []],
    ['not payloads of wrong types', 'card without', []],
    ['several notes in the given order', 'co', ['Code', 'Odd records']],
  ];
  it.each(cases)('finds %s', async (_name, term, names) => {
    const notes = await seedNotebook();
    expect(hitNames(await searchContentsFromNotebook(term, notes))).toEqual(names);
  });

  it('searches a flash card by its parts switched on exactly true, answer code first', async () => {
    await seedNotebook();
    const stored = (data: unknown) => contentRecord('c5', { note_id: 'n5', type: 'flashcard', data }) as ContentRecord;
    expect(await searchInFlashcard('secret', stored(card({ a_code: true })))).toBe(true);
    expect(await searchInFlashcard('secret', stored(card({ a_code: 'true' })))).toBe(false);
    expect(await searchInFlashcard('capital', stored(card({ q_text: false })))).toBe(false);
    expect(await searchInFlashcard('capital', contentRecord('c5', { type: 'text' }))).toBe(false);
    expect(await searchInContentsArray([stored(card({ q_code: 1 }))], 'switched_off')).toBe(false);
  });
});

describe('the in-memory index', () => {
  useFreshDatabase();
  let index: NotebookSearchIndex | undefined;
  afterEach(() => index?.dispose());

  const terms = ['sunday', 'tarnwick', 'alpha omega', 'answer', 'capital', 'secret_code', 'hidden', 'äpfel', 'fresh', 'renamed'];

  async function expectAgreement(notes: NoteRecord[]): Promise<void> {
    for (const term of terms) {
      const expected = hitNames(await searchContentsFromNotebook(term, notes));
      expect(hitNames(await index!.search(term, notes)), term).toEqual(expected);
    }
  }

  it('finds what a direct search finds, and follows every kind of write', async () => {
    const notes = await seedNotebook();
    index = createNotebookSearchIndex({ batchSize: 3 });
    await expectAgreement(notes);
    expect(index.size).toBe(notes.length);

    await modifyContent_data_timestamp('c4-data', 'let fresh = 1;');
    await modifyContent('c5', 'data.a_code', true);
    await addContent(contentRecord('c2b', { note_id: 'n2', type: 'code' }));
    await addContent_data(contentDataRecord('c2b-data', { content_id: 'c2b', data: 'renamed()' }));
    await deleteContent('c3');
    // A payload stored after its content (as a new card's parts are).
    await addContent_data(contentDataRecord('c1-data', { content_id: 'c1', data: '<p>late arrival</p>' }));
    await expectAgreement(notes);
    expect(hitNames(await index.search('late arrival', notes))).toEqual(['Groceries for Sunday']);
    expect(hitNames(await index.search('secret_code', notes))).toEqual(['Card']);
    expect(hitNames(await index.search('fresh', notes))).toEqual(['Code']);
    expect(hitNames(await index.search('alpha', notes))).toEqual([]);
  });

  it.each([
    ['read note by note', { batchSize: 3 }],
    ['read in bulk', { bulkReadFrom: 1 }],
  ])('answers from texts it has not converted yet, and again once filled (%s)', async (_case, options) => {
    const notes = await seedNotebook();
    // Records the per-note reads pass over: a live content of another note and a second payload of one type.
    await addContent(contentRecord('other', { note_id: 'elsewhere', type: 'code' }));
    await addContent_data(contentDataRecord('other-data', { content_id: 'other', data: 'answer elsewhere' }));
    await addContent_data(contentDataRecord('zz-c4-second', { content_id: 'c4', data: 'fresh second' }));
    index = createNotebookSearchIndex(options);
    await expectAgreement(notes);
    await index.prepare(notes);
    await expectAgreement(notes);
    expect(index.size).toBe(notes.length);
  });

  it('answers terms of several words and letters beyond ASCII as a direct search does, before any filling', async () => {
    const texts: [string, string][] = [
      ['Bold greeting', '<p>Viele <strong>Grüße</strong> aus Köln</p>'],
      ['Split greeting', '<p>Viele Gr<em>ü</em>ße&nbsp;und mehr</p>'],
      ['Heading', '<h2>Naïve Café</h2><p>plain text</p>'],
      ['Marked', '<p>a na<u>ïve</u> <mark>café</mark> owner</p>'],
      ['Wrapped pair', `<p>${'word '.repeat(15)}naïve café</p>`],
      ['Entities', '<p>Tom &amp; Jerry &lt;3 two words</p>'],
      ['Two items', '<ul><li><p>two</p></li><li><p>words</p></li></ul>'],
      ['Numbered', '<ol><li>Grüße</li></ol>'],
      ['Link', '<p>see <a href="https://example.org/café">the café</a></p>'],
      ['Picture', '<p>Grüße<img src="x.png" alt="logo"> two words</p>'],
      ['Capitals', '<p>TWO Words</p>'],
    ];
    const notes: NoteRecord[] = [];
    for (const [at, [name, html]] of texts.entries()) {
      const record = noteRecord(`t${at}`, { name });
      await addNote(record);
      notes.push(record);
      await addContent(contentRecord(`tc${at}`, { note_id: record.id, type: 'text' }));
      await addContent_data(contentDataRecord(`tc${at}-data`, { content_id: `tc${at}`, data: html }));
    }
    const terms = ['Grüße', 'GRÜSSE', 'naïve café', 'NAÏVE CAFÉ', 'two words', 'tom & jerry', 'jerry <3', '&amp;', 'ße und', 'ße\u00a0und', 'é]', '1. grüße', 'é c', 'ïve ca', 'words'];
    for (const term of terms) {
      index?.dispose();
      // A new index each time: every text is answered unconverted, as by the first search.
      index = createNotebookSearchIndex();
      const expected = hitNames(await searchContentsFromNotebook(term, notes));
      expect(hitNames(await index.search(term, notes)), term).toEqual(expected);
    }
    // The table is not trivially empty: these terms are found, and only where the converted text has them.
    expect(hitNames(await index!.search('naïve café', notes))).toEqual(['Heading', 'Marked']);
    expect(hitNames(await index!.search('two words', notes))).toEqual(['Entities', 'Picture', 'Capitals']);
  });

  it('finds what a direct search finds while the filling converts texts under it', async () => {
    const notes: NoteRecord[] = [];
    for (let at = 0; at < 400; at++) {
      const record = noteRecord(`f${String(at).padStart(3, '0')}`, { name: `Note ${at}` });
      await addNote(record);
      notes.push(record);
      await addContent(contentRecord(`fc${at}`, { note_id: record.id, type: 'text' }));
      // Pictures leave a text to the converter, which is what takes the filling its time.
      const html = `<p>${'filler words '.repeat(30)}${at % 3 === 0 ? 'needle here' : 'nothing'}<img src="p.png" alt="x"></p>`;
      await addContent_data(contentDataRecord(`fc${at}-data`, { content_id: `fc${at}`, data: html }));
    }
    index = createNotebookSearchIndex();
    await index.prepare(notes.slice(0, 1));
    const filling = index.prepare(notes);
    const found = await index.search('needle here', notes);
    await filling;
    expect(hitNames(found)).toEqual(hitNames(await searchContentsFromNotebook('needle here', notes)));
  });

  it('finds a note that writes keep touching while it is read, and fills once they stop', async () => {
    // Each of the first reads of the code note's payloads is overlapped by a write of its content
    // reported by the store, as a synchronisation or another page reports it. An index that gave up
    // after a few rounds of reading such a note again counted it as empty.
    let touches = 0;
    const touchWhileRead = (times: number): DatabaseAttachment => (db) => {
      db.use({
        stack: 'dbcore',
        name: 'write while read',
        create: (down: DBCore): DBCore => ({
          ...down,
          table: (name: string): DBCoreTable => {
            const table = down.table(name);
            if (name !== 'contents_data') return table;
            return {
              ...table,
              query: async (request) => {
                const result = await table.query(request);
                const lower = request.query.range.lower;
                if (Array.isArray(lower) && lower[0] === 'c4' && touches < times) {
                  touches++;
                  Dexie.on.storagemutated.fire({ [`idb://${db.name}/contents/`]: new RangeSet('c4') });
                }
                return result;
              },
            };
          },
        }),
      });
    };
    closeDatabase();
    await openFreshDatabase([touchWhileRead(8)]);
    const notes = await seedNotebook();
    index = createNotebookSearchIndex({ batchSize: 2 });
    expect(hitNames(await index.search('answer', notes))).toEqual(['Code']);
    await index.prepare(notes);
    expect(touches).toBe(8);
    expect(index.size).toBe(notes.length);
    await expectAgreement(notes);
  });

  it('agrees with a direct search through a seeded sequence of writes', async () => {
    const notes = await seedNotebook();
    index = createNotebookSearchIndex({ batchSize: 4 });
    let seed = 20240611;
    const random = (n: number) => ((seed = (seed * 1103515245 + 12345) % 2147483648), seed % n);
    const words = ['fresh', 'renamed', 'answer', 'capital', 'secret_code', 'plain'];
    const textContents = ['c2', 'c4', 'c7'];
    for (let step = 0; step < 40; step++) {
      const word = words[random(words.length)]!;
      switch (random(4)) {
        case 0:
          await modifyContent_data_timestamp(`${textContents[random(3)]}-data`, `<p>${word} ${step}</p>`);
          break;
        case 1:
          await modifyContent('c5', `data.${['a_code', 'q_code', 'a_text', 'q_text'][random(4)]}`, random(2) === 0);
          break;
        case 2: {
          const id = `extra${step}`;
          await addContent(contentRecord(id, { note_id: notes[random(notes.length)]!.id, type: 'code' }));
          await addContent_data(contentDataRecord(`${id}-data`, { content_id: id, data: `${word}()` }));
          break;
        }
        default:
          await modifyContent_data_timestamp('c5-q_code', `${word}_q()`);
      }
      // Searching between writes keeps the index filled, so the next write must reach it.
      if (step % 3 === 0) await expectAgreement(notes);
    }
    await expectAgreement(notes);
  });
});
