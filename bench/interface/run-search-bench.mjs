#!/usr/bin/env node
// The notebook search in Chromium, as a person types: a notebook of 10,000 notes holding 30,000 items
// (mostly rich texts, some code blocks and flash cards), searched keystroke by keystroke. Each figure is
// the time from a key-down in the search input to the first animation frame after the hit list shows
// the result for the term now in the input. The search waits out its quiet period (200 ms) after a
// key first; the work beyond it is the figure less 200 ms, which is what the goal is about.
//
// The floor, measured in the same run on the same page: a brute-force scan of the same texts already in
// memory (every note name and every payload, lower-cased beforehand) for the same term.
//
// The first search after opening may still wait for the notebook's texts to be read and converted:
// that starts once the page is idle after the tree is shown, and the search is opened right after the
// tree appears. It is reported on its own, from the key-down, over `--openings` openings of the
// notebook (p50 and p95), the term of each opening taken in turn from one word, two words, a word with
// letters beyond ASCII and two such words; the keystroke figures come from the first `--runs` openings.
//
// usage: node bench/interface/run-search-bench.mjs --site DIR [--runs N] [--openings N] [--notes N] [--json FILE]
//   DIR: the built interface (npm run build -- --outDir DIR). Exits non-zero only when a figure could
//   not be measured.
import { parseArgs } from 'node:util';
import { inDatabase, percentile, runOnDashboard } from './support.mjs';

const quietMs = 200;
const goalP95Ms = 100;
const itemsPerNote = 3;

const { values } = parseArgs({
  options: {
    site: { type: 'string' },
    runs: { type: 'string', default: '3' },
    openings: { type: 'string', default: '20' },
    notes: { type: 'string', default: '10000' },
    json: { type: 'string' },
  },
});
const runs = Number.parseInt(values.runs, 10);
const openings = Math.max(runs, Number.parseInt(values.openings, 10));
const noteCount = Number.parseInt(values.notes, 10);
if (!values.site || !(runs >= 1) || !(openings >= 1) || !(noteCount >= 100)) {
  console.error('usage: run-search-bench.mjs --site DIR [--runs N >= 1] [--openings N] [--notes N >= 100] [--json FILE]');
  process.exit(2);
}

// Terms typed in every run, each from its first three characters on: frequent and rare words, a word
// of code, a phrase, and terms found nowhere.
const typedTerms = ['lorem', 'vexillum', 'quantor', 'zebracount', 'amber river', 'nowhere', 'qqqxyz'];
// The first search of each opening, in turn: typed whole, the figure taken at its last key.
const firstTerms = [
  { kind: 'one word', term: 'lorem' },
  { kind: 'two words', term: 'amber river' },
  { kind: 'beyond ASCII', term: 'grüße' },
  { kind: 'two words beyond ASCII', term: 'café naïve' },
];

