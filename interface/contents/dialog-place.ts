// Where the note pane's dialogs sit: pure arithmetic on the rectangles they are opened with and the
// window size, so that each dialog can place itself again when the window changes.

/** Width of the add dialog and of the item dialogs. */
export const contentDialogWidth = 260;

/**
 * The add dialog: its left edge 110 px left of the add button's, its bottom 55 px above the window's
 * bottom; kept 10 px inside the window's sides when the window is too narrow for that.
 */
export function placeAddContentDialog(buttonLeft: number, windowWidth: number): { left: number; bottom: number } {
  const left = buttonLeft - 110;
  const most = windowWidth - contentDialogWidth - 10;
  return { left: Math.max(10, Math.min(left, most)), bottom: 55 };
}

/**
 * An item dialog of `height`: its right edge on the item's right edge, its top at the clicked button's
 * top, or the window height less its height less 20 px when it would reach below the window.
 */
export function placeItemDialog(
  itemRight: number,
  buttonTop: number,
  height: number,
  windowHeight: number,
): { left: number; top: number } {
  const top = buttonTop + height > windowHeight ? windowHeight - height - 20 : buttonTop;
  return { left: itemRight - contentDialogWidth, top: Math.max(0, top) };
}
