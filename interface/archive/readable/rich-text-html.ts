// A rich-text note item (the editor's HTML) made safe for the exported HTML file. Stored HTML may come
// from another device and hold anything, so it is not copied: it is parsed (htmlparser2, no DOM) and
// written again with the editor's kinds only, no attributes but a checked link address, a list's start
// and a task's state, and every text escaped. Headings move below the note's own heading.
import { parseDocument } from 'htmlparser2';
import type { ChildNode } from 'domhandler';
import { isAllowedLinkAddress } from '../../contents/richtext/richtext-extensions';

/** `text` escaped for HTML text and quoted attribute values. */
export function escapeHtml(text: string): string {
  return text.replace(/[&<>"']/g, (character) => `&#${character.charCodeAt(0)};`);
}

const keptAsIs = new Set(['p', 'strong', 'em', 'u', 'mark', 's', 'code', 'pre', 'blockquote', 'ul', 'ol', 'li']);
const renamed: Record<string, string> = { b: 'strong', i: 'em', del: 's', strike: 's' };
const voidElements = new Set(['br', 'hr']);

function serialize(nodes: readonly ChildNode[], headingShift: number): string {
  return nodes.map((node) => serializeNode(node, headingShift)).join('');
}

function serializeNode(node: ChildNode, headingShift: number): string {
  if (node.type === 'text') return escapeHtml(node.data);
  if (node.type !== 'tag') return ''; // comments, scripts, styles, processing instructions
  const name = node.name.toLowerCase();
  if (voidElements.has(name)) return `<${name}>`;
  const inner = serialize(node.children, headingShift);
  const heading = /^h([1-6])$/.exec(name);
  if (heading) {
    const level = Math.min(6, Number(heading[1]) + headingShift);
    return `<h${level}>${inner}</h${level}>`;
  }
  if (name === 'a') {
    const href = node.attribs.href ?? '';
    if (!isAllowedLinkAddress(href)) return inner;
    return `<a href="${escapeHtml(href)}" rel="noopener noreferrer">${inner}</a>`;
  }
  const tag = renamed[name] ?? (keptAsIs.has(name) ? name : undefined);
  if (tag === undefined) return inner;
  let attributes = '';
  if (tag === 'ol') {
    const start = Number.parseInt(node.attribs.start ?? '', 10);
    if (Number.isFinite(start) && start !== 1) attributes = ` start="${start}"`;
  }
  if (tag === 'ul' && node.attribs['data-type'] === 'taskList') attributes = ' class="tasks"';
  if (tag === 'li' && node.attribs['data-checked'] !== undefined) {
    const checked = node.attribs['data-checked'] === 'true';
    return `<li class="${checked ? 'done' : 'open'}"><span class="box" aria-hidden="true">${checked ? '☑' : '☐'}</span> ${inner}</li>`;
  }
  return `<${tag}${attributes}>${inner}</${tag}>`;
}

/** The safe HTML of one rich-text item's stored HTML, headings moved `headingShift` levels down. Never throws. */
export function richTextToSafeHtml(html: string, headingShift: number): string {
  return serialize(parseDocument(html, { decodeEntities: true }).children, headingShift);
}