// Stores the notebook "Big" through raw IndexedDB: notes in trees up to four levels deep, three items
// each (80 % rich text of one to four blocks, 15 % code, 5 % flash cards with their eight parts).
async function fillDatabase(page, count, perNote) {
  return inDatabase(
    page,
    async (db, { count, perNote }) => {
      let seed = 4242;
      const random = () => ((seed = (seed * 1103515245 + 12345) % 2147483648) / 2147483648);
      const pick = (list) => list[Math.floor(random() * list.length)];
      const common = ['lorem', 'ipsum', 'dolor', 'sit', 'amet', 'note', 'meeting', 'project', 'amber', 'river', 'stone', 'light', 'plan', 'draft', 'idea', 'list', 'week', 'task', 'Grüße', 'naïve', 'café'];
      const syllables = ['ka', 'to', 'mi', 're', 'lu', 'sa', 'vo', 'ne', 'qua', 'dri', 'pel', 'mon', 'tar', 'wick', 'ex', 'il'];
      const rareWord = () => Array.from({ length: 2 + Math.floor(random() * 3) }, () => pick(syllables)).join('');
      const word = () => (random() < 0.7 ? pick(common) : rareWord());
      const sentence = (n) => Array.from({ length: n }, word).join(' ');
      const block = () => {
        const r = random();
        if (r < 0.6) return `<p>${sentence(10 + Math.floor(random() * 40))}</p>`;
        if (r < 0.75) return `<h2>${sentence(3)}</h2>`;
        if (r < 0.9) return `<ul><li>${sentence(5)}</li><li>${sentence(6)}</li></ul>`;
        return `<p>see <a href="https://example.org/${rareWord()}">${sentence(2)}</a> &amp; ${sentence(8)}</p>`;
      };
      const html = () => Array.from({ length: 1 + Math.floor(random() * 4) }, block).join('');
      const code = () => `function ${rareWord()}Count(items) {\n  return items.filter((item) => item.${word()}).length;\n}\n`;

      const now = Date.now();
      const settings = { bold: false, strike: false, color: 'none', font_color: 'none' };
      const notebook = { id: crypto.randomUUID(), name: 'Big', timestamp: now, version: 1, selected_note: null, selected_register: 1, sibling_of: '', status: '' };
      const notes = [];
      const lastChild = new Map();
      const depthOf = new Map();
      const parents = [];
      while (notes.length < count) {
        const parent = parents.length === 0 || random() < 0.2 ? '' : pick(parents);
        const note = {
          id: crypto.randomUUID(), name: `${sentence(2)} ${notes.length}`, timestamp: now + notes.length, notebook_id: notebook.id,
          child_of: parent, sibling_of: lastChild.get(parent) ?? '', status: '', selected: true, show_children: false, settings,
        };
        lastChild.set(parent, note.id);
        depthOf.set(note.id, parent === '' ? 0 : depthOf.get(parent) + 1);
        if (depthOf.get(note.id) < 3) parents.push(note.id);
        notes.push(note);
      }
      const card = { q_text: true, q_code: true, q_img: false, q_sketch: false, a_text: true, a_code: false, a_img: false, a_sketch: false, register: 1, answered_wright: 0, answered_wrong: 0 };
      let items = 0;
      let payloadCount = 0;
      const batch = 500;
      for (let start = 0; start < notes.length; start += batch) {
        await new Promise((resolve, reject) => {
          const tx = db.transaction(['notebooks', 'notes', 'contents', 'contents_data'], 'readwrite');
          if (start === 0) tx.objectStore('notebooks').put(notebook);
          for (const note of notes.slice(start, start + batch)) {
            tx.objectStore('notes').put(note);
            for (let i = 0; i < perNote; i++) {
              const r = random();
              const type = r < 0.8 ? 'text' : r < 0.95 ? 'code' : 'flashcard';
              const content = {
                id: crypto.randomUUID(), timestamp: now, note_id: note.id, sibling_of: '', status: '', type,
                data: type === 'flashcard' ? card : '', selected: false, show_content: true, files: [],
              };
              tx.objectStore('contents').put(content);
              items++;
              const payload = (part, data) => {
                payloadCount++;
                tx.objectStore('contents_data').put({ id: crypto.randomUUID(), content_id: content.id, type: part, timestamp: now, data, my_id: 'bench' });
              };
              if (type === 'text') payload('', html());
              else if (type === 'code') payload('', code());
              else {
                payload('q_text', html());
                payload('a_text', html());
                payload('q_code', code());
                payload('a_code', code());
                for (const part of ['q_img', 'a_img', 'q_sketch', 'a_sketch']) payload(part, '');
              }
            }
          }
          tx.oncomplete = resolve;
          tx.onerror = () => reject(tx.error);
        });
      }
      return { notebookId: notebook.id, notes: notes.length, items, payloads: payloadCount };
    },
    { count, perNote },
  );
}

