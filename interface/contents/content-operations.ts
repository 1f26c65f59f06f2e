// The store operations on a note's content items: adding an item with its payload records, deleting an
// item with everything it owns, the field writes that do not wait, and moving an item within its note.
// Each is a sequence of single-record writes; the callers run the multi-write ones under the progress
// flag. Neighbours (the item below, the first item) come from the list as displayed.
import * as store from '../store';
import { moveBelow, moveToTop, type RelinkOutcome } from '../store/ordering';
import type { CardData, ContentDataRecord, ContentRecord, ContentType } from '../store';
import { cardPayloadTypes } from './content-types';

/** The ids `addContent` gives back: the new content's and its payload's. */
export type AddedContent = [contentId: string, payloadId: string];

/**
 * Adds a content of `type` to note `noteId` with `sibling_of` = `siblingOf` and `data`, then its
 * payload: one record with `type` empty and the same data, given back with the content's id; for
 * "flashcard" eight side-part records with empty data, whose writes are started but not awaited, and
 * nothing is given back. Rejects when the content or the single payload cannot be added (the content
 * then stays); a failed side-part write is logged.
 */
export async function addContent(
  noteId: string,
  type: ContentType,
  siblingOf: string,
  data: string | CardData,
): Promise<AddedContent | undefined> {
  const contentId = store.makeId();
  const timestamp = Date.now();
  const myId = store.getStateMyId();
  const content: ContentRecord = {
    id: contentId,
    timestamp,
    note_id: noteId,
    sibling_of: siblingOf,
    status: '',
    type,
    data,
    selected: false,
    show_content: true,
    files: [],
  };
  await store.addContent(content);
  const payload = (payloadType: string, payloadData: unknown): ContentDataRecord => ({
    id: store.makeId(),
    content_id: contentId,
    type: payloadType,
    timestamp,
    data: payloadData,
    my_id: myId,
  });
  if (type === 'flashcard') {
    for (const part of cardPayloadTypes) {
      store.addContent_data(payload(part, '')).catch((error: unknown) => {
        console.error('addContentDataError: ', error);
      });
    }
    return undefined;
  }
  const record = payload('', data);
  await store.addContent_data(record);
  return [contentId, record.id];
}

/**
 * Deletes a content and everything it owns, in four steps that each log their own failure and never
 * stop the next: the content record; the item below (`belowId`, unless empty) gets `sibling_of` =
 * `siblingOf`; for "img" and "flashcard" all its pictures; all its payload records. Never rejects.
 */
export async function deleteContent(
  contentId: string,
  siblingOf: string,
  belowId: string | undefined,
  type: string,
): Promise<void> {
  try {
    await store.deleteContent(contentId);
  } catch (error) {
    console.error('deleteContentError: ', error);
  }
  try {
    if (belowId !== undefined && belowId !== '' && belowId !== contentId) {
      await store.modifyContent(belowId, 'sibling_of', typeof siblingOf === 'string' ? siblingOf : '');
    }
  } catch (error) {
    console.error('silingModifyError: ', error);
  }
  try {
    if (type === 'img' || type === 'flashcard') await store.deleteAllImagesFromContent(contentId);
  } catch (error) {
    console.error('deleteAllImagesError: ', error);
  }
  try {
    await store.deleteContent_data(contentId);
  } catch (error) {
    console.error('deleteContentDataError: ', error);
  }
}

/**
 * Issues the write of one field (or "data.member") of content `contentId` and returns at once; a
 * failure is logged.
 */
export function modifyContent(contentId: string, field: string, value: unknown): void {
  store.modifyContent(contentId, field, value).catch((error: unknown) => {
    console.error('modifyContentError: ', error);
  });
}

/**
 * Issues one write of payload `payloadId`: `data`, `timestamp` now and the writer id of the run; returns
 * at once. Every editing surface saves through it. A failure is logged.
 */
export function modifyContent_data_timestamp(payloadId: string, data: unknown): void {
  store.modifyContent_data_timestamp(payloadId, data).catch((error: unknown) => {
    console.error('modifyContentDataError: ', error);
  });
}

/**
 * Moves content `movedId` directly below `targetId`: the item below the target then names the moved
 * one, the item below the moved one names its old predecessor `movedSiblingOf`, and the moved one names
 * the target. Writes nothing and gives "same position" when the moved item already sits below the
 * target. Rejects on the first failed write, leaving the rest unwritten.
 */
export async function insertClipboardAsSibling(
  movedId: string,
  targetId: string,
  belowTargetId: string | undefined,
  belowMovedId: string | undefined,
  movedSiblingOf: string,
): Promise<RelinkOutcome> {
  const outcome = await moveBelow(
    'contents',
    { id: movedId, siblingOf: movedSiblingOf, belowId: belowMovedId },
    { targetId, belowTargetId },
  );
  if (outcome === 'moved') console.log('content moved');
  return outcome;
}

/**
 * Moves content `movedId` to the top of its note: the first item `firstId` then names it, the item below
 * it names its old predecessor, and it gets `sibling_of` empty. Writes nothing and gives "same position"
 * when it already is first (`movedSiblingOf` empty). Rejects on the first failed write.
 */
export async function insertClipboardOnTop(
  movedId: string,
  firstId: string | undefined,
  belowMovedId: string | undefined,
  movedSiblingOf: string,
): Promise<RelinkOutcome> {
  const outcome = await moveToTop('contents', { id: movedId, siblingOf: movedSiblingOf, belowId: belowMovedId }, firstId);
  if (outcome === 'moved') console.log('content moved');
  return outcome;
}
