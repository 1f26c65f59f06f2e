// A rich text drawn without an editor: the stored HTML goes through the editor's own schema (parsed as
// the editor parses it, written back with the schema's DOM serializer), so what is shown is exactly what
// the editor will show once it is built, minus the editing. The note pane shows this first and builds
// the editor on the first press, focus or idle moment (../lazy-editors.ts). Needs a DOM.
import { createDocument, getSchema, isActive } from '@tiptap/core';
import { DOMSerializer, type Node as ProseMirrorNode, type Schema } from '@tiptap/pm/model';
import { EditorState } from '@tiptap/pm/state';
import { editorKindsWithoutLimit } from './richtext-extensions';

let schema: Schema | undefined;
let serializer: DOMSerializer | undefined;

/** The editor's schema, made once and shared by every static rendering. */
function sharedSchema(): Schema {
  schema ??= getSchema(editorKindsWithoutLimit());
  return schema;
}

/** What a static rendering shows, for the parts of the editor that depend on the document. */
export interface StaticDocument {
  /** The document holds some text (else the placeholder shows). */
  hasText: boolean;
  /** Whether each named node or mark is active where the editor's caret starts (its toolbar states). */
  isActive(name: string): boolean;
}

/** Whether document `doc` holds some text. */
export function hasTextIn(doc: ProseMirrorNode): boolean {
  let found = false;
  doc.descendants((node) => {
    if (found) return false;
    if (node.isText && node.text !== '') found = true;
    return !found;
  });
  return found;
}

/**
 * Replaces the children of `into` with the rendering of `html` (a rich text's stored HTML; anything that
 * is not a text shows as an empty document). Empty text blocks get the line break the editor gives them,
 * so they keep their height. Throws only on a failure of the schema itself.
 */
export function renderStaticDocument(html: string, into: HTMLElement): StaticDocument {
  const shared = sharedSchema();
  const doc = createDocument(html, shared);
  serializer ??= DOMSerializer.fromSchema(shared);
  const fragment = serializer.serializeFragment(doc.content, { document: into.ownerDocument });
  // The editor draws an empty text block with a trailing break, which gives it a line's height.
  for (const block of fragment.querySelectorAll('p, h1, h2, h3')) {
    if (block.childNodes.length === 0) {
      const filler = into.ownerDocument.createElement('br');
      filler.className = 'ProseMirror-trailingBreak';
      block.append(filler);
    }
  }
  into.replaceChildren(fragment);
  // The editor's caret starts at the document's start: its toolbar shows what is active there.
  const state = EditorState.create({ doc });
  return { hasText: hasTextIn(doc), isActive: (name) => isActive(state, name) };
}
