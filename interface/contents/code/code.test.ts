// The code block's pure pieces on real CodeMirror states (no DOM): the line limit per payload type, the
// filter refusing a change whole, the replacement by a text from another device, the two extension
// lists, and the reading of stored payloads.
import { undo } from '@codemirror/commands';
import { EditorSelection, EditorState, type Transaction, type TransactionSpec } from '@codemirror/state';
import { describe, expect, it } from 'vitest';
import { codeEditorExtensions, codeTextOf, codeViewerExtensions, replaceTextFromElsewhere } from './code-extensions';
import { codeMaxLines, isLineCountAllowed, lineLimitFilter, withinLineLimit } from './line-limit';

const lines = (count: number): string => Array.from({ length: count }, (_, i) => `line ${i + 1}`).join('\n');

/** A state of `doc` under the filter alone, and the number of refusals it reported. */
function limited(doc: string, limit: number) {
  const refusals = { count: 0 };
  const state = EditorState.create({
    doc,
    selection: EditorSelection.cursor(0),
    extensions: lineLimitFilter(limit, () => refusals.count++),
  });
  return { state, refusals };
}

/** The editor's whole list, as the editor builds it. */
function editorState(doc: string, limit: number) {
  const refusals = { count: 0 };
  const state = EditorState.create({
    doc,
    extensions: codeEditorExtensions({
      limit,
      onRefused: () => refusals.count++,
      onKeyRelease: () => {},
      onChangeByPerson: () => {},
    }),
  });
  return { state, refusals };
}

describe('line limit', () => {
  it.each([
    ['', 1000],
    ['q_code', 100],
    ['a_code', 100],
  ])('allows %j %i lines', (payloadType, limit) => {
    expect(codeMaxLines(payloadType)).toBe(limit);
  });

  it.each([
    // before, after, limit, allowed
    [1, 1000, 1000, true],
    [1000, 1001, 1000, false],
    [1, 1001, 1000, false],
    [1200, 1200, 1000, true],
    [1200, 1199, 1000, true],
    [1200, 1201, 1000, false],
  ])('from %i to %i lines under %i: %s', (before, after, limit, allowed) => {
    expect(isLineCountAllowed(before, after, limit)).toBe(allowed);
  });

  it('counts the empty text as one line and every kind of line break once', () => {
    const { state, refusals } = limited('', 1);
    expect(state.update({ changes: { from: 0, insert: 'x' } }).state.doc.toString()).toBe('x');
    for (const lineBreak of ['\n', '\r\n', '\r']) {
      expect(state.update({ changes: { from: 0, insert: `a${lineBreak}b` } }).docChanged).toBe(false);
    }
    expect(refusals.count).toBe(3);
  });

  it('takes a paste up to the limit and refuses one line more whole, selection included', () => {
    const { state, refusals } = limited('', 1000);
    const toLimit = state.update({ changes: { from: 0, insert: lines(1000) }, selection: { anchor: 5 } });
    expect(toLimit.state.doc.lines).toBe(1000);
    expect(refusals.count).toBe(0);

    const over = toLimit.state.update({
      changes: { from: toLimit.state.doc.length, insert: '\n' },
      selection: { anchor: toLimit.state.doc.length + 1 },
      userEvent: 'input.paste',
    });
    expect(over.docChanged).toBe(false);
    expect(over.selection).toBeUndefined();
    expect(over.isUserEvent('input.paste')).toBe(false);
    expect(over.state.doc.toString()).toBe(lines(1000));
    expect(over.state.selection.main.head).toBe(5);
    expect(refusals.count).toBe(1);
  });

  it('lets a text stored over the limit be edited and shortened but not lengthened', () => {
    const { state, refusals } = limited(lines(1200), 1000);
    const edited = state.update({ changes: { from: 0, to: 4, insert: 'row' } });
    expect(edited.state.doc.line(1).text).toBe('row 1');
    const shortened = edited.state.update({ changes: { from: 0, to: edited.state.doc.line(2).from } });
    expect(shortened.state.doc.lines).toBe(1199);
    expect(shortened.state.update({ changes: { from: 0, insert: '\n\n' } }).docChanged).toBe(false);
    expect(refusals.count).toBe(1);
  });

  it('refuses at dispatch an undo that brings back lines moved past a text from elsewhere', () => {
    // The history skips filters: deleting lines, taking a text from another device and undoing the
    // deletion would re-insert the lines into the new text.
    const { state } = editorState(lines(600), 1000);
    const deleted = state.update({ changes: { from: state.doc.line(101).from - 1, to: state.doc.length }, userEvent: 'delete' });
    const elsewhere = deleted.state.update(replaceTextFromElsewhere(deleted.state, lines(900)));
    let undone: Transaction | undefined;
    undo({ state: elsewhere.state, dispatch: (transaction) => (undone = transaction) });
    expect(undone!.newDoc.lines).toBe(1400);
    expect(withinLineLimit([deleted, elsewhere, undone!], 1000)).toEqual({ accepted: [deleted, elsewhere], refused: true });
    expect(withinLineLimit([deleted, elsewhere], 1000)).toEqual({ accepted: [deleted, elsewhere], refused: false });
  });
});

describe('a text from another device', () => {
  const apply = (state: EditorState, spec: TransactionSpec) => state.update(spec);

  it('replaces the whole text in one change kept out of the undo history', () => {
    const { state } = editorState('local\ntext', 1000);
    const typed = state.update({ changes: { from: 0, insert: 'x' }, userEvent: 'input.type' }).state;
    const replaced = apply(typed, replaceTextFromElsewhere(typed, 'from\nelsewhere'));
    expect(replaced.state.doc.toString()).toBe('from\nelsewhere');
    let changedRanges = 0;
    replaced.changes.iterChanges(() => changedRanges++);
    expect(changedRanges).toBe(1);
    // Undo cannot bring the local text back over the text from elsewhere.
    let undone: Transaction | undefined;
    undo({ state: replaced.state, dispatch: (transaction) => (undone = transaction) });
    expect(undone?.state.doc.toString() ?? 'from\nelsewhere').toBe('from\nelsewhere');
  });

  it('is refused whole over the limit and reported', () => {
    const { state, refusals } = editorState('a few\nlines', 1000);
    const refused = apply(state, replaceTextFromElsewhere(state, lines(1200)));
    expect(refused.docChanged).toBe(false);
    expect(refused.state.doc.toString()).toBe('a few\nlines');
    expect(refusals.count).toBe(1);
  });
});

describe('extension lists', () => {
  it('make an editor with several selections and a read-only viewer with one', () => {
    const { state } = editorState('', 1000);
    expect(state.facet(EditorState.allowMultipleSelections)).toBe(true);
    expect(state.readOnly).toBe(false);
    const viewer = EditorState.create({ doc: 'a\nb', extensions: codeViewerExtensions() });
    expect(viewer.facet(EditorState.allowMultipleSelections)).toBe(false);
    expect(viewer.readOnly).toBe(true);
    const twoCursors = viewer.update({ selection: EditorSelection.create([EditorSelection.cursor(0), EditorSelection.cursor(2)]) });
    expect(twoCursors.state.selection.ranges.length).toBe(1);
  });
});

describe('stored payload data', () => {
  it.each([
    ['a\nb', 'a\nb'],
    ['', ''],
    [null, ''],
    [undefined, ''],
    [42, '42'],
    [false, 'false'],
    [{ lines: ['x'] }, '{"lines":["x"]}'],
  ])('reads %j as %j', (data, text) => {
    expect(codeTextOf(data)).toBe(text);
  });
});
