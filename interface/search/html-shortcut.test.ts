// The search's shortcut past the HTML converter, checked against the converter itself: on seeded random
// rich texts of the editor's shapes and on hand-picked odd HTML, the shortcut never says "yes" or "no"
// where the converted text says otherwise, and it answers the editor's own HTML without the converter.
import { beforeAll, describe, expect, it } from 'vitest';
import { reduceHtml, shortcutTerm, shortcutVerdict } from './html-shortcut';
import { htmlToSearchText, loadHtmlConverter, searchLowerCase } from './search-text';

beforeAll(() => loadHtmlConverter());

function truth(html: string, term: string): boolean {
  return searchLowerCase(htmlToSearchText(html)).includes(searchLowerCase(term));
}

function verdict(html: string, term: string) {
  return shortcutVerdict(reduceHtml(html), shortcutTerm(searchLowerCase(term)));
}

/** Seeded random rich texts as the editor writes them, with marks splitting words and links. */
function randomTexts(count: number, seed: number): string[] {
  const random = (n: number) => ((seed = (seed * 1103515245 + 12345) % 2147483648), seed % n);
  const pick = <T>(list: readonly T[]) => list[random(list.length)]!;
  const words = ['lorem', 'ipsum', 'amber', 'river', 'tarn', 'wick', 'x1y2', '42', 'note', 'Capital', 'END'];
  const word = () => {
    const w = pick(words);
    // A mark around part of a word: the converter joins the parts again.
    if (random(6) === 0) {
      const at = 1 + random(Math.max(1, w.length - 1));
      const mark = pick(['strong', 'em', 'u', 'mark', 'code', 's']);
      return `${w.slice(0, at)}<${mark}>${w.slice(at)}</${mark}>`;
    }
    return w;
  };
  const sentence = (n: number) => Array.from({ length: n }, word).join(pick([' ', ' ', ' ', '&nbsp;', ' &amp; ', ', ']));
  const link = () => {
    const href = pick(['https://example.org/Tarn', 'mailto:ann@example.org', '#top', '', 'https://a.example/?q=1&amp;r=lorem']);
    return `<a href="${href}">${random(5) === 0 ? '' : sentence(1 + random(2))}</a>`;
  };
  const inline = () => (random(4) === 0 ? `${sentence(2)} ${link()}${word()}` : sentence(3 + random(30)));
  const block = () =>
    pick([
      () => `<p>${inline()}</p>`,
      () => `<h${1 + random(3)}>${inline()}</h${1 + random(3)}>`,
      () => `<ul><li><p>${inline()}</p></li><li><p>${inline()}</p></li></ul>`,
      () => `<ol><li><p>${inline()}</p></li><li><p>${inline()}</p></li></ol>`,
      () => `<p>${inline()}<br>${inline()}</p>`,
      () => `<blockquote><p>${inline()}</p></blockquote>`,
    ])();
  return Array.from({ length: count }, () => Array.from({ length: 1 + random(3) }, block).join(''));
}

/** Terms cut out of the converted text (some across words, marks and lines) and some from nowhere. */
function termsFor(html: string, seed: number): string[] {
  const random = (n: number) => ((seed = (seed * 1103515245 + 12345) % 2147483648), seed % n);
  const text = htmlToSearchText(html);
  const cut = () => {
    const length = 3 + random(8);
    const from = random(Math.max(1, text.length - length));
    return text.slice(from, from + length);
  };
  return [cut(), cut(), cut(), 'orem', 'amberriver', 'tarnwick', 'r tarn', '1. lorem', '42', 'q=1', 'ann@', 'top', 'capital', 'nowhere'];
}

describe('the HTML shortcut of the search', () => {
  it('never contradicts the converter on random rich texts, and answers single words itself', () => {
    let unanswered = 0;
    let single = 0;
    randomTexts(150, 9001).forEach((html, index) => {
      for (const term of termsFor(html, index + 1)) {
        const answer = verdict(html, term);
        if (answer !== 'convert') expect(answer === 'yes', `${JSON.stringify(term)} in ${html}`).toBe(truth(html, term));
        if (/^[a-z]+$/i.test(term) && reduceHtml(html).regular) {
          single++;
          if (answer === 'convert') unanswered++;
        }
      }
    });
    expect(single).toBeGreaterThan(300);
    expect(unanswered).toBe(0);
  });

  const odd: [string, string][] = [
    ['a numeric entity standing for a letter', '<p>caf&#101; lorem</p>'],
    ['an entity written without its semicolon', '<p>x&amplorem y</p>'],
    ['an unknown entity', '<p>&foo; bar</p>'],
    ['a bare ampersand', '<p>AT&T tarnwick</p>'],
    ['a picture with a text', '<p>see <img alt="tarnwick logo" src="logo.png"> here</p>'],
    ['a word-break hint inside a word', `<p>${'word '.repeat(15)}tarn<wbr>wick</p>`],
    ['a link without text', '<p>go<a href="https://tarnwick.example">   </a>now</p>'],
    ['a link left open', '<p>see <a href="https://tarnwick.example">the docs</p>'],
    ['a lettered list', '<ol type="a"><li>first</li><li>second</li></ol>'],
    ['a numbered list and a number', '<ol><li>item</li></ol><p>12 items</p>'],
    ['a heading with a sharp s', '<h1>Straße und Tarn</h1>'],
    ['a table', '<table><tr><td>tarn</td><td>wick</td></tr></table>'],
    ['an attribute holding ">"', '<p title="a>b">tarn wick</p>'],
    ['a stray "<"', '<p>1 < 2 tarnwick</p>'],
    ['a script', '<script>var tarnwick = 1;</script><p>text</p>'],
  ];
  const oddTerms = ['lorem', 'cafe', 'plorem', 'amplorem', 'foo', 'tarnwick', 'logo', 'gonow', 'tarnwick.example', 'docs', 'a. first', 'first', '1. item', '12', 'strasse', 'tarn', 'wick', 'tarn wick', 'var', 'text'];
  it.each(odd)('never contradicts the converter on %s', (_case, html) => {
    for (const term of oddTerms) {
      const answer = verdict(html, term);
      if (answer !== 'convert') expect(answer === 'yes', term).toBe(truth(html, term));
    }
  });
});
