// The one error type of archive work. Its code says what went wrong in words a person can act on
// (each code has a message in the catalogue, see archive-messages.ts); `detail` names the entry, record
// or field for the debug log and the tests.

/** Why an archive could not be read or written. */
export type ArchiveErrorCode =
  /** Not a zip file at all, or a zip without our manifest (another program's file). */
  | 'foreign'
  /** Cut short, a checksum that does not match, an entry or the manifest that cannot be read. */
  | 'damaged'
  /** Written by a newer version of the program in a format this one cannot read. */
  | 'newer'
  /** A record with a value of the wrong type, a missing id, or a duplicate. */
  | 'bad_record'
  /** A picture entry whose bytes are no picture. */
  | 'bad_picture';

/** A failure of reading or writing an archive; nothing has been written to the store when it is thrown. */
export class ArchiveError extends Error {
  readonly code: ArchiveErrorCode;
  readonly detail: string;
  constructor(code: ArchiveErrorCode, detail: string) {
    super(`${code}: ${detail}`);
    this.name = 'ArchiveError';
    this.code = code;
    this.detail = detail;
  }
}
