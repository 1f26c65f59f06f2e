// The parts of a flash card's sides and which of them are switched on.
import type { CardData } from '../../store';
import type { IconName } from '../icon-paths';

export type Side = 'q' | 'a';
export type PartKind = 'text' | 'img' | 'code' | 'sketch';

/** The parts of a side in the order they are shown, with the icon of their button. */
export const partKinds: readonly { kind: PartKind; icon: IconName }[] = [
  { kind: 'text', icon: 'abc' },
  { kind: 'img', icon: 'image' },
  { kind: 'code', icon: 'code' },
  { kind: 'sketch', icon: 'stylus_note' },
];

export function partName(side: Side, kind: PartKind): `${Side}_${PartKind}` {
  return `${side}_${kind}`;
}

/** Whether a part is switched on: only exactly true counts (a card from another device may hold anything). */
export function isOn(data: unknown, side: Side, kind: PartKind): boolean {
  if (typeof data !== 'object' || data === null) return false;
  return (data as Partial<Record<keyof CardData, unknown>>)[partName(side, kind)] === true;
}

/** Widths of the note's content list above which a card shows its sides side by side. */
export const wideAbove = 839;
