// CRC-32 (the zip polynomial, reflected 0xEDB88320), computed eight bytes at a time with eight lookup
// tables. The archive writer stores it for every entry and the reader checks it, so a damaged or
// truncated archive is found before anything is written to the store.

const tables: Uint32Array[] = (() => {
  const list = Array.from({ length: 8 }, () => new Uint32Array(256));
  for (let n = 0; n < 256; n++) {
    let c = n;
    for (let k = 0; k < 8; k++) c = c & 1 ? 0xedb88320 ^ (c >>> 1) : c >>> 1;
    list[0]![n] = c >>> 0;
  }
  for (let n = 0; n < 256; n++) {
    let c = list[0]![n]!;
    for (let t = 1; t < 8; t++) {
      c = list[0]![c & 0xff]! ^ (c >>> 8);
      list[t]![n] = c >>> 0;
    }
  }
  return list;
})();

// Whole words can be read at once where the machine stores them low byte first (every machine the
// program runs on); elsewhere the bytes are read one by one.
const littleEndian = new Uint8Array(new Uint32Array([1]).buffer)[0] === 1;

/**
 * The CRC-32 of `bytes`, continuing from `previous` (the CRC of the bytes before them, 0 at the start),
 * as an unsigned 32-bit number.
 */
export function crc32(bytes: Uint8Array, previous = 0): number {
  const [t0, t1, t2, t3, t4, t5, t6, t7] = tables as [Uint32Array, Uint32Array, Uint32Array, Uint32Array, Uint32Array, Uint32Array, Uint32Array, Uint32Array];
  let crc = ~previous >>> 0;
  let i = 0;
  if (littleEndian) {
    // Up to a word boundary byte by byte, then two words per step.
    const lead = Math.min(bytes.length, (4 - (bytes.byteOffset & 3)) & 3);
    for (; i < lead; i++) crc = t0[(crc ^ bytes[i]!) & 0xff]! ^ (crc >>> 8);
    const pairs = (bytes.length - i) >>> 3;
    const words = new Uint32Array(bytes.buffer, bytes.byteOffset + i, pairs * 2);
    for (let j = 0; j < words.length; j += 2) {
      const a = words[j]! ^ crc;
      const b = words[j + 1]!;
      crc =
        t7[a & 0xff]! ^
        t6[(a >>> 8) & 0xff]! ^
        t5[(a >>> 16) & 0xff]! ^
        t4[a >>> 24]! ^
        t3[b & 0xff]! ^
        t2[(b >>> 8) & 0xff]! ^
        t1[(b >>> 16) & 0xff]! ^
        t0[b >>> 24]!;
    }
    i += pairs * 8;
  } else {
    const end8 = bytes.length - (bytes.length % 8);
    for (; i < end8; i += 8) {
      const a = (bytes[i]! | (bytes[i + 1]! << 8) | (bytes[i + 2]! << 16) | (bytes[i + 3]! << 24)) ^ crc;
      crc =
        t7[a & 0xff]! ^
        t6[(a >>> 8) & 0xff]! ^
        t5[(a >>> 16) & 0xff]! ^
        t4[a >>> 24]! ^
        t3[bytes[i + 4]!]! ^
        t2[bytes[i + 5]!]! ^
        t1[bytes[i + 6]!]! ^
        t0[bytes[i + 7]!]!;
    }
  }
  for (; i < bytes.length; i++) crc = t0[(crc ^ bytes[i]!) & 0xff]! ^ (crc >>> 8);
  return ~crc >>> 0;
}