// Reads the same texts once into the page's memory, lower-cased, for the brute-force floor.
async function loadFloorTexts(page, notebookId) {
  return inDatabase(page, async (db, notebookId) => {
    const all = (store) =>
      new Promise((resolve, reject) => {
        const read = db.transaction(store).objectStore(store).getAll();
        read.onsuccess = () => resolve(read.result);
        read.onerror = () => reject(read.error);
      });
    const notes = (await all('notes')).filter((note) => note.notebook_id === notebookId);
    const payloads = (await all('contents_data')).filter((payload) => typeof payload.data === 'string' && payload.data !== '');
    window.__floorTexts = [...notes.map((note) => note.name), ...payloads.map((payload) => payload.data)].map((text) => text.toLocaleLowerCase());
    return window.__floorTexts.length;
  }, notebookId);
}

// The brute-force scan of the texts in memory for `term`: the best of three, in milliseconds.
async function measureFloor(page, term) {
  return page.evaluate((term) => {
    const wanted = term.toLocaleLowerCase();
    let best = Infinity;
    let found = 0;
    for (let round = 0; round < 3; round++) {
      const start = performance.now();
      found = 0;
      for (const text of window.__floorTexts) if (text.includes(wanted)) found++;
      best = Math.min(best, performance.now() - start);
    }
    return { ms: best, found };
  }, term);
}

// Arms the page: resolves with the milliseconds from the next key-down to the first frame after the
// hit list shows the result for `term`.
async function armKeyToHits(page, term) {
  await page.evaluate((term) => {
    window.__benchResult = new Promise((resolve) => {
      let pressed;
      window.addEventListener('keydown', () => (pressed ??= performance.now()), { capture: true, once: true });
      const list = document.getElementById('notebookSearchResults');
      const check = () => {
        if (pressed === undefined || list.dataset.term !== term) return;
        observer.disconnect();
        const count = Number(list.dataset.hitCount);
        requestAnimationFrame(() => setTimeout(() => resolve({ ms: performance.now() - pressed, count }), 0));
      };
      const observer = new MutationObserver(check);
      observer.observe(list, { attributes: true });
    });
  }, term);
}

async function typeKey(page, term, key) {
  await armKeyToHits(page, term);
  await page.keyboard.press(key === ' ' ? 'Space' : key);
  return page.evaluate(() => window.__benchResult);
}

// The nearest-rank median, as the p95 beside it.
const median = (list) => percentile(list, 50);

