// The checksum against known values, and the same answer wherever the bytes start in their buffer and
// however they are split (the word-at-a-time path reads from the first word boundary on).
import { describe, expect, it } from 'vitest';
import { crc32 } from './crc32';

const text = (value: string) => new TextEncoder().encode(value);

describe('crc32', () => {
  it.each([
    ['', 0],
    ['a', 0xe8b7be43],
    ['123456789', 0xcbf43926],
    ['The quick brown fox jumps over the lazy dog', 0x414fa339],
  ])('of %j is %i', (value, expected) => {
    expect(crc32(text(value))).toBe(expected);
  });

  it('does not depend on where the bytes start or how they are split', () => {
    const buffer = new Uint8Array(1000 + 7);
    for (let i = 0; i < buffer.length; i++) buffer[i] = (i * 2654435761) >>> 24;
    const whole = crc32(buffer.subarray(0, 1000));
    for (let offset = 0; offset < 8; offset++) {
      const moved = new Uint8Array(1000 + offset);
      moved.set(buffer.subarray(0, 1000), offset);
      expect(crc32(moved.subarray(offset))).toBe(whole);
    }
    for (const cut of [1, 3, 8, 13, 999]) {
      expect(crc32(buffer.subarray(cut, 1000), crc32(buffer.subarray(0, cut)))).toBe(whole);
    }
  });
});
