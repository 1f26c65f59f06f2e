// A rich-text note item (the editor's HTML) as Markdown. The HTML is parsed without a DOM (htmlparser2),
// so this runs the same in the page and in tests. The editor's kinds map to Markdown: paragraphs,
// headings (one level below the note's title), bold, italic, inline code, links (web, mail and telephone
// only), lists with their start number, task lists and line breaks; underline and highlight keep their
// HTML tags, which Markdown allows. Anything else is reduced to its text, and all text is escaped.
import { parseDocument } from 'htmlparser2';
import type { ChildNode, Element } from 'domhandler';
import { isAllowedLinkAddress } from '../../contents/richtext/richtext-extensions';

/**
 * `text` with every character that could start Markdown syntax escaped: emphasis, code, links, HTML,
 * tables and entities anywhere, and at the start of a line list, heading and underline marks.
 */
export function escapeMarkdown(text: string): string {
  return text
    .replace(/[\\`*_[\]<>|~]/g, '\\$&')
    .replace(/&(?=#?[a-z0-9]+;)/gi, '\\&')
    .replace(/^(\s*)([-+=#])(?=\s|$)/gm, '$1\\$2')
    .replace(/^(\s*\d+)([.)])(?=\s|$)/gm, '$1\\$2');
}

/** A code span around `code` with a fence longer than any backtick run inside. */
export function codeSpan(code: string): string {
  const longest = Math.max(0, ...(code.match(/`+/g) ?? []).map((run) => run.length));
  const fence = '`'.repeat(longest + 1);
  const pad = code.startsWith('`') || code.endsWith('`') || code.trim() === '' ? ' ' : '';
  return `${fence}${pad}${code}${pad}${fence}`;
}

/** A fenced code block around `code` with a fence longer than any backtick run inside. */
export function codeBlock(code: string, language = ''): string {
  const longest = Math.max(2, ...(code.match(/`+/g) ?? []).map((run) => run.length));
  const fence = '`'.repeat(longest + 1);
  return `${fence}${language}\n${code.replace(/\n$/, '')}\n${fence}`;
}

function isElement(node: ChildNode): node is Element {
  return node.type === 'tag' || node.type === 'script' || node.type === 'style';
}

// Wraps `inner` in `mark` on both sides, keeping white space at its edges outside the marks
// ("** bold**" is no emphasis in Markdown).
function wrap(inner: string, open: string, close = open): string {
  const match = /^(\s*)([\s\S]*?)(\s*)$/.exec(inner)!;
  if (match[2] === '') return inner;
  return `${match[1]}${open}${match[2]}${close}${match[3]}`;
}

function inline(nodes: readonly ChildNode[]): string {
  return nodes.map(inlineNode).join('');
}

function inlineNode(node: ChildNode): string {
  if (node.type === 'text') return escapeMarkdown(node.data.replace(/\s+/g, ' '));
  if (!isElement(node) || node.type !== 'tag') return '';
  const inner = () => inline(node.children);
  switch (node.name) {
    case 'strong':
    case 'b':
      return wrap(inner(), '**');
    case 'em':
    case 'i':
      return wrap(inner(), '*');
    case 'u':
      return wrap(inner(), '<u>', '</u>');
    case 'mark':
      return wrap(inner(), '<mark>', '</mark>');
    case 's':
    case 'del':
    case 'strike':
      return wrap(inner(), '~~');
    case 'code':
      return codeSpan(textContent(node));
    case 'br':
      return '\\\n';
    case 'a': {
      const href = node.attribs.href ?? '';
      const text = inner();
      if (!isAllowedLinkAddress(href) || text.trim() === '') return text;
      return `[${text}](<${href.replace(/[<>\s]/g, (character) => encodeURIComponent(character))}>)`;
    }
    default:
      return inner();
  }
}

function textContent(node: ChildNode): string {
  if (node.type === 'text') return node.data;
  return isElement(node) && node.type === 'tag' ? node.children.map(textContent).join('') : '';
}

const blockNames = new Set(['p', 'h1', 'h2', 'h3', 'h4', 'h5', 'h6', 'ul', 'ol', 'li', 'pre', 'blockquote', 'div', 'hr']);

function isBlock(node: ChildNode): boolean {
  return isElement(node) && blockNames.has(node.name);
}

interface Block {
  text: string;
  /** A list that may follow a paragraph line without a blank line between them. */
  isList: boolean;
}

// The blocks of `nodes`, each a text without surrounding blank lines; inline runs between blocks form
// paragraphs of their own.
function blockList(nodes: readonly ChildNode[], headingShift: number): Block[] {
  const result: Block[] = [];
  let run: ChildNode[] = [];
  const flush = () => {
    const text = inline(run).trim();
    if (text !== '') result.push({ text, isList: false });
    run = [];
  };
  for (const node of nodes) {
    if (!isBlock(node)) {
      run.push(node);
      continue;
    }
    flush();
    const element = node as Element;
    const text = blockOf(element, headingShift);
    // Only a bullet list or a list numbered from 1 may follow a paragraph line directly.
    const startsAtOne = Number.parseInt(element.attribs.start ?? '1', 10) === 1;
    if (text.trim() !== '') result.push({ text, isList: element.name === 'ul' || (element.name === 'ol' && startsAtOne) });
  }
  flush();
  return result;
}

function blocks(nodes: readonly ChildNode[], headingShift: number): string[] {
  return blockList(nodes, headingShift).map((block) => block.text);
}

function indent(text: string, by: string): string {
  return text.replace(/\n(?!\n|$)/g, `\n${by}`);
}

function list(element: Element, headingShift: number): string {
  const ordered = element.name === 'ol';
  const tasks = element.attribs['data-type'] === 'taskList';
  let number = Number.parseInt(element.attribs.start ?? '1', 10);
  if (!Number.isFinite(number) || number < 0) number = 1;
  const lines: string[] = [];
  for (const child of element.children) {
    if (!isElement(child) || child.name !== 'li') continue;
    let marker = ordered ? `${number}.` : '-';
    number += 1;
    if (tasks) marker += child.attribs['data-checked'] === 'true' ? ' [x]' : ' [ ]';
    // A list inside an item follows its text directly, so that the outer list stays tight.
    const body = blockList(child.children, headingShift)
      .map((block, position) => (position === 0 ? '' : block.isList ? '\n' : '\n\n') + block.text)
      .join('');
    lines.push(`${marker} ${indent(body, ' '.repeat(marker.length + 1))}`.trimEnd());
  }
  return lines.join('\n');
}

function blockOf(element: Element, headingShift: number): string {
  const heading = /^h([1-6])$/.exec(element.name);
  if (heading) {
    const level = Math.min(6, Number(heading[1]) + headingShift);
    return `${'#'.repeat(level)} ${inline(element.children).trim()}`;
  }
  switch (element.name) {
    case 'ul':
    case 'ol':
      return list(element, headingShift);
    case 'pre':
      return codeBlock(textContent(element));
    case 'blockquote':
      return blocks(element.children, headingShift).join('\n\n').replace(/^/gm, '> ');
    case 'hr':
      return '---';
    default:
      return blocks(element.children, headingShift).join('\n\n');
  }
}

/**
 * The Markdown of one rich-text item's HTML: blocks separated by one blank line, no blank line at the
 * start or end; headings moved `headingShift` levels down (at most to level 6). Never throws.
 */
export function richTextToMarkdown(html: string, headingShift = 1): string {
  const document = parseDocument(html, { decodeEntities: true });
  return blocks(document.children, headingShift).join('\n\n');
}
