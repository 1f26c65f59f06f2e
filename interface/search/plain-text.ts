// The plain text of a rich text's HTML worked out without the HTML converter, for the shapes the editor
// writes: paragraphs and headings, bullet and numbered lists of paragraphs or text, links, marks inside
// a line, line breaks, the entities the editor writes. Within those shapes the text is the converter's
// own (./search-text.ts: blocks apart by blank lines, headings in capitals, " * " and numbers before
// list items, link addresses in brackets, lines wrapped at 80 columns), line for line; anything else
// gives undefined and is left to the converter. The rules below follow the converter's text builder
// step by step; a test compares the two on random and hand-picked texts. Pure: no DOM, no Svelte.
import { searchTextWrapColumn } from './search-text';

// Characters that separate words; anything else (a no-break space too) belongs to a word.
const spaceCharacters = ' \t\n\r\f\u200b';
const wordPattern = /[^ \t\n\r\f\u200b]+/g;
const isSpace = (character: string | undefined): boolean => character !== undefined && character !== '' && spaceCharacters.includes(character);

// A tag with its attributes, quoted values allowed to hold ">".
const tagPattern = /<(\/?)([a-zA-Z][a-zA-Z0-9-]*)((?:\s+[^\s=/>]+(?:\s*=\s*(?:"[^"]*"|'[^']*'|[^\s"'>]+))?)*)\s*(\/?)>/g;
const hrefPattern = /\shref\s*=\s*(?:"([^"]*)"|'([^']*)'|([^\s"'>]+))/i;
const inlineTags = new Set(['b', 'strong', 'i', 'em', 'u', 's', 'strike', 'del', 'ins', 'mark', 'span', 'code', 'sub', 'sup', 'small', 'font', 'abbr', 'kbd', 'q', 'cite', 'var', 'samp', 'time']);
const textBlockTags = new Set(['p', 'h1', 'h2', 'h3', 'h4', 'h5', 'h6']);
const entities: Record<string, string> = {
  '&amp;': '&', '&lt;': '<', '&gt;': '>', '&quot;': '"', '&apos;': "'", '&nbsp;': '\u00a0',
  '&#39;': "'", '&#x27;': "'", '&#160;': '\u00a0', '&#xa0;': '\u00a0',
};
// The converter cuts longer inputs.
const longestHtml = 1_000_000;

class Irregular extends Error {}

/** Decodes the entities the editor writes; any other "&" or a stray "<" is not followed here. */
function decode(text: string): string {
  if (text.includes('<')) throw new Irregular();
  if (!text.includes('&')) return text;
  return text.replace(/&[^&;\s<]*;?/g, (entity) => {
    const character = entities[entity];
    if (character === undefined) throw new Irregular();
    return character;
  });
}

/** A block's words, wrapped into lines as they come. */
class Lines {
  lines: string[][] = [];
  words: string[] = [];
  left: number;
  stashedSpace = false;

  constructor(readonly width: number) {
    this.left = width;
  }

  push(word: string): void {
    if (this.left <= 0) this.newLine();
    const atStart = this.words.length === 0;
    const cost = word.length + (atStart ? 0 : 1);
    if (cost <= this.left) {
      this.words.push(word);
      this.left -= cost;
      return;
    }
    // Too long for the line: it goes on a new one, whole even when longer than the width.
    if (!atStart) this.newLine();
    this.words.push(word);
    this.left -= word.length;
  }

  join(word: string): void {
    const last = this.words.pop();
    if (last !== undefined) this.left += last.length + (this.words.length === 0 ? 0 : 1);
    this.push(last === undefined ? word : last + word);
  }

  newLine(count = 1): void {
    this.lines.push(this.words);
    for (let extra = 1; extra < count; extra++) this.lines.push([]);
    this.words = [];
    this.left = this.width;
  }

  isEmpty(): boolean {
    return this.lines.length === 0 && this.words.length === 0;
  }

  clear(): void {
    this.lines.length = 0;
    this.words.length = 0;
    this.left = this.width;
  }

  toString(): string {
    return [...this.lines, this.words].map((words) => words.join(' ')).join('\n');
  }
}

/** A block being built: a text block, a list or a list item. */
interface Block {
  kind: 'block' | 'list' | 'item';
  tag: string;
  lines: Lines;
  raw: string;
  leadingBreaks: number;
  stashedBreaks: number;
  prefix: string;
  widestPrefix: number;
  nextNumber: number;
}

function newBlock(kind: Block['kind'], tag: string, width: number, leadingBreaks: number): Block {
  return { kind, tag, lines: new Lines(width), raw: '', leadingBreaks, stashedBreaks: 0, prefix: '', widestPrefix: 0, nextNumber: 1 };
}

function textOf(block: Block): string {
  return block.lines.isEmpty() ? block.raw : block.raw + block.lines.toString();
}

function addText(block: Block, text: string, leadingBreaks: number, trailingBreaks: number): void {
  const before = textOf(block);
  const breaks = Math.max(block.stashedBreaks, leadingBreaks);
  block.lines.clear();
  if (before !== '') block.raw = before + '\n'.repeat(breaks) + text;
  else {
    block.raw = text;
    block.leadingBreaks = breaks;
  }
  block.stashedBreaks = trailingBreaks;
}

/** The list items of a list: how many, and the widest prefix (read ahead, as the converter does). */
function listPrefixes(html: string, from: number, numbered: boolean): { prefixes: string[] } {
  const prefixes: string[] = [];
  let depth = 0;
  const pattern = new RegExp(tagPattern.source, 'g');
  pattern.lastIndex = from;
  for (let match = pattern.exec(html); match; match = pattern.exec(html)) {
    const name = match[2]!.toLowerCase();
    const closing = match[1] === '/';
    if (name === 'ul' || name === 'ol') {
      if (closing && depth === 0) break;
      depth += closing ? -1 : 1;
    } else if (name === 'li' && !closing && depth === 0) {
      prefixes.push(numbered ? ` ${prefixes.length + 1}. ` : ' * ');
    }
  }
  return { prefixes };
}

/**
 * The converter's plain text of `html`, or undefined when `html` is not of the shapes followed here (or
 * not a text). An empty text gives the empty text.
 */
export function plainTextOf(html: unknown): string | undefined {
  if (typeof html !== 'string' || html.length > longestHtml) return undefined;
  try {
    return convert(html);
  } catch (error) {
    if (error instanceof Irregular) return undefined;
    throw error;
  }
}

function convert(html: string): string {
  const root = newBlock('block', '', searchTextWrapColumn, 1);
  const stack: Block[] = [root];
  // Open inline elements and links: the tag, and for a link its address and the text seen inside it.
  const inline: { tag: string; href?: string; text?: string }[] = [];
  let capitals = false;
  const current = () => stack[stack.length - 1]!;

  const addInline = (text: string, transform: boolean): void => {
    const block = current();
    if (text === '') return;
    const words = text.match(wordPattern) ?? [];
    // Between list items the converter drops white space and places any other text its own way.
    if (block.kind === 'list') {
      if (words.length > 0) throw new Irregular();
      return;
    }
    if (block.stashedBreaks > 0 && words.length === 0) return;
    if (block.stashedBreaks > 0) block.lines.newLine(block.stashedBreaks);
    const lines = block.lines;
    const stashed = lines.stashedSpace;
    words.forEach((raw, index) => {
      const word = transform && capitals ? raw.toUpperCase() : raw;
      if (transform) for (const open of inline) if (open.href !== undefined) open.text += word;
      if (index > 0 || stashed || isSpace(text[0])) lines.push(word);
      else lines.join(word);
    });
    lines.stashedSpace = (stashed && words.length === 0) || isSpace(text[text.length - 1]);
    block.stashedBreaks = 0;
  };

  let last = 0;
  for (const match of html.matchAll(tagPattern)) {
    addInline(decode(html.slice(last, match.index)), true);
    last = match.index + match[0].length;
    const closing = match[1] === '/';
    const name = match[2]!.toLowerCase();
    const selfClosing = match[4] === '/';
    if (name === 'br') {
      if (closing) throw new Irregular();
      current().lines.newLine();
      continue;
    }
    if (selfClosing) throw new Irregular();
    if (inlineTags.has(name) || name === 'a') {
      if (!closing) {
        let href: string | undefined;
        if (name === 'a') {
          const found = hrefPattern.exec(match[3] ?? '');
          const address = decode(found?.[1] ?? found?.[2] ?? found?.[3] ?? '').replace(/^mailto:/, '');
          href = address === '' || address.startsWith('#') ? undefined : address;
        }
        inline.push(href === undefined ? { tag: name } : { tag: name, href, text: '' });
        continue;
      }
      const open = inline.pop();
      if (open?.tag !== name) throw new Irregular();
      if (open.href !== undefined) addInline(open.text === '' ? open.href : ` [${open.href}]`, false);
      continue;
    }
    // Blocks: only where no inline element is open, and nested as the editor nests them.
    if (inline.length > 0) throw new Irregular();
    const block = current();
    if (textBlockTags.has(name)) {
      if (!closing) {
        if (block.kind === 'list' || (block.kind === 'block' && block !== root)) throw new Irregular();
        stack.push(newBlock('block', name, Math.max(20, block.lines.width), 2));
        capitals = name.startsWith('h');
        continue;
      }
      if (block.tag !== name) throw new Irregular();
      stack.pop();
      capitals = false;
      addText(current(), textOf(block), block.leadingBreaks, Math.max(block.stashedBreaks, 2));
      continue;
    }
    if (name === 'ul' || name === 'ol') {
      if (!closing) {
        if (block !== root || /\s(type|start)\s*=/i.test(match[3] ?? '')) throw new Irregular();
        const { prefixes } = listPrefixes(html, last, name === 'ol');
        const list = newBlock('list', name, block.lines.width, 2);
        list.widestPrefix = Math.max(0, ...prefixes.map((prefix) => prefix.length));
        stack.push(list);
        continue;
      }
      if (block.tag !== name) throw new Irregular();
      stack.pop();
      const text = textOf(block);
      if (text !== '') addText(current(), text, block.leadingBreaks, 2);
      continue;
    }
    if (name === 'li') {
      if (!closing) {
        if (block.kind !== 'list') throw new Irregular();
        const prefix = block.tag === 'ol' ? ` ${block.nextNumber++}. ` : ' * ';
        const width = Math.max(prefix.length, block.widestPrefix);
        const item = newBlock('item', 'li', Math.max(20, block.lines.width - width), 1);
        item.prefix = prefix;
        stack.push(item);
        continue;
      }
      if (block.kind !== 'item') throw new Irregular();
      stack.pop();
      const list = current();
      const width = Math.max(block.prefix.length, list.widestPrefix);
      const text = block.prefix.padEnd(width) + textOf(block).replace(/\n/g, '\n' + ' '.repeat(width));
      addText(list, text, block.leadingBreaks, Math.max(block.stashedBreaks, 1));
      continue;
    }
    // Pictures, tables, task lists, quotes, unknown tags: the converter's own business.
    throw new Irregular();
  }
  const tail = decode(html.slice(last));
  if (stack.length > 1 || inline.length > 0) throw new Irregular();
  addInline(tail, true);
  return textOf(root);
}
