// The line limit of a code block: a CodeMirror transaction filter that refuses every change whose text
// would hold more lines than allowed, whole, whatever made it (typing, pasting, a text from another
// device), and the check at dispatch for the changes that skip filters (undo and redo). No DOM and no
// Svelte here.
import { EditorState, Prec, type Extension, type Transaction } from '@codemirror/state';

/** Lines allowed in an item of the note pane (payload type ""). */
export const noteCodeMaxLines = 1000;
/** Lines allowed in a flash-card side ("q_code", "a_code"). */
export const cardCodeMaxLines = 100;

/** The limit for a payload type: 1000 for the item's own payload, 100 for a flash-card side. */
export function codeMaxLines(payloadType: string): number {
  return payloadType === '' ? noteCodeMaxLines : cardCodeMaxLines;
}

/**
 * Whether a change from a text of `before` lines to one of `after` stays allowed. Over the limit, a
 * change is refused unless it adds no line: a text stored over the limit (written elsewhere, or in an
 * older version) can still be shortened and edited line by line.
 */
export function isLineCountAllowed(before: number, after: number, limit: number): boolean {
  return after <= limit || after <= before;
}

/**
 * The filter as an editor extension; `onRefused` is called (synchronously, during the dispatch) for each
 * refused change. Line counts are the editor's own: the empty text is one line, and "\r\n", "\r" and
 * "\n" each end one. It takes the highest precedence so that it judges the transaction as the other
 * filters (re-indenting on input) left it.
 */
export function lineLimitFilter(limit: number, onRefused: () => void): Extension {
  return Prec.highest(
    EditorState.transactionFilter.of((transaction) => {
      if (!transaction.docChanged) return transaction;
      const after = transaction.newDoc.lines;
      if (isLineCountAllowed(transaction.startState.doc.lines, after, limit)) return transaction;
      onRefused();
      // Nothing to dispatch: neither the change nor its selection or effects happen.
      return [];
    }),
  );
}

/**
 * The transactions of one dispatch that stay within the limit: all of them, or those before the first
 * that does not (the later ones build on it and go too), with `refused` telling which case it was. The
 * filter judges ordinary changes; this catches undo and redo, which skip filters and can bring back lines
 * that were moved past a text from another device.
 */
export function withinLineLimit(
  transactions: readonly Transaction[],
  limit: number,
): { accepted: readonly Transaction[]; refused: boolean } {
  const index = transactions.findIndex(
    (transaction) =>
      transaction.docChanged && !isLineCountAllowed(transaction.startState.doc.lines, transaction.newDoc.lines, limit),
  );
  if (index < 0) return { accepted: transactions, refused: false };
  return { accepted: transactions.slice(0, index), refused: true };
}
