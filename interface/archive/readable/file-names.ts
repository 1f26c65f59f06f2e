// File and folder names for the readable export, safe on every common file system: note names may hold
// anything, but a name written to disk must not hold a path separator, a character Windows refuses, a
// control character, a trailing dot or space, or a reserved device name, and must fit the 255-byte limit.
// Pure: no DOM, no store.

/** Most UTF-8 bytes of a name's stem (before the numeric prefix and the extension). */
export const maxStemBytes = 120;

const forbidden = /[/\\:*?"<>|\u0000-\u001f\u007f-\u009f]/g;
const reservedOnWindows = /^(con|prn|aux|nul|com[0-9¹²³]|lpt[0-9¹²³])(\..*)?$/i;

function cutToBytes(text: string, maxBytes: number): string {
  const encoder = new TextEncoder();
  if (encoder.encode(text).length <= maxBytes) return text;
  let result = '';
  let bytes = 0;
  for (const character of text) {
    const size = encoder.encode(character).length;
    if (bytes + size > maxBytes) break;
    result += character;
    bytes += size;
  }
  return result;
}

/**
 * A name stem made from `name` (a note's or notebook's name): forbidden characters become "_", runs of
 * white space one space, leading white space and trailing dots and spaces are dropped, it is cut to
 * `maxStemBytes` UTF-8 bytes at a character boundary, and a Windows device name ("CON", "lpt1.txt") gets
 * "_" appended. A name with nothing left gives `fallback`.
 */
export function safeStem(name: unknown, fallback: string): string {
  const text = typeof name === 'string' ? name.normalize('NFC') : '';
  let stem = text.replace(forbidden, '_').replace(/\s+/g, ' ').trimStart();
  stem = cutToBytes(stem, maxStemBytes).replace(/[. ]+$/, '');
  if (stem === '') stem = fallback;
  if (reservedOnWindows.test(stem)) stem = `${stem}_`;
  return stem;
}

/**
 * Hands out names unique within one folder, compared without case (Windows and macOS do not tell
 * "Notes" from "notes"): the second "x.md" becomes "x (2).md".
 */
export class FolderNames {
  private readonly taken = new Set<string>();

  /** A free name for `stem` with `extension` (".md", "" for a folder), now taken. */
  claim(stem: string, extension: string): string {
    for (let number = 1; ; number += 1) {
      const name = number === 1 ? `${stem}${extension}` : `${stem} (${number})${extension}`;
      const key = name.toLowerCase();
      if (!this.taken.has(key)) {
        this.taken.add(key);
        return name;
      }
    }
  }
}

/** The numeric prefix of the `index`-th (from 0) of `count` siblings: "01 ", "02 ", … so names sort in tree order. */
export function orderPrefix(index: number, count: number): string {
  const width = Math.max(2, String(count).length);
  return `${String(index + 1).padStart(width, '0')} `;
}

/** A relative link to `path` ("/"-separated) for Markdown: each segment percent-encoded. */
export function linkPath(path: string): string {
  return path
    .split('/')
    .map((segment) => encodeURIComponent(segment).replace(/[()]/g, (character) => `%${character.charCodeAt(0).toString(16).toUpperCase()}`))
    .join('/');
}
