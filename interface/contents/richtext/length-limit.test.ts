import { getSchema } from '@tiptap/core';
import type { Node as ProseMirrorNode, Schema } from '@tiptap/pm/model';
import { EditorState, TextSelection } from '@tiptap/pm/state';
import { describe, expect, it } from 'vitest';
import { countCharacters, documentCharacters, lengthLimitPlugin, richTextMaxCharacters } from './length-limit';
import { editorKindsWithoutLimit } from './richtext-extensions';

const schema: Schema = getSchema(editorKindsWithoutLimit());

const paragraph = (text: string) => schema.node('paragraph', null, text ? [schema.text(text)] : []);
const doc = (...blocks: ProseMirrorNode[]) => schema.node('doc', null, blocks);

function stateWithLimit(document: ProseMirrorNode, limit: number) {
  let refused = 0;
  const state = EditorState.create({ schema, doc: document, plugins: [lengthLimitPlugin(limit, () => refused++)] });
  return { state, refusals: () => refused };
}

describe('the rich-text length limit', () => {
  it('is 20000 for an item of the note pane and 2000 for a flash-card side', () => {
    expect([richTextMaxCharacters(''), richTextMaxCharacters('q_text'), richTextMaxCharacters('a_text')]).toEqual([20000, 2000, 2000]);
  });

  it('counts the plain text of all blocks without separators, a character outside the BMP once', () => {
    expect(documentCharacters(doc(paragraph('abc'), schema.node('heading', { level: 1 }, [schema.text('de')]), paragraph('')))).toBe(5);
    const list = schema.node('bulletList', null, [schema.node('listItem', null, [paragraph('xy')])]);
    expect(documentCharacters(doc(list))).toBe(2);
    expect(countCharacters('a😀b')).toBe(3);
    expect(countCharacters('\ud83d')).toBe(1);
  });

  it('lets a change up to the limit through and refuses one past it whole, telling each refusal', () => {
    const { state, refusals } = stateWithLimit(doc(paragraph('x'.repeat(8))), 10);
    const upTo = state.apply(state.tr.insertText('yy', 9));
    expect(upTo.doc.textContent).toBe('x'.repeat(8) + 'yy');
    expect(refusals()).toBe(0);

    const past = upTo.apply(upTo.tr.insertText('z', 11));
    expect(past).toBe(upTo);
    const pasted = upTo.apply(upTo.tr.replaceWith(1, 11, schema.text('p'.repeat(11))));
    expect(pasted).toBe(upTo);
    expect(refusals()).toBe(2);

    // Formatting or moving the selection changes no length and passes.
    const bold = upTo.apply(upTo.tr.addMark(1, 5, schema.marks.bold!.create()));
    expect(bold.doc.rangeHasMark(1, 5, schema.marks.bold!)).toBe(true);
    expect(bold.apply(bold.tr.setSelection(TextSelection.create(bold.doc, 3))).selection.from).toBe(3);
    expect(refusals()).toBe(2);
  });

  it('refuses a whole replacement of the document past the limit (as a foreign write makes)', () => {
    const { state, refusals } = stateWithLimit(doc(paragraph('short')), 20000);
    const next = state.apply(state.tr.replaceWith(0, state.doc.content.size, paragraph('w'.repeat(20001))));
    expect(next.doc.textContent).toBe('short');
    expect(refusals()).toBe(1);
  });

  it('lets a document stored over the limit be shortened but not lengthened', () => {
    const { state, refusals } = stateWithLimit(doc(paragraph('x'.repeat(12))), 10);
    const shorter = state.apply(state.tr.delete(1, 2));
    expect(documentCharacters(shorter.doc)).toBe(11);
    expect(shorter.apply(shorter.tr.insertText('y', 1))).toBe(shorter);
    expect(refusals()).toBe(1);
  });
});
