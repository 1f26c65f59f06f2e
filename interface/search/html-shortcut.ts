// Matching a term against a rich text's HTML without converting it to plain text first. Converting is
// most of the cost of a first search, so the stored HTML is reduced once to its words: inline tags
// dropped (the converter joins their text), every other tag, line break and entity a separator, link
// addresses added as the converter adds them. For HTML of the shapes the editor writes ("regular") the
// stretches of letters and digits of that reduction are those of the converted text, so a term made
// of one such stretch matches exactly when the reduction holds it; a longer term is matched there
// only to rule notes out. Anything else (irregular HTML, other terms) is left to the converter.
// Pure: no DOM, no Svelte.
import { searchLowerCase } from './search-text';

/** A rich text reduced to what the shortcut compares. */
export interface ReducedHtml {
  /** The lower-cased words and link addresses, tags and entities replaced by separators. */
  text: string;
  /** True when the letters and digits of `text` are exactly those of the converted text. */
  regular: boolean;
  /** Holds a numbered list, whose numbers the converter adds as text. */
  numbered: boolean;
}

/** The shortcut's answer for one text: no match, a match, or only the converter can tell. */
export type ShortcutVerdict = 'no' | 'yes' | 'convert';

const separator = '\u0001';
// A tag with its attributes, quoted values allowed to hold ">".
const tagPattern = /<(\/?)([a-zA-Z][a-zA-Z0-9-]*)((?:\s+[^\s=/>]+(?:\s*=\s*(?:"[^"]*"|'[^']*'|[^\s"'>]+))?)*)\s*\/?>/g;
const hrefPattern = /\shref\s*=\s*(?:"([^"]*)"|'([^']*)'|([^\s"'>]+))/i;
// Tags whose text the converter joins with the text around it.
const inlineTags = new Set(['b', 'strong', 'i', 'em', 'u', 's', 'strike', 'del', 'ins', 'mark', 'span', 'code', 'sub', 'sup', 'small', 'font', 'abbr', 'kbd', 'q', 'cite', 'var', 'samp', 'label', 'time']);
// Tags that end a stretch of words and add no words of their own.
const blockTags = new Set([
  'p', 'br', 'div', 'ul', 'ol', 'li', 'blockquote', 'pre', 'hr', 'article', 'aside', 'footer', 'form', 'header', 'main', 'nav', 'section',
  'h1', 'h2', 'h3', 'h4', 'h5', 'h6',
]);
const headingTag = /^h[1-6]$/;
// The entities the editor writes, all standing for characters that are not letters or digits.
const knownEntities = /&(?:amp|lt|gt|quot|apos|nbsp|#39|#x27|#160|#xa0);/gi;
// The converter truncates longer inputs.
const longestRegularHtml = 1_000_000;
// Where lower-casing follows other rules (a Turkish locale), capitals of headings do not come back as written.
const lowerCaseIsPlain = 'I'.toLocaleLowerCase() === 'i';

/** Reduces the HTML `html` of a rich text; anything but a text reduces to an empty regular text. */
export function reduceHtml(html: unknown): ReducedHtml {
  if (typeof html !== 'string' || html === '') return { text: '', regular: true, numbered: false };
  let regular = html.length <= longestRegularHtml;
  let numbered = false;
  let heading = false;
  const parts: string[] = [];
  let last = 0;
  // Open links: where their text starts among `parts`, and the address the converter writes after it.
  const links: { from: number; href: string }[] = [];
  for (const match of html.matchAll(tagPattern)) {
    parts.push(html.slice(last, match.index));
    last = match.index + match[0].length;
    const closing = match[1] === '/';
    const name = match[2]!.toLowerCase();
    if (name === 'a') {
      // The link's text runs on with the text around it; a usable address follows it as " [address]".
      if (!closing) {
        const found = hrefPattern.exec(match[3] ?? '');
        const href = (found?.[1] ?? found?.[2] ?? found?.[3] ?? '').replace(/^mailto:/, '');
        links.push({ from: parts.length, href: href.startsWith('#') ? '' : href });
        continue;
      }
      const link = links.pop();
      if (link === undefined || link.href === '') continue;
      // A link without text is written as its bare address, run on with the text around it.
      if (parts.slice(link.from).join('').replace(/[\u0001 \t\n\r\f\u200b]/g, '') === '') regular = false;
      parts.push(separator, link.href, separator);
      continue;
    }
    if (inlineTags.has(name)) continue;
    if (blockTags.has(name)) {
      if (name === 'ol') {
        numbered = true;
        if (/\stype\s*=|\sstart\s*=/i.test(match[3] ?? '')) regular = false;
      }
      if (headingTag.test(name)) heading = true;
      parts.push(separator);
      continue;
    }
    // Pictures, tables, word-break hints, scripts and unknown tags: the converter's own business.
    regular = false;
    parts.push(separator);
  }
  parts.push(html.slice(last));
  // The converter closes what the HTML leaves open and writes the address at the end.
  if (links.some((link) => link.href !== '')) regular = false;
  let text = parts.join('').replace(knownEntities, separator);
  // Any other "<" or "&" is markup or an entity this reduction does not follow.
  if (/[<&]/.test(text)) regular = false;
  text = searchLowerCase(text);
  if (heading && (!lowerCaseIsPlain || /[^\x00-\x7f]/.test(text))) regular = false;
  return { text, regular, numbered };
}

/** A term prepared for the shortcut. */
export interface ShortcutTerm {
  /** The lower-cased term. */
  lowered: string;
  /** The term is one stretch of ASCII letters and digits: the shortcut answers it exactly. */
  single: boolean;
  /** The term's stretches of ASCII letters and digits, each of which a matching text must hold. */
  stretches: string[];
  /** The term is made of digits only (a list number can hold it). */
  digits: boolean;
}

/** Prepares the lower-cased term `lowered` for `shortcutVerdict`. */
export function shortcutTerm(lowered: string): ShortcutTerm {
  const stretches = lowered.split(/[^a-z0-9]+/).filter((stretch) => stretch !== '');
  return { lowered, single: /^[a-z0-9]+$/.test(lowered), stretches, digits: /^[0-9]+$/.test(lowered) };
}

/**
 * Whether the converted text of the rich text `reduced` contains `term`: 'yes' or 'no' when the
 * reduction tells, 'convert' when only the converted text can. Never 'yes' or 'no' wrongly: a
 * regular reduction holds the converted text's stretches of letters and digits, no more, no fewer.
 */
export function shortcutVerdict(reduced: ReducedHtml, term: ShortcutTerm): ShortcutVerdict {
  // List numbers are words of the converted text only; any stretch of digits may be one of them.
  const exactStretches = reduced.regular && !(reduced.numbered && term.stretches.some((stretch) => /^[0-9]+$/.test(stretch)));
  if (!exactStretches) return 'convert';
  if (term.single) return reduced.text.includes(term.lowered) ? 'yes' : 'no';
  return term.stretches.every((stretch) => reduced.text.includes(stretch)) ? 'convert' : 'no';
}