await runOnDashboard(
  { name: 'search-bench', dir: values.site, json: values.json },
  async ({ page, context, site }) => {
    const data = await fillDatabase(page, noteCount, itemsPerNote);
    const keystrokes = [];
    const floors = [];
    const firstSearch = [];
    let floorTextCount = 0;
    for (let run = 0; run < openings; run++) {
      await page.goto(site.url);
      await page.locator('#notebooks_list .notebook_name', { hasText: 'Big' }).click({ timeout: 60_000 });
      await page.locator('#treePane .note_row').first().waitFor({ timeout: 60_000 });
      floorTextCount = await loadFloorTexts(page, data.notebookId);
      await page.locator('#notebookMenuButton').click();
      await page.locator('#searchNotebookRow input').click();
      const input = page.locator('#notebookSearchInput');
      await input.waitFor();

      // Typed at once after opening: this search may wait for the notebook's texts.
      const { kind, term: firstTerm } = firstTerms[run % firstTerms.length];
      await input.pressSequentially(firstTerm.slice(0, -1));
      const first = await typeKey(page, firstTerm, firstTerm.at(-1));
      firstSearch.push({ kind, ms: first.ms, hits: first.count });
      if (run >= runs) continue;

      for (const term of typedTerms) {
        await input.fill('');
        await input.pressSequentially(term.slice(0, 2));
        for (let length = 3; length <= term.length; length++) {
          const typed = term.slice(0, length);
          const shown = await typeKey(page, typed, term[length - 1]);
          const floor = await measureFloor(page, typed);
          keystrokes.push({ term: typed, ms: shown.ms, hits: shown.count });
          floors.push(floor.ms);
        }
      }
    }
    const beyondQuiet = keystrokes.map((k) => k.ms - quietMs);
    const report = {
      runs,
      chromium: context.browser()?.version() ?? 'unknown',
      notebook: data,
      floorTexts: floorTextCount,
      keystrokes: keystrokes.length,
      keyToHitsMedianMs: median(keystrokes.map((k) => k.ms)),
      keyToHitsP95Ms: percentile(keystrokes.map((k) => k.ms), 95),
      beyondQuietMedianMs: median(beyondQuiet),
      beyondQuietP95Ms: percentile(beyondQuiet, 95),
      floorMedianMs: median(floors),
      floorP95Ms: percentile(floors, 95),
      firstSearchMs: firstSearch.map((first) => Math.round(first.ms)),
      firstSearchMedianMs: median(firstSearch.map((first) => first.ms)),
      firstSearchP95Ms: percentile(firstSearch.map((first) => first.ms), 95),
      firstSearchByKind: Object.fromEntries(
        firstTerms.map(({ kind }) => {
          const of = firstSearch.filter((first) => first.kind === kind);
          // Every opening of a kind should show the same hits: the counts seen, one where all agree.
          return [kind, { medianMs: median(of.map((first) => first.ms)), hits: [...new Set(of.map((first) => first.hits))] }];
        }),
      ),
      slowest: [...keystrokes].sort((a, b) => b.ms - a.ms).slice(0, 5),
    };
    report.ratioP95 = report.beyondQuietP95Ms / report.floorP95Ms;
    return report;
  },
  (report) => {
    const data = report.notebook;
    const floorTextCount = report.floorTexts;
    console.log(
      `Notebook of ${data.notes} notes with ${data.items} items (${data.payloads} payload records), Chromium ${report.chromium}, ` +
        `${report.keystrokes} keystrokes over ${runs} run(s)`,
    );
    console.log(`  key-down to hit list shown (with the ${quietMs} ms quiet period)  median ${report.keyToHitsMedianMs.toFixed(1)} ms, p95 ${report.keyToHitsP95Ms.toFixed(1)} ms`);
    console.log(
      `  beyond the quiet period  median ${report.beyondQuietMedianMs.toFixed(1)} ms, p95 ${report.beyondQuietP95Ms.toFixed(1)} ms ` +
        `(goal: p95 under ${goalP95Ms} ms) ${report.beyondQuietP95Ms < goalP95Ms ? 'met' : 'MISSED'}`,
    );
    console.log(`  floor: brute-force scan of ${floorTextCount} texts in memory  median ${report.floorMedianMs.toFixed(1)} ms, p95 ${report.floorP95Ms.toFixed(1)} ms`);
    console.log(`  ratio of the p95 figures ${report.ratioP95.toFixed(1)}x`);
    console.log(
      `  first search after opening, ${report.firstSearchMs.length} openings: p50 ${report.firstSearchMedianMs.toFixed(1)} ms, ` +
        `p95 ${report.firstSearchP95Ms.toFixed(1)} ms from the key-down (${quietMs} ms of it the quiet period); ` +
        `ratio of the p95 beyond the quiet period to the floor's p95 ${((report.firstSearchP95Ms - quietMs) / report.floorP95Ms).toFixed(1)}x`,
    );
    for (const [kind, figures] of Object.entries(report.firstSearchByKind)) {
      console.log(`    ${kind}: median ${figures.medianMs.toFixed(1)} ms (hits shown: ${figures.hits.join(' or ')})`);
    }
    console.log(`    all: ${report.firstSearchMs.join(' ')} ms`);
    console.log(`  slowest keystrokes: ${report.slowest.map((k) => `"${k.term}" ${Math.round(k.ms)} ms (${k.hits} hits)`).join(', ')}`);
  },
);
