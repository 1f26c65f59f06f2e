// Expanding, revealing and scrolling to notes of the open notebook's tree. The tree pane shows only
// the rows in view, each at a fixed height, so a row's place follows from its position among the rows
// on screen; these helpers compute it instead of looking for the row's element.
import { get } from 'svelte/store';
import { getStateIsProgressing, setStateIsProgressing } from '../core/state';
import { modifyNote } from '../store';
import { ancestorIds, isExpanded } from './note-tree-model';
import {
  getExpandedOverrides,
  getNoteTreeCounts,
  overrideExpanded,
  stateNoteTree,
  stateTreeRows,
} from './note-tree-state';

/** Height of a row. */
export const rowHeight = 40;
/** Distance from the top of one row to the top of the next. */
export const rowPitch = 48;
/** Indentation per level of sub-notes: one row height. */
export const indentPerLevel = 40;
/** Space above the first row. */
export const treePaddingTop = 8;

/** Top of the row at `index` among the rows on screen, from the top of the scrolled content. */
export function rowTop(index: number): number {
  return treePaddingTop + index * rowPitch;
}

let scrollArea: HTMLElement | undefined;

/** Registers the tree pane's scrolling element (undefined when it is taken down). */
export function setTreeScrollArea(element: HTMLElement | undefined): void {
  scrollArea = element;
}

/** The tree pane's scrolling element, if the tree is shown. */
export function getTreeScrollArea(): HTMLElement | undefined {
  return scrollArea;
}

/**
 * Writes `showChildren` of note `noteId`: false when `shownExpandedNow` is the text "true", true for any
 * other value. The tree shows the change at once. Rejects with the store's error (the tree then shows
 * the stored state again).
 */
export async function toggle_showChildren(noteId: string, shownExpandedNow: unknown): Promise<void> {
  const value = shownExpandedNow !== 'true';
  const settle = overrideExpanded(noteId, value);
  try {
    await modifyNote(noteId, 'showChildren', value);
    settle(true);
  } catch (error) {
    settle(false);
    throw error;
  }
}

/**
 * The expander's click: `toggle_showChildren` under the progress flag, from the click until the write has
 * finished. Ignored (resolves at once, writes nothing) while the flag is set. Never rejects: a failure is
 * logged ("error:") and clears the flag.
 */
export async function toggleShowChildrenOnClick(noteId: string, shownExpandedNow: unknown): Promise<void> {
  if (getStateIsProgressing()) return;
  setStateIsProgressing(true);
  try {
    await toggle_showChildren(noteId, shownExpandedNow);
  } catch (error) {
    console.error('error:', error);
  } finally {
    setStateIsProgressing(false);
  }
}

/**
 * Expands every collapsed ancestor of note `noteId`, all writes issued together, under the progress
 * flag. Does nothing when all are expanded, when the note is not in the tree or while the flag is set.
 * Never rejects: a failure is logged ("error: ") and clears the flag.
 */
export async function revealSelectedNote(noteId: string): Promise<void> {
  const tree = get(stateNoteTree);
  const shown = getExpandedOverrides();
  const collapsed = ancestorIds(tree, noteId).filter((id) => !isExpanded(tree.places.get(id)!.node, shown));
  if (collapsed.length === 0 || getStateIsProgressing()) return;
  setStateIsProgressing(true);
  try {
    await Promise.all(collapsed.map((id) => toggle_showChildren(id, false)));
  } catch (error) {
    console.error('error: ', error);
  } finally {
    setStateIsProgressing(false);
  }
}

const waitStepMs = 100;

/**
 * Waits until the displayed tree holds every note of the latest query result. Gives false after 100
 * attempts, and from the fifth attempt on when no tree is open, no result has arrived or the tree shows
 * no note; true as soon as the counts agree. Tries again every 100 ms; `attempt` starts at 0.
 */
export async function waitListFullyRendered(attempt = 0): Promise<boolean> {
  if (attempt >= 100) {
    console.log('---safety overload return');
    return false;
  }
  const counts = getNoteTreeCounts();
  if (attempt >= 5 && (!counts.open || counts.latest === undefined || counts.shown === 0)) return false;
  if (counts.open && counts.shown === counts.latest) return true;
  await new Promise((resolve) => setTimeout(resolve, waitStepMs));
  return waitListFullyRendered(attempt + 1);
}

/**
 * Scrolls `area` (the tree pane) so that the row of note `noteId` sits 200 px below its top edge and
 * 40 px right of its left edge. Logs "---item not in list" and does nothing when the row is not on
 * screen (collapsed away, or not in the tree).
 */
export function scrollToItem(area: HTMLElement | undefined, noteId: string, behavior: ScrollBehavior): void {
  const rows = get(stateTreeRows);
  const index = rows.findIndex((row) => row.node.id === noteId);
  if (!area || index < 0) {
    console.log('---item not in list');
    return;
  }
  area.scrollTo({ top: rowTop(index) - 200, left: rows[index]!.depth * indentPerLevel - 40, behavior });
}

/** Resolves true once note `noteId` has a row on screen, false when `timeoutMs` passed first. */
export function whenRowShown(noteId: string, timeoutMs = 3000): Promise<boolean> {
  return new Promise((resolve) => {
    let done = false;
    let unsubscribe: (() => void) | undefined;
    const finish = (shown: boolean) => {
      if (done) return;
      done = true;
      clearTimeout(timer);
      queueMicrotask(() => unsubscribe?.());
      resolve(shown);
    };
    const timer = setTimeout(() => finish(false), timeoutMs);
    unsubscribe = stateTreeRows.subscribe((rows) => {
      if (rows.some((row) => row.node.id === noteId)) finish(true);
    });
  });
}

/** Scrolls the tree pane smoothly to its bottom once note `noteId` has its row, at the earliest after `delayMs`. */
export async function scrollTreeToBottomFor(noteId: string, delayMs: number): Promise<void> {
  await Promise.all([whenRowShown(noteId), new Promise((resolve) => setTimeout(resolve, delayMs))]);
  scrollArea?.scrollTo({ top: scrollArea.scrollHeight, behavior: 'smooth' });
}

/**
 * Once note `noteId` has its row, scrolls the tree pane smoothly by just enough to show the row with
 * 8 px to spare when it lies lower than the pane's visible height less 8 px.
 */
export async function scrollRowIntoView(noteId: string): Promise<void> {
  if (!(await whenRowShown(noteId)) || !scrollArea) return;
  const index = get(stateTreeRows).findIndex((row) => row.node.id === noteId);
  if (index < 0) return;
  const spare = 8;
  const bottom = rowTop(index) + rowHeight - scrollArea.scrollTop;
  const limit = scrollArea.clientHeight - spare;
  if (bottom > limit) scrollArea.scrollBy({ top: bottom - limit, behavior: 'smooth' });
}
