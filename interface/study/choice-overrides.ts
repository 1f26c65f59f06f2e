// Choices shown ahead of the store. Ticking a note writes it and every note below it one after the
// other, and the tree shows the stored choices only once it is ordered again after the writes; the
// list and its counts show the new choices at once through these overrides. An override ends when a
// tree built from a result that arrived after its write is shown, or when the write failed, so a
// later change from another device wins.
import { get, writable, type Readable } from 'svelte/store';
import type { NoteTreeModel } from '../notebooks/note-tree-model';

interface ChoiceOverride {
  value: boolean;
  /** `resultSeq` of the shown tree when the writes finished; undefined while they run. */
  settledAt?: number;
}

const overrides = writable<ReadonlyMap<string, ChoiceOverride>>(new Map());

/** The choice shown for each note whose write is not yet in the shown tree. */
export const stateChoiceOverrides: Readable<ReadonlyMap<string, ChoiceOverride>> = { subscribe: overrides.subscribe };

/** Shows `ids` with choice `value` at once; call the returned function when the writes ended (`ok`) or failed. */
export function overrideChoices(ids: readonly string[], value: boolean, shownSeq: () => number): (ok: boolean) => void {
  const entry: ChoiceOverride = { value };
  overrides.update((all) => {
    const next = new Map(all);
    for (const id of ids) next.set(id, entry);
    return next;
  });
  return (ok) => {
    if (ok) {
      entry.settledAt = shownSeq();
      return;
    }
    overrides.update((all) => new Map([...all].filter(([, kept]) => kept !== entry)));
  };
}

/** Drops the overrides the tree now shows or has outlived. */
export function pruneChoiceOverrides(tree: NoteTreeModel): void {
  const current = get(overrides);
  if (current.size === 0) return;
  const kept = new Map<string, ChoiceOverride>();
  for (const [id, entry] of current) {
    const node = tree.places.get(id)?.node;
    if (!node) continue;
    if ((node.selected === true) === entry.value) continue;
    if (entry.settledAt !== undefined && tree.resultSeq > entry.settledAt) continue;
    kept.set(id, entry);
  }
  if (kept.size !== current.size) overrides.set(kept);
}

/** A note's shown choice. */
export function shownChoice(id: string, stored: unknown, shown: ReadonlyMap<string, ChoiceOverride>): boolean {
  return shown.get(id)?.value ?? stored === true;
}
