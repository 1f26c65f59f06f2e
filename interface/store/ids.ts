// Record identifiers: random UUIDs version 4 in canonical lower-case form, made by the writer before it
// adds a record.

interface CryptoSource {
  randomUUID?: () => string;
  getRandomValues?: (array: Uint8Array) => Uint8Array;
}

/** Formats 16 random bytes as a version-4 UUID (sets the version and variant bits). */
function formatUuidV4(bytes: Uint8Array): string {
  bytes[6] = (bytes[6]! & 0x0f) | 0x40;
  bytes[8] = (bytes[8]! & 0x3f) | 0x80;
  const hex = Array.from(bytes, (byte) => byte.toString(16).padStart(2, '0')).join('');
  return `${hex.slice(0, 8)}-${hex.slice(8, 12)}-${hex.slice(12, 16)}-${hex.slice(16, 20)}-${hex.slice(20)}`;
}

/**
 * A new random UUID version 4, e.g. "3f1c0a7e-52d4-4b7a-9c1e-0d2f6a8b9e10". Uses the platform's
 * `crypto.randomUUID` where it exists, else 16 bytes of `crypto.getRandomValues`. Throws when the
 * platform has no cryptographically strong random source; never falls back to `Math.random`.
 * `source` is for tests; by default the global `crypto`.
 */
export function makeId(source: CryptoSource | undefined = globalThis.crypto): string {
  if (typeof source?.randomUUID === 'function') return source.randomUUID();
  if (typeof source?.getRandomValues === 'function') {
    return formatUuidV4(source.getRandomValues(new Uint8Array(16)));
  }
  throw new Error('makeId: no cryptographically strong random source');
}
