// The plain text worked out without the converter, checked against the converter itself: on seeded
// random rich texts of the editor's shapes (accents, capitals, entities, marks inside words, links,
// long lists and long lines) it is the converter's text exactly, and HTML of other shapes is left to
// the converter.
import { beforeAll, describe, expect, it } from 'vitest';
import { plainTextOf } from './plain-text';
import { htmlToSearchText, loadHtmlConverter } from './search-text';

beforeAll(() => loadHtmlConverter());

/** Seeded random rich texts as the editor writes them, and a little beyond. */
function randomTexts(count: number, seed: number): string[] {
  const random = (n: number) => ((seed = (seed * 1103515245 + 12345) % 2147483648), seed % n);
  const pick = <T>(list: readonly T[]) => list[random(list.length)]!;
  const words = [
    'lorem', 'Ipsum', 'Grüße', 'naïve', 'café', 'Straße', 'ÉCOLE', 'x1y2', '42', 'tarnwick', 'a', 'Ωmega', 'añejo',
    'supercalifragilisticexpialidocious-and-then-some-more-letters-to-pass-eighty-columns-wide-x',
  ];
  const word = () => {
    const w = pick(words);
    if (random(6) === 0) {
      const at = 1 + random(Math.max(1, w.length - 1));
      const mark = pick(['strong', 'em', 'u', 'mark', 'code', 's', 'span']);
      return `${w.slice(0, at)}<${mark}>${w.slice(at)}</${mark}>`;
    }
    return w;
  };
  const gap = () => pick([' ', ' ', ' ', '  ', '&nbsp;', ' &amp; ', ', ', '\n', ' <b>', '</b> '.slice(0, 0) + ' ', '&lt;', '&quot;']);
  const sentence = (n: number) => {
    let text = word();
    for (let i = 1; i < n; i++) text += gap() + word();
    // Balance a bold opened by a gap.
    const open = (text.match(/<b>/g) ?? []).length;
    return text + '</b>'.repeat(open);
  };
  const link = () => {
    const href = pick(['https://example.org/Tarn', 'mailto:ann@example.org', '#top', '', 'https://a.example/?q=1&amp;r=lorem']);
    return `<a href="${href}">${random(5) === 0 ? '' : sentence(1 + random(2))}</a>`;
  };
  const inline = () => (random(3) === 0 ? `${sentence(2)} ${link()}${random(2) ? ' ' : ''}${word()}` : sentence(1 + random(40)));
  const items = (n: number) => Array.from({ length: n }, () => (random(2) ? `<li><p>${inline()}</p></li>` : `<li>${inline()}</li>`)).join('');
  const block = () =>
    pick([
      () => `<p>${inline()}</p>`,
      () => `<p></p>`,
      () => `<h${1 + random(3)}>${inline()}</h${1 + random(3)}>`.replace(/<\/h\d>$/, (end) => end),
      () => `<ul>${items(1 + random(3))}</ul>`,
      () => `<ol>${items(1 + random(12))}</ol>`,
      () => `<p>${inline()}<br>${inline()}</p>`,
      () => `<ul><li><p>${inline()}</p><p>${inline()}</p></li></ul>`,
      () => ` ${inline()} `,
    ])();
  return Array.from({ length: count }, () => Array.from({ length: 1 + random(4) }, block).join(random(4) === 0 ? '\n' : ''));
}

/** Headings opened and closed at the same level, as written. */
function fixHeadings(html: string): string {
  return html.replace(/<h(\d)>(.*?)<\/h\d>/g, '<h$1>$2</h$1>');
}

describe('the plain text without the converter', () => {
  it('is the converter\'s text on random rich texts of the editor\'s shapes', () => {
    let followed = 0;
    for (const html of randomTexts(400, 7).map(fixHeadings)) {
      const plain = plainTextOf(html);
      if (plain === undefined) continue;
      followed++;
      expect(plain, html).toBe(htmlToSearchText(html));
    }
    expect(followed).toBeGreaterThan(350);
  });

  it.each([
    ['accents, case and entities', '<p>Viele <strong>Grüße</strong> aus K&ouml;ln</p>', false],
    ['a heading with a sharp s', '<h1>Straße und naïve Café</h1>', true],
    ['words split by marks', '<p>na<em>ïve</em> ca<u>fé</u> &amp; Grüß<b>e</b></p>', true],
    ['a long line wrapped', `<p>${'naïve café '.repeat(20)}</p>`, true],
    ['a numbered list of twelve', `<ol>${Array.from({ length: 12 }, (_, i) => `<li><p>item ${i} ${'word '.repeat(i * 3)}</p></li>`).join('')}</ol>`, true],
    ['a link in a heading', '<h2>see <a href="https://example.org/Straße">the Docs</a> now</h2>', true],
    ['a task list', '<ul data-type="taskList"><li data-checked="false"><label><input type="checkbox"></label><div><p>x</p></div></li></ul>', false],
    ['a picture', '<p>see <img src="a.png" alt="logo"> here</p>', false],
    ['a nested list', '<ul><li><p>a</p><ul><li>b</li></ul></li></ul>', false],
    ['an unknown entity', '<p>&hellip; and</p>', false],
    ['a paragraph left open', '<p>open', false],
    ['an empty text', '', true],
  ])('%s: followed %s, then the converter\'s text', (_case, html, followed) => {
    const plain = plainTextOf(html);
    expect(plain !== undefined).toBe(followed);
    if (plain !== undefined) expect(plain).toBe(htmlToSearchText(html));
  });

  it('leaves anything that is not a text to the converter', () => {
    expect(plainTextOf(42)).toBeUndefined();
    expect(plainTextOf(null)).toBeUndefined();
  });
});
