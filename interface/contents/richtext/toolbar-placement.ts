// Where a focused editor's toolbar goes while the note list scrolls: fixed at the top of the visible
// list while the editing area crosses that line, else in its place. No DOM and no Svelte here.

/** Height of the toolbar row. */
export const toolbarHeight = 40;
/** Room left for the list's scroll bar when the toolbar is fixed. */
const scrollBarRoom = 17;

export interface ToolbarPlacementInput {
  /** The visible note list's box in the window. */
  list: { top: number; left: number; width: number };
  /** Bottom edge of the note search bar while it is open and below the list's top. */
  searchBarBottom?: number;
  /** The editing area's top and bottom edges in the window. */
  area: { top: number; bottom: number };
  /** For a flash-card side: the card's box; the fixed toolbar takes its width. */
  card?: { left: number; width: number };
}

export type ToolbarPlacement = { fixed: false } | { fixed: true; top: number; left: number; width: number };

/**
 * Let T be the top of the visible list (below the search bar while that is open) and L = T + 40.
 * When the editing area's top is above L and its bottom below L, the toolbar is fixed at T, as wide
 * as the list less 17 px (or as the card); otherwise it sits in its place.
 */
export function placeToolbar(input: ToolbarPlacementInput): ToolbarPlacement {
  const top = Math.max(input.list.top, input.searchBarBottom ?? -Infinity);
  const line = top + toolbarHeight;
  if (!(input.area.top < line && input.area.bottom > line)) return { fixed: false };
  if (input.card) return { fixed: true, top, left: input.card.left, width: input.card.width };
  return { fixed: true, top, left: input.list.left, width: input.list.width - scrollBarRoom };
}
