// What the two item dialogs share: reading their data and placing themselves at the item.
import type { ContentRecord } from '../store';
import { rectFrom, type Rect } from '../notebooks/dialog-geometry';
import { placeItemDialog } from './dialog-place';

export interface ItemDialogData {
  content: ContentRecord;
  /** The clicked more button. */
  position: Rect;
}

/** The item dialogs' data; a missing content reads as an empty record of an unknown type. */
export function readItemDialogData(data: Record<string, unknown>): ItemDialogData {
  const content = (typeof data.content === 'object' && data.content !== null ? data.content : {}) as ContentRecord;
  return { content, position: rectFrom(data.position) };
}

/**
 * The place of an item dialog of `height` for the item `contentId`: the item's frame is looked up on
 * screen for its right edge (the button's right edge when the frame is gone).
 */
export function placeAtItem(contentId: unknown, button: Rect, height: number): { left: number; top: number } {
  const frame =
    typeof contentId === 'string' ? document.querySelector(`[data-content-id="${CSS.escape(contentId)}"]`) : null;
  const right = frame?.getBoundingClientRect().right ?? button.left + button.width;
  return placeItemDialog(right, button.top, height, window.innerHeight);
}
