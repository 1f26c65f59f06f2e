// Placing the notebook dialogs: pure arithmetic on the window size and the rectangles the dialogs are
// opened with, so that the rules can be read and tested apart from the components.

/** A screen rectangle as the dialogs get it in their data. */
export interface Rect {
  top: number;
  left: number;
  width: number;
  height: number;
}

/** A number from dialog data, or `fallback` when the member is missing or not a finite number. */
export function finiteOr(value: unknown, fallback: number): number {
  return typeof value === 'number' && Number.isFinite(value) ? value : fallback;
}

/** The rectangle in dialog data, with every member that is not a finite number read as 0. */
export function rectFrom(value: unknown): Rect {
  const member = (name: keyof Rect) => finiteOr((value as Record<string, unknown> | null | undefined)?.[name], 0);
  return { top: member('top'), left: member('left'), width: member('width'), height: member('height') };
}

/** The add dialog: as wide as the list less 10 px, 5 px right of the list's left edge, 55 px above the bottom. */
export function placeAddDialog(listLeft: number, listWidth: number): { left: number; width: number; bottom: number } {
  return { left: listLeft + 5, width: Math.max(0, listWidth - 10), bottom: 55 };
}

/**
 * The "more" dialog: the row's width at the row's top left corner; moved to end 20 px before the right
 * edge when it would reach past it, and moved up to end 20 px (plus the bottom safe-area inset) above
 * the bottom when it would reach below the window less that inset.
 */
export function placeRowDialog(
  row: Rect,
  dialogHeight: number,
  windowWidth: number,
  windowHeight: number,
  bottomInset: number,
): { left: number; top: number; width: number } {
  let left = row.left;
  let top = row.top;
  if (left + row.width > windowWidth) left = windowWidth - row.width - 20;
  if (top + dialogHeight > windowHeight - bottomInset) top = windowHeight - dialogHeight - 20 - bottomInset;
  return { left, top, width: row.width };
}
