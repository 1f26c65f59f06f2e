// The keyboard rules of a tree or a list whose items get the focus one at a time (the roving focus):
// which item a key moves to, expands, collapses or opens. Pure: the caller passes the rows as shown,
// top to bottom, and applies the answer. A flat list is a tree whose rows all have depth 0.

/** One shown row, as the keyboard rules need it. */
export interface NavRow {
  id: string;
  depth: number;
  hasChildren: boolean;
  expanded: boolean;
  /** The text that type-ahead matches against. */
  name: string;
}

/** What a key asks for; "none" leaves the key to the page. */
export type NavAction =
  | { kind: 'focus'; id: string }
  | { kind: 'expand'; id: string }
  | { kind: 'collapse'; id: string }
  | { kind: 'open'; id: string }
  | { kind: 'menu'; id: string }
  | { kind: 'none' };

const none: NavAction = { kind: 'none' };

/**
 * The action for `key` pressed on the row `activeId` (WAI-ARIA tree pattern): Up/Down move by one
 * shown row, Home/End to the first/last, Right expands a closed parent or enters an open one, Left
 * collapses an open parent or moves to the row's parent, Enter and Space open, Shift+F10 and the menu
 * key ask for the row's menu. An unknown active id starts at the first row; no rows give "none".
 */
export function navKeyAction(rows: readonly NavRow[], activeId: string | undefined, key: string, shift = false): NavAction {
  if (rows.length === 0) return none;
  let index = rows.findIndex((row) => row.id === activeId);
  if (index < 0) {
    return ['ArrowDown', 'ArrowUp', 'Home', 'End'].includes(key) ? { kind: 'focus', id: rows[0]!.id } : none;
  }
  const row = rows[index]!;
  switch (key) {
    case 'ArrowDown':
      return index + 1 < rows.length ? { kind: 'focus', id: rows[index + 1]!.id } : none;
    case 'ArrowUp':
      return index > 0 ? { kind: 'focus', id: rows[index - 1]!.id } : none;
    case 'Home':
      return { kind: 'focus', id: rows[0]!.id };
    case 'End':
      return { kind: 'focus', id: rows[rows.length - 1]!.id };
    case 'ArrowRight':
      if (!row.hasChildren) return none;
      if (!row.expanded) return { kind: 'expand', id: row.id };
      return index + 1 < rows.length && rows[index + 1]!.depth > row.depth ? { kind: 'focus', id: rows[index + 1]!.id } : none;
    case 'ArrowLeft':
      if (row.hasChildren && row.expanded) return { kind: 'collapse', id: row.id };
      while (index > 0 && row.depth > 0) {
        index -= 1;
        if (rows[index]!.depth < row.depth) return { kind: 'focus', id: rows[index]!.id };
      }
      return none;
    case 'Enter':
    case ' ':
      return { kind: 'open', id: row.id };
    case 'ContextMenu':
      return { kind: 'menu', id: row.id };
    case 'F10':
      return shift ? { kind: 'menu', id: row.id } : none;
    default:
      return none;
  }
}

/**
 * Type-ahead: the first row after `activeId` (wrapping round, the active row last) whose name starts
 * with `typed`, ignoring case and leading spaces; a repeated single letter cycles through the rows
 * starting with it. Undefined when none matches or `typed` is empty.
 */
export function typeAheadMatch(rows: readonly NavRow[], activeId: string | undefined, typed: string): string | undefined {
  const wanted = typed.toLocaleLowerCase();
  if (wanted === '' || rows.length === 0) return undefined;
  const start = rows.findIndex((row) => row.id === activeId);
  // A buffer of one repeated letter ("aaa") means "the next row starting with a".
  const search = [...wanted].every((letter) => letter === wanted[0]) ? wanted[0]! : wanted;
  const from = search.length === 1 || start < 0 ? start + 1 : start;
  for (let step = 0; step < rows.length; step++) {
    const row = rows[(from + step) % rows.length]!;
    if (row.name.trimStart().toLocaleLowerCase().startsWith(search)) return row.id;
  }
  return undefined;
}
