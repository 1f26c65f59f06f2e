// The error of a failed file operation of the host (save, open, backups), with the code the host's
// text starts with. Kept apart from the commands so that code without the page's globals (the archive
// worker's messages) can tell these errors apart too.

export type HostFileErrorCode = 'no_space' | 'no_permission' | 'not_found' | 'invalid' | 'failed';

const errorCodes: readonly HostFileErrorCode[] = ['no_space', 'no_permission', 'not_found', 'invalid', 'failed'];

/** A failed file operation: `code` says why (the host's text starts with it), `message` has the details. */
export class HostFileError extends Error {
  readonly code: HostFileErrorCode;
  constructor(code: HostFileErrorCode, message: string, options?: ErrorOptions) {
    super(message, options);
    this.name = 'HostFileError';
    this.code = code;
  }
}

/** Turns an error text "code: details" from the host into a HostFileError; other texts become "failed". */
export function toHostFileError(error: unknown): HostFileError {
  if (error instanceof HostFileError) return error;
  const message = error instanceof Error ? error.message : String(error);
  const prefix = /^([a-z_]+):/.exec(message)?.[1] ?? '';
  const code = (errorCodes as readonly string[]).includes(prefix) ? (prefix as HostFileErrorCode) : 'failed';
  return new HostFileError(code, message, { cause: error });
}

