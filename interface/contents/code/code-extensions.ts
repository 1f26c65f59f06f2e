// What a code block's editor and viewer are made of: the CodeMirror extension lists with their key
// bindings, the watch that tells the editor when to save, and the change that brings in a text written
// on another device. No language is configured: the text shows without colours and nothing is completed.
// No DOM and no Svelte here (the lists are built without a view).
import {
  autocompletion,
  closeBrackets,
  closeBracketsKeymap,
  completionKeymap,
} from '@codemirror/autocomplete';
import {
  defaultKeymap,
  history,
  historyKeymap,
  indentWithTab,
  redo,
  redoSelection,
  undo,
  undoSelection,
} from '@codemirror/commands';
import {
  bracketMatching,
  defaultHighlightStyle,
  foldGutter,
  foldKeymap,
  indentOnInput,
  syntaxHighlighting,
} from '@codemirror/language';
import { lintKeymap } from '@codemirror/lint';
import { highlightSelectionMatches, searchKeymap } from '@codemirror/search';
import {
  EditorState,
  Transaction,
  type Extension,
  type TransactionSpec,
} from '@codemirror/state';
import {
  crosshairCursor,
  drawSelection,
  dropCursor,
  EditorView,
  highlightActiveLine,
  highlightActiveLineGutter,
  highlightSpecialChars,
  keymap,
  lineNumbers,
  placeholder,
  rectangularSelection,
  type KeyBinding,
} from '@codemirror/view';
import { lineLimitFilter } from './line-limit';

/** The text an empty code block shows. */
export const codePlaceholder = 'some code';


// Undo and redo by their Windows keys whatever the platform; the rest of the history keys follow.
const historyKeys: readonly KeyBinding[] = [
  { key: 'Ctrl-z', run: undo, preventDefault: true },
  { key: 'Ctrl-y', run: redo, preventDefault: true },
  { key: 'Ctrl-u', run: undoSelection, preventDefault: true },
  { key: 'Alt-u', run: redoSelection, preventDefault: true },
  ...historyKeymap,
];

/**
 * The editor's key bindings: Backspace between an empty pair deletes both, the standard editing keys,
 * the history keys, the keys for folding, completion and diagnostics, and Tab / Shift+Tab indenting the
 * selected lines (Tab stays in the editor; Escape then Tab leaves it).
 */
export const codeEditorKeys: readonly KeyBinding[] = [
  ...closeBracketsKeymap,
  ...defaultKeymap,
  ...historyKeys,
  ...foldKeymap,
  ...completionKeymap,
  ...lintKeymap,
  indentWithTab,
];

// The block's look: a monospaced text on white that grows with its lines (the note pane scrolls).
const codeTheme = EditorView.theme({
  '&': { backgroundColor: 'white', fontSize: '14px' },
  '&.cm-focused': { outline: 'none' },
  '.cm-scroller': {
    fontFamily: 'ui-monospace, "Cascadia Mono", Consolas, "DejaVu Sans Mono", "Liberation Mono", monospace',
    lineHeight: '1.4',
  },
  '.cm-gutters': { backgroundColor: 'rgb(246, 247, 250)', color: '#888', borderRight: '1px solid #e2e2e6' },
  '.cm-content': { minHeight: '3.5em' },
});

/** Features 1 to 10 of both forms; `multipleSelections` is the only difference between them. */
function sharedFeatures(multipleSelections: boolean): Extension[] {
  return [
    codeTheme,
    placeholder(codePlaceholder),
    lineNumbers(),
    highlightActiveLineGutter(),
    highlightSpecialChars(),
    history(),
    foldGutter(),
    drawSelection(),
    dropCursor(),
    EditorState.allowMultipleSelections.of(multipleSelections),
    indentOnInput(),
    syntaxHighlighting(defaultHighlightStyle, { fallback: true }),
    bracketMatching(),
    closeBrackets(),
    autocompletion(),
    rectangularSelection(),
    crosshairCursor(),
    highlightActiveLine(),
    highlightSelectionMatches(),
  ];
}

export interface CodeEditorOptions {
  /** Most lines the text may hold (see `codeMaxLines`). */
  limit: number;
  /** Told about every change refused for the limit, during its dispatch. */
  onRefused: () => void;
  /** A key was released inside the editor. */
  onKeyRelease: () => void;
  /**
   * A person changed the text: typing, a menu paste or cut, a drop, undo or redo. Some of these come
   * without any key release (the mouse, an input method, a key still held when the window closes).
   */
  onChangeByPerson: () => void;
}

/**
 * Watches for the moments to save: every key release inside the editor and every change a person made
 * (a transaction with a user event), since a change without a key release (pasting from the context
 * menu, dropping text, an input method) would otherwise stay unsaved until the next key release, and
 * would be missing from a flush at close. A text from another device carries no user event and is never
 * reported.
 */
function saveWatch(options: CodeEditorOptions): Extension {
  return [
    EditorView.domEventHandlers({
      keyup() {
        options.onKeyRelease();
        return false;
      },
    }),
    EditorView.updateListener.of((update) => {
      if (!update.docChanged) return;
      const byPerson = update.transactions.some(
        (transaction) => transaction.docChanged && transaction.annotation(Transaction.userEvent) !== undefined,
      );
      if (byPerson) options.onChangeByPerson();
    }),
  ];
}

/**
 * The editor's extensions, in this order: placeholder, line numbers with the current line's number
 * highlighted, visible special characters, undo history, fold gutter, drawn selection and drop cursor,
 * several selections, re-indenting on input with default highlighting, bracket matching, closing of
 * brackets and quotes and completion, rectangular selection with Alt and the crosshair cursor, the
 * current line and the selection's other occurrences highlighted, the key bindings, the line limit, and
 * the save watch.
 */
export function codeEditorExtensions(options: CodeEditorOptions): Extension[] {
  return [
    ...sharedFeatures(true),
    keymap.of(codeEditorKeys),
    lineLimitFilter(options.limit, options.onRefused),
    saveWatch(options),
  ];
}

/**
 * The viewer's extensions: the editor's features with one selection only, read-only, without the line
 * limit and the save watch, and with the search keys (Ctrl+F opens the search panel) added.
 */
export function codeViewerExtensions(): Extension[] {
  return [
    ...sharedFeatures(false),
    EditorState.readOnly.of(true),
    keymap.of([...searchKeymap, ...codeEditorKeys]),
  ];
}

/**
 * The change that replaces the whole text with `text` from another device: one change without a user
 * event (so no save follows), kept out of the undo history, and subject to the line limit like any other change.
 */
export function replaceTextFromElsewhere(state: EditorState, text: string): TransactionSpec {
  return {
    changes: { from: 0, to: state.doc.length, insert: text },
    annotations: Transaction.addToHistory.of(false),
  };
}

/**
 * The text of a payload's `data`: a text as it is; nothing (null, absent) as the empty text; a number or
 * a boolean in its written form; anything else (a wrong type from another device) as its JSON, so that
 * what it held stays readable instead of being dropped.
 */
export function codeTextOf(data: unknown): string {
  if (typeof data === 'string') return data;
  if (data === null || data === undefined) return '';
  if (typeof data === 'number' || typeof data === 'boolean') return String(data);
  try {
    return JSON.stringify(data) ?? '';
  } catch {
    return '';
  }
}
