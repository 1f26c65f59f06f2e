// Failures crossing between the page and the archive worker: a host failure of a write goes to the
// worker and comes back with the task's failure; an archive's or the store's failure comes back from
// the worker. Each must still give the message the person would have seen without the worker.
import Dexie from 'dexie';
import { describe, expect, it } from 'vitest';
import { HostFileError } from '../core/host-file-error';
import { ArchiveError } from './archive-error';
import { archiveFailureKey } from './archive-messages';
import { receivedError } from './archive-worker-client';
import { plainError, sendError } from './archive-worker-protocol';

const quota = Object.assign(new Error('QuotaExceededError'), { name: 'QuotaExceededError' });

describe('failures between the page and the archive worker', () => {
  it.each([
    ['a damaged archive', new ArchiveError('damaged', 'records/notes.jsonl line 3 is no JSON'), 'ARCHIVE_DAMAGED'],
    ['a newer archive', new ArchiveError('newer', 'format version 2'), 'ARCHIVE_NEWER'],
    ['a full disk at the host', new HostFileError('no_space', 'no_space: /home: No space left on device'), 'FILE_NO_SPACE'],
    ['a refused folder', new HostFileError('no_permission', 'no_permission: /srv: Permission denied'), 'FILE_NO_PERMISSION'],
    ['a full store, wrapped by Dexie', new Dexie.AbortError('aborted', quota), 'FILE_NO_SPACE'],
    ['anything else', new TypeError('x is undefined'), 'ARCHIVE_FAILED'],
  ])('%s keeps its message', (_case, error, key) => {
    expect(archiveFailureKey(error)).toBe(key);
    // From the worker to the page.
    expect(archiveFailureKey(receivedError(sendError(error)))).toBe(key);
    // From the page (a write's answer) into the worker, and back with the task's failure.
    expect(archiveFailureKey(receivedError(sendError(plainError(sendError(error)))))).toBe(key);
  });

  it('keeps the details of an archive failure', () => {
    const back = receivedError(sendError(new ArchiveError('bad_record', 'notes/n1: child_of is no text')));
    expect(back).toBeInstanceOf(ArchiveError);
    expect((back as ArchiveError).detail).toBe('notes/n1: child_of is no text');
  });
});
