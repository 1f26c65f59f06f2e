// Where the notebook view's dialogs sit on screen: computed from the rectangle of the element that
// opened them and the window size, so each dialog can place itself again when the window changes.
// Pure apart from `boxOf` and `bottomInset`, which read the page.
import type { Rect } from './dialog-geometry';

/** The rectangle of `element` as a plain object, to hand to a dialog in its data. */
export function boxOf(element: Element): Rect {
  const rect = element.getBoundingClientRect();
  return { left: rect.left, top: rect.top, width: rect.width, height: rect.height };
}

/** The bottom safe-area inset of the page in pixels (0 where the platform has none). */
export function bottomInset(): number {
  const value = getComputedStyle(document.documentElement).getPropertyValue('--safe-area-inset-bottom');
  return Number.parseFloat(value) || 0;
}

/** Width of the note dialogs and the notebook menu. */
export const noteDialogWidth = 260;

/** The modes of a note's "more" dialog. */
export type EditNoteMode = 'choose' | 'rename' | 'addBelow' | 'addChild';

/** Height of the "more" dialog of a note in each mode. */
export const editNoteHeights: Record<EditNoteMode, number> = {
  choose: 228,
  rename: 140,
  addBelow: 100,
  addChild: 150,
};

export interface EditNotePlacement {
  left: number;
  top: number;
  height: number;
}

/**
 * The place of a note's "more" dialog: at the row's top left corner; ending 20 px before the window's
 * right edge when it would reach past it; never left of the tree pane's left edge plus 10 px; in the
 * add-as-sub-note mode 48 px higher and, if needed, further left to end 50 px before the right edge;
 * and, when it would reach below the window less the bottom inset, with its top at the window height
 * less its height less 20 px less that inset.
 */
export function placeEditNoteDialog(
  row: Rect,
  mode: EditNoteMode,
  window: { width: number; height: number; bottomInset: number },
  treeLeft: number,
): EditNotePlacement {
  const width = noteDialogWidth;
  const height = editNoteHeights[mode];
  let left = row.left;
  if (left + width > window.width) left = window.width - width - 20;
  if (mode === 'addChild' && left + width > window.width - 50) left = window.width - width - 50;
  left = Math.max(left, treeLeft + 10);
  let top = mode === 'addChild' ? row.top - 48 : row.top;
  if (top + height > window.height - window.bottomInset) top = window.height - height - 20 - window.bottomInset;
  return { left, top, height };
}
