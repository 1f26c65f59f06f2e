// The tree keyboard rules against one small tree as shown:
//   A (open) > A1, A2 (closed, has children); B; C (open) > C1 > C11 (leaf)
import { describe, expect, it } from 'vitest';
import { navKeyAction, typeAheadMatch, type NavRow } from './tree-keys';

const row = (id: string, depth: number, hasChildren = false, expanded = false, name = id): NavRow => ({
  id,
  depth,
  hasChildren,
  expanded,
  name,
});

const rows: NavRow[] = [
  row('A', 0, true, true, 'Apple'),
  row('A1', 1, false, false, 'Apricot'),
  row('A2', 1, true, false, 'avocado'),
  row('B', 0, false, false, 'Banana'),
  row('C', 0, true, true, 'Cherry'),
  row('C1', 1, true, true, 'Citrus'),
  row('C11', 2, false, false, 'Clementine'),
];

describe('navKeyAction', () => {
  it.each([
    ['A', 'ArrowDown', { kind: 'focus', id: 'A1' }],
    ['C11', 'ArrowDown', { kind: 'none' }],
    ['A', 'ArrowUp', { kind: 'none' }],
    ['B', 'ArrowUp', { kind: 'focus', id: 'A2' }],
    ['B', 'Home', { kind: 'focus', id: 'A' }],
    ['A1', 'End', { kind: 'focus', id: 'C11' }],
    // Right: a closed parent opens, an open one is entered, a leaf does nothing.
    ['A2', 'ArrowRight', { kind: 'expand', id: 'A2' }],
    ['C', 'ArrowRight', { kind: 'focus', id: 'C1' }],
    ['B', 'ArrowRight', { kind: 'none' }],
    // Left: an open parent closes, anything else moves to its parent, a closed top row stays.
    ['C1', 'ArrowLeft', { kind: 'collapse', id: 'C1' }],
    ['C11', 'ArrowLeft', { kind: 'focus', id: 'C1' }],
    ['A2', 'ArrowLeft', { kind: 'focus', id: 'A' }],
    ['B', 'ArrowLeft', { kind: 'none' }],
    ['B', 'Enter', { kind: 'open', id: 'B' }],
    ['B', ' ', { kind: 'open', id: 'B' }],
    ['B', 'ContextMenu', { kind: 'menu', id: 'B' }],
    ['B', 'F10', { kind: 'none' }],
    ['B', 'x', { kind: 'none' }],
    // A row that went away starts the arrows over at the top.
    ['gone', 'ArrowDown', { kind: 'focus', id: 'A' }],
    ['gone', 'Enter', { kind: 'none' }],
  ])('%s + %s', (active, key, expected) => {
    expect(navKeyAction(rows, active, key)).toEqual(expected);
  });

  it('Shift+F10 asks for the menu; no rows ask for nothing', () => {
    expect(navKeyAction(rows, 'C', 'F10', true)).toEqual({ kind: 'menu', id: 'C' });
    expect(navKeyAction([], undefined, 'ArrowDown')).toEqual({ kind: 'none' });
  });

  it('Down from the top reaches every row once, in order, and Up walks back', () => {
    const seen = ['A'];
    for (let action = navKeyAction(rows, 'A', 'ArrowDown'); action.kind === 'focus'; ) {
      seen.push(action.id);
      action = navKeyAction(rows, action.id, 'ArrowDown');
    }
    expect(seen).toEqual(rows.map((entry) => entry.id));
    let back = 'C11';
    for (let step = 0; step < rows.length - 1; step++) back = (navKeyAction(rows, back, 'ArrowUp') as { id: string }).id;
    expect(back).toBe('A');
  });
});

describe('typeAheadMatch', () => {
  it.each([
    ['A', 'b', 'B'],
    ['A', 'B', 'B'],
    // One letter again moves on to the next row with it, wrapping round.
    ['A', 'a', 'A1'],
    ['A1', 'aa', 'A2'],
    ['A2', 'a', 'A'],
    // More letters keep the row that still matches.
    ['C', 'ci', 'C1'],
    ['C1', 'cl', 'C11'],
    ['A', 'z', undefined],
    ['A', '', undefined],
  ])('from %s, typing "%s"', (active, typed, expected) => {
    expect(typeAheadMatch(rows, active, typed)).toBe(expected);
  });
});
