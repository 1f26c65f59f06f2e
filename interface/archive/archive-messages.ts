// Which catalogue text tells a person why archive work failed: the archive's own errors by their code,
// the host's file errors by theirs (no space, no permission, …), anything else as a store failure.
import { HostFileError } from '../core/host-files';
import { ArchiveError } from './archive-error';

const archiveKeys = {
  foreign: 'ARCHIVE_FOREIGN',
  damaged: 'ARCHIVE_DAMAGED',
  newer: 'ARCHIVE_NEWER',
  bad_record: 'ARCHIVE_BAD_RECORD',
  bad_picture: 'ARCHIVE_BAD_PICTURE',
} as const;

const fileKeys = {
  no_space: 'FILE_NO_SPACE',
  no_permission: 'FILE_NO_PERMISSION',
  not_found: 'FILE_NOT_FOUND',
  invalid: 'FILE_FAILED',
  failed: 'FILE_FAILED',
} as const;

/** The message key of the text shown for `error`, a failure of export, import, backup or restore. */
export function archiveFailureKey(error: unknown): string {
  if (error instanceof ArchiveError) return archiveKeys[error.code];
  if (error instanceof HostFileError) return fileKeys[error.code];
  // Errors of the store: a full disk shows as QuotaExceededError, possibly wrapped by Dexie.
  const name = (error as { name?: unknown; inner?: { name?: unknown } } | null)?.inner?.name ?? (error as { name?: unknown } | null)?.name;
  if (name === 'QuotaExceededError') return 'FILE_NO_SPACE';
  return 'ARCHIVE_FAILED';
}
