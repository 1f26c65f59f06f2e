import { describe, expect, it } from 'vitest';
import { rowCounts, shownCount, tabLists, type CardRef, type StudyNote } from './card-counts';
import { shuffle, strongRandomInt } from './shuffle';
import { answerRight, answerWrong, chartShares, currentCardId, repeatRun, startRun, stopRun, type StudyRun } from './study-run';
import { chosenTab, tabNumber } from './tabs';

// A  (chosen)            cards: a1 tab 3, a2 tab 1
//   B (not chosen)       cards: b1 tab 3
//     C (chosen)         cards: c1 tab "3", c2 tab 24
//   D (chosen)           cards: none
// E (not chosen)         cards: e1 tab 3, bad tab values
const note = (id: string, selected: boolean, children: StudyNote[] = []): StudyNote => ({ id, selected, children });
const tree = [note('A', true, [note('B', false, [note('C', true)]), note('D', true)]), note('E', false)];
const cards: Record<string, CardRef[]> = {
  A: [
    { id: 'a1', register: 3 },
    { id: 'a2', register: 1 },
  ],
  B: [{ id: 'b1', register: 3 }],
  C: [
    { id: 'c1', register: '3' },
    { id: 'c2', register: 24 },
  ],
  E: [
    { id: 'e1', register: 3 },
    { id: 'e2', register: 25 },
    { id: 'e3', register: 'x' },
    { id: 'e4', register: null },
  ],
};
const cardsOf = (id: string): CardRef[] => cards[id] ?? [];

describe('study tabs', () => {
  it.each([
    [1, 1],
    ['3', 3],
    [' 7 ', 7],
    [24, 24],
    [0, undefined],
    [25, undefined],
    ['3.5', undefined],
    [2.5, undefined],
    ['', undefined],
    [true, undefined],
    [null, undefined],
  ])('reads %j as tab %j', (value, tab) => {
    expect(tabNumber(value)).toBe(tab);
  });

  it('falls back to tab 1 for an unusable chosen tab', () => {
    expect(chosenTab('abc')).toBe(1);
    expect(chosenTab('3')).toBe(3);
  });
});

describe('card counts', () => {
  it('lists the cards of each tab in display order, chosen notes apart, unusable tabs left out', () => {
    const lists = tabLists(tree, cardsOf);
    expect(lists.all[2]).toEqual(['a1', 'b1', 'c1', 'e1']);
    expect(lists.selected[2]).toEqual(['a1', 'c1']);
    expect(lists.all[0]).toEqual(['a2']);
    expect(lists.selected[23]).toEqual(['c2']);
    expect(lists.all).toHaveLength(24);
    expect(lists.all.flat()).not.toContain('e2');
  });

  it.each([
    // note, expanded, shown value, red
    ['A', true, 1, false], // own: a1 only in tab 3
    ['A', false, 3, true], // a1 + b1 + c1; b1 belongs to the unchosen B
    ['B', false, 2, false], // b1 + c1; C below is chosen
    ['C', false, 1, false],
    ['D', false, 0, false],
    ['E', false, 1, false],
  ] as const)('row %s expanded=%s shows %d, red=%s', (id, expanded, value, red) => {
    const counts = rowCounts(tree, cardsOf, 3);
    expect(shownCount(counts.get(id)!, expanded)).toEqual({ value, red });
  });
});

describe('shuffle', () => {
  it('keeps every element', () => {
    expect(shuffle(['a', 'b', 'c', 'd']).sort()).toEqual(['a', 'b', 'c', 'd']);
    expect(shuffle([])).toEqual([]);
  });

  it('draws bounded integers from the strong source', () => {
    for (let i = 0; i < 1000; i++) {
      const value = strongRandomInt(4);
      expect(value).toBeGreaterThanOrEqual(0);
      expect(value).toBeLessThanOrEqual(4);
    }
  });

  it('makes each of the 24 orders of four cards about equally often', () => {
    // Seeded: a small linear congruential generator drives the Fisher-Yates steps.
    let seed = 12345;
    const seeded = (max: number): number => {
      seed = (Math.imul(seed, 1103515245) + 12345) >>> 0;
      return Math.floor((seed / 0x1_0000_0000) * (max + 1));
    };
    const runs = 24_000;
    const counts = new Map<string, number>();
    for (let i = 0; i < runs; i++) {
      const key = shuffle(['a', 'b', 'c', 'd'], seeded).join('');
      counts.set(key, (counts.get(key) ?? 0) + 1);
    }
    expect(counts.size).toBe(24);
    const expected = runs / 24;
    const chiSquare = [...counts.values()].reduce((sum, n) => sum + (n - expected) ** 2 / expected, 0);
    // 23 degrees of freedom: 49.7 is the 0.1 percent critical value.
    expect(chiSquare).toBeLessThan(49.7);
  });
});

describe('a study run', () => {
  const inOrder = (max: number): number => max; // no swaps: the pass keeps the given order
  const ten = Array.from({ length: 10 }, (_, i) => `c${i}`);

  it('moves a card answered right out of the remaining list and finishes after the last card', () => {
    let run: StudyRun = startRun(1, ['x'], inOrder);
    run = answerRight(run);
    expect(run).toMatchObject({ finished: true, right: 1, wrong: 0, remaining: [] });
  });

  it('keeps wrong cards and counts the right ones', () => {
    let run = startRun(2, ['a', 'b', 'c'], inOrder);
    run = answerWrong(run);
    expect(currentCardId(run)).toBe('b');
    run = answerRight(run);
    run = answerWrong(run);
    expect(run).toMatchObject({ finished: true, right: 1, wrong: 2, remaining: ['a', 'c'] });
  });

  it('leaves without a result when stopped on the first card', () => {
    expect(stopRun(startRun(1, ten, inOrder))).toBe('leave');
  });

  it('stopped on the fourth of ten, shows 3 answered and repeats the rest from 0', () => {
    let run = startRun(1, ten, inOrder);
    run = answerRight(run);
    run = answerWrong(run);
    run = answerRight(run);
    const stopped = stopRun(run);
    if (stopped === 'leave') throw new Error('expected a result');
    expect(stopped.finished).toBe(true);
    expect(stopped.right + stopped.wrong).toBe(3);
    expect(stopped.remaining).toHaveLength(8);
    expect(stopped.remaining).toContain('c3');
    const again = repeatRun(stopped, inOrder);
    expect(again).toMatchObject({ position: 0, right: 0, wrong: 0, finished: false, answerShown: false });
    expect([...again.order].sort()).toEqual([...stopped.remaining].sort());
  });

  it('draws bars by share with 2 percent for nothing', () => {
    expect(chartShares(1, 0)).toEqual({ right: 100, wrong: 2 });
    expect(chartShares(0, 0)).toEqual({ right: 2, wrong: 2 });
    expect(chartShares(1, 3)).toEqual({ right: 25, wrong: 75 });
  });
});
