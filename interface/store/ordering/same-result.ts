// Equality of two query results, field by field and in the same order: a live query delivers new
// objects every time, so a list view compares contents to tell a repeated result from a changed one.

function sameBytes(a: ArrayBufferView | ArrayBuffer, b: ArrayBufferView | ArrayBuffer): boolean {
  const bytesA = a instanceof ArrayBuffer ? new Uint8Array(a) : new Uint8Array(a.buffer, a.byteOffset, a.byteLength);
  const bytesB = b instanceof ArrayBuffer ? new Uint8Array(b) : new Uint8Array(b.buffer, b.byteOffset, b.byteLength);
  if (bytesA.length !== bytesB.length) return false;
  for (let i = 0; i < bytesA.length; i++) if (bytesA[i] !== bytesB[i]) return false;
  return true;
}

/**
 * Whether `a` and `b` hold the same values: lists element by element in order, objects with the same
 * own fields (in any order) holding the same values, raw bytes byte by byte, dates by time, everything
 * else by `Object.is`. Values of different kinds (a list and an object, a number and its text) differ.
 */
export function sameResult(a: unknown, b: unknown): boolean {
  if (Object.is(a, b)) return true;
  if (typeof a !== 'object' || typeof b !== 'object' || a === null || b === null) return false;
  if (Array.isArray(a) || Array.isArray(b)) {
    if (!Array.isArray(a) || !Array.isArray(b) || a.length !== b.length) return false;
    for (let i = 0; i < a.length; i++) if (!sameResult(a[i], b[i])) return false;
    return true;
  }
  const aIsBytes = a instanceof ArrayBuffer || ArrayBuffer.isView(a);
  const bIsBytes = b instanceof ArrayBuffer || ArrayBuffer.isView(b);
  if (aIsBytes || bIsBytes) return aIsBytes && bIsBytes && a.constructor === b.constructor && sameBytes(a, b);
  if (a instanceof Date || b instanceof Date) {
    return a instanceof Date && b instanceof Date && Object.is(a.getTime(), b.getTime());
  }
  const keysA = Object.keys(a);
  if (keysA.length !== Object.keys(b).length) return false;
  for (const key of keysA) {
    if (!Object.hasOwn(b, key)) return false;
    if (!sameResult((a as Record<string, unknown>)[key], (b as Record<string, unknown>)[key])) return false;
  }
  return true;
}
