// One run of the study board as a value: the cards not yet answered right, the order of the current
// pass, the position in it and the counts. Each step gives the next state; the board does the reads
// and the tab writes. Pure: no DOM, no Svelte, no store.
import { shuffle, type RandomInt } from './shuffle';
import { tabCount } from './tabs';

export interface StudyRun {
  readonly tab: number;
  /** Ids of the cards not yet answered right in this run. */
  readonly remaining: readonly string[];
  /** The cards of the current pass in study order. */
  readonly order: readonly string[];
  readonly position: number;
  readonly answerShown: boolean;
  readonly right: number;
  readonly wrong: number;
  readonly finished: boolean;
}

/** A new run over `cards` of tab `tab`, its first pass shuffled. */
export function startRun(tab: number, cards: readonly string[], randomInt?: RandomInt): StudyRun {
  return {
    tab,
    remaining: [...cards],
    order: shuffle(cards, randomInt),
    position: 0,
    answerShown: false,
    right: 0,
    wrong: 0,
    finished: false,
  };
}

/** The id of the card at the current position, if any. */
export function currentCardId(run: StudyRun): string | undefined {
  return run.order[run.position];
}

export function showAnswer(run: StudyRun): StudyRun {
  return { ...run, answerShown: true };
}

function advance(run: StudyRun): StudyRun {
  if (run.position >= run.order.length - 1) return { ...run, finished: true };
  return { ...run, position: run.position + 1, answerShown: false };
}

/** The tab a card answered right moves to, or undefined when it stays (the last tab). */
export function nextTab(register: number): number | undefined {
  return register < tabCount ? register + 1 : undefined;
}

/** The current card answered right: out of the remaining list, counted, on to the next card. */
export function answerRight(run: StudyRun): StudyRun {
  const id = currentCardId(run);
  const remaining = run.remaining.filter((card) => card !== id);
  return advance({ ...run, remaining, right: run.right + 1 });
}

/** The current card answered wrong: it stays in the remaining list. */
export function answerWrong(run: StudyRun): StudyRun {
  return advance({ ...run, wrong: run.wrong + 1 });
}

/** Stop: at position 0 the run is left without a result ('leave'); later it finishes. */
export function stopRun(run: StudyRun): StudyRun | 'leave' {
  if (run.position === 0) return 'leave';
  return { ...run, finished: true };
}

/** A new pass over the remaining cards, counted from 0. */
export function repeatRun(run: StudyRun, randomInt?: RandomInt): StudyRun {
  return {
    ...run,
    order: shuffle(run.remaining, randomInt),
    position: 0,
    answerShown: false,
    right: 0,
    wrong: 0,
    finished: false,
  };
}

/** Bar heights of the result chart in percent; a count of 0 is drawn at 2 percent. */
export function chartShares(right: number, wrong: number): { right: number; wrong: number } {
  const total = right + wrong;
  const share = (count: number): number => (count === 0 || total === 0 ? 2 : (count / total) * 100);
  return { right: share(right), wrong: share(wrong) };
}
