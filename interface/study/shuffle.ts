// Shuffling with the platform's strong random source.

/** A uniformly random integer from 0 to `max` inclusive. */
export type RandomInt = (max: number) => number;

/** Uniform integers from crypto.getRandomValues, rejecting the uneven top of the 32-bit range. */
export const strongRandomInt: RandomInt = (max) => {
  if (max <= 0) return 0;
  const range = max + 1;
  const limit = Math.floor(0x1_0000_0000 / range) * range;
  const word = new Uint32Array(1);
  for (;;) {
    crypto.getRandomValues(word);
    if (word[0]! < limit) return word[0]! % range;
  }
};

/** A shuffled copy of `list` (Fisher–Yates from the last index down to 1). */
export function shuffle<T>(list: readonly T[], randomInt: RandomInt = strongRandomInt): T[] {
  const out = [...list];
  for (let i = out.length - 1; i >= 1; i--) {
    const j = randomInt(i);
    [out[i], out[j]] = [out[j]!, out[i]!];
  }
  return out;
}
