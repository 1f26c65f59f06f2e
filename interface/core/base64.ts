// Base64 for bytes that cross the host's command channel or are inlined as data URLs. The page's own
// btoa/atob work on "binary strings"; these convert from and to bytes in slices, so that large
// buffers neither overflow the argument list nor build one character at a time.

interface NativeBase64 {
  toBase64?: (this: Uint8Array) => string;
}

/** Base64 text of `bytes` (standard alphabet, padded). */
export function encodeBase64(bytes: Uint8Array): string {
  // The engine's own encoder where there is one (WebKitGTK 2.48+, Chromium 140+): many times faster.
  const native = (Uint8Array.prototype as NativeBase64).toBase64;
  if (native) return native.call(bytes);
  let text = '';
  const step = 0x8000;
  for (let start = 0; start < bytes.length; start += step) {
    text += String.fromCharCode(...bytes.subarray(start, start + step));
  }
  return btoa(text);
}

/** Bytes of a base64 text; throws an Error when the text is no base64. */
export function decodeBase64(text: string): Uint8Array {
  const native = (Uint8Array as unknown as { fromBase64?: (text: string) => Uint8Array }).fromBase64;
  if (native) {
    try {
      return native(text);
    } catch (error) {
      throw new Error('the text is no base64', { cause: error });
    }
  }
  const binary = atob(text);
  const bytes = new Uint8Array(binary.length);
  for (let index = 0; index < binary.length; index += 1) bytes[index] = binary.charCodeAt(index);
  return bytes;
}
