// The kinds a rich-text document may hold, as TipTap extension lists: one for the editor, one for the
// read-only viewer. HTML from storage, another device or the clipboard enters only through the schema
// these lists make, so whatever they leave out is reduced to its text. No DOM and no Svelte here.
import type { AnyExtension } from '@tiptap/core';
import Bold from '@tiptap/extension-bold';
import Document from '@tiptap/extension-document';
import Heading from '@tiptap/extension-heading';
import Highlight from '@tiptap/extension-highlight';
import Italic from '@tiptap/extension-italic';
import Link from '@tiptap/extension-link';
import { BulletList, ListItem, OrderedList, TaskItem, TaskList } from '@tiptap/extension-list';
import Paragraph from '@tiptap/extension-paragraph';
import Text from '@tiptap/extension-text';
import Underline from '@tiptap/extension-underline';
import { UndoRedo } from '@tiptap/extensions';
import { LengthLimit } from './length-limit';

/** Attributes every stored link carries besides its address. */
export const linkTarget = '_blank';
export const linkRel = 'noopener noreferrer nofollow';

// Control characters and white space a browser drops from an address before reading its scheme.
const ignoredInAddress = /[\u0000-\u0020\u007f-\u009f\u00a0\u1680\u180e\u2000-\u2029\u205f\u3000]/g;

/** Whether a link may point at `address`: only web, mail and telephone links are kept. */
export function isAllowedLinkAddress(address: unknown): boolean {
  if (typeof address !== 'string') return false;
  return /^(https?:|mailto:|tel:)/i.test(address.replace(ignoredInAddress, ''));
}

/**
 * Whether an address found in typed or pasted text may become a link: one of the kept schemes, or no
 * scheme at all ("www.example.com", "someone@example.com"), which gets "http" or "mailto" in the link.
 */
export function isAllowedTypedAddress(address: unknown): boolean {
  if (typeof address !== 'string') return false;
  const stripped = address.replace(ignoredInAddress, '');
  if (isAllowedLinkAddress(stripped)) return true;
  return stripped !== '' && !/^[a-z][a-z0-9+.-]*:/i.test(stripped) && !/^[/\\.#?]/.test(stripped);
}

// A link keeps its address only; its target and rel are always ours, whatever the HTML said. Stored
// or pasted HTML must name one of the kept schemes.
const LinkMark = Link.extend({
  parseHTML() {
    return [{ tag: 'a[href]', getAttrs: (element: HTMLElement) => (isAllowedLinkAddress(element.getAttribute('href')) ? null : false) }];
  },
  addAttributes() {
    return {
      href: { default: null, parseHTML: (element: HTMLElement) => element.getAttribute('href') },
      target: { default: linkTarget, parseHTML: () => linkTarget },
      rel: { default: linkRel, parseHTML: () => linkRel },
    };
  },
});

// A numbered list keeps its start number only (no letter or roman styles).
const NumberedList = OrderedList.extend({
  addAttributes() {
    return {
      start: {
        default: 1,
        parseHTML: (element: HTMLElement) => {
          const start = Number.parseInt(element.getAttribute('start') ?? '', 10);
          return Number.isFinite(start) ? start : 1;
        },
      },
    };
  },
});

function linkOptions() {
  return {
    openOnClick: false,
    autolink: true,
    linkOnPaste: true,
    defaultProtocol: 'http',
    isAllowedUri: (address: string) => isAllowedTypedAddress(address),
    HTMLAttributes: { target: linkTarget, rel: linkRel, class: null },
  };
}

function sharedKinds(): AnyExtension[] {
  return [
    Document,
    Paragraph,
    Text,
    Heading.configure({ levels: [1, 2, 3] }),
    Bold,
    Underline,
    Highlight.configure({ multicolor: true }),
    LinkMark.configure(linkOptions()),
    TaskList,
    TaskItem.configure({ nested: false }),
    UndoRedo,
  ];
}

export interface EditorKindsOptions {
  /** Most characters of plain text the document may hold. */
  limit: number;
  /** Told about every change refused for the limit. */
  onRefused: () => void;
}

/**
 * The editor's kinds: paragraphs, headings 1 to 3, bold, underline, coloured highlights, links,
 * bullet, numbered and check lists (check lists not nested), the undo history, and the length limit.
 */
export function editorExtensions(options: EditorKindsOptions): AnyExtension[] {
  return [
    ...sharedKinds(),
    BulletList,
    NumberedList,
    ListItem,
    LengthLimit.configure({ limit: options.limit, onRefused: options.onRefused }),
  ];
}

/**
 * The viewer's kinds: those of the editor without bullet and numbered lists (their items show as
 * plain paragraphs), with italic, and without a limit.
 */
export function viewerExtensions(): AnyExtension[] {
  return [...sharedKinds(), Italic];
}

/** The editor's kinds without a limit, for reading documents outside an editor (tests, tools). */
export function editorKindsWithoutLimit(): AnyExtension[] {
  return [...sharedKinds(), BulletList, NumberedList, ListItem];
}
