// The length limit of a rich-text document: a ProseMirror filter that refuses every change whose
// document would hold more plain-text characters than allowed, whole, whatever made it (typing,
// pasting, formatting, undo, a document from another device). No DOM and no Svelte here.
import { Extension } from '@tiptap/core';
import type { Node as ProseMirrorNode } from '@tiptap/pm/model';
import { Plugin, PluginKey } from '@tiptap/pm/state';

/** Characters allowed in an item of the note pane (payload type ""). */
export const noteTextMaxCharacters = 20000;
/** Characters allowed in a flash-card side ("q_text", "a_text"). */
export const cardTextMaxCharacters = 2000;

/** The limit for a payload type: 20000 for the item's own payload, 2000 for a flash-card side. */
export function richTextMaxCharacters(payloadType: string): number {
  return payloadType === '' ? noteTextMaxCharacters : cardTextMaxCharacters;
}

/** Characters of `text` as a person counts them: a character outside the BMP counts once. */
export function countCharacters(text: string): number {
  let count = text.length;
  for (let i = 0; i < text.length - 1; i++) {
    const unit = text.charCodeAt(i);
    if (unit >= 0xd800 && unit <= 0xdbff) {
      const next = text.charCodeAt(i + 1);
      if (next >= 0xdc00 && next <= 0xdfff) {
        count--;
        i++;
      }
    }
  }
  return count;
}

/** The characters of a document's plain text (all its text, no separators between blocks). */
export function documentCharacters(doc: ProseMirrorNode): number {
  return countCharacters(doc.textContent);
}

/**
 * Whether a change from a document of `before` characters to one of `after` stays allowed. Over the
 * limit, a change is refused unless it makes no document longer: a document stored over the limit
 * (written elsewhere) can still be shortened.
 */
export function isLengthAllowed(before: number, after: number, limit: number): boolean {
  return after <= limit || after <= before;
}

export const lengthLimitKey = new PluginKey('lengthLimit');

/** The filter as a ProseMirror plugin; `onRefused` is called (synchronously) for each refused change. */
export function lengthLimitPlugin(limit: number, onRefused: () => void): Plugin {
  // The count of the last document seen: the next change starts from it when it was accepted.
  let knownDoc: ProseMirrorNode | undefined;
  let knownCount = 0;
  const countOf = (doc: ProseMirrorNode): number => {
    if (doc !== knownDoc) {
      knownDoc = doc;
      knownCount = documentCharacters(doc);
    }
    return knownCount;
  };
  return new Plugin({
    key: lengthLimitKey,
    filterTransaction(transaction, state) {
      if (!transaction.docChanged) return true;
      const after = countOf(transaction.doc);
      if (after <= limit) return true;
      const before = documentCharacters(state.doc);
      if (isLengthAllowed(before, after, limit)) return true;
      onRefused();
      return false;
    },
  });
}

export interface LengthLimitOptions {
  limit: number;
  onRefused: () => void;
}

/** The filter as a TipTap extension. */
export const LengthLimit = Extension.create<LengthLimitOptions>({
  name: 'lengthLimit',
  addOptions() {
    return { limit: noteTextMaxCharacters, onRefused: () => {} };
  },
  addProseMirrorPlugins() {
    return [lengthLimitPlugin(this.options.limit, this.options.onRefused)];
  },
});
