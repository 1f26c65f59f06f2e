// Table functions of `contents_data`, the payload records. Every payload write stores the writer id of
// the run in `my_id`.
import Dexie from 'dexie';
import { getDatabase } from './database.ts';
import { getStateMyId } from './my-id.ts';
import type { ContentDataRecord } from './records.ts';
import { required } from './results.ts';

/** Adds a complete payload record; gives its key. Rejects with the store's error. */
export async function addContent_data(record: ContentDataRecord): Promise<string> {
  const key = required('addContent_data', await getDatabase().contents_data.add(record));
  console.log('---- content data added:', key);
  return key;
}

/**
 * The payload of one content with one `type` ("" for a single payload, a side-part name for a flash
 * card). When several exist (written on two devices), the one with the lowest `id`. Rejects with
 * `getContentData returned "undefined"` when there is none.
 */
export async function getContentData(contentId: string, type: string): Promise<ContentDataRecord> {
  const record = await getDatabase()
    .contents_data.where('[content_id+type]')
    .equals([contentId, type])
    .first();
  return required('getContentData', record);
}

/**
 * Every payload of one content with one `type`, by ascending `id`; an empty list when there is none.
 * For the live query of an editor, which takes the first record of each result.
 */
export async function getContentDataArray(contentId: string, type: string): Promise<ContentDataRecord[]> {
  return getDatabase().contents_data.where('[content_id+type]').equals([contentId, type]).toArray();
}

/**
 * Deletes every payload of one content, whatever its `type`; gives the number deleted. Payloads whose
 * `type` is no valid key (missing, boolean) are not in the index and are left behind.
 */
export async function deleteContent_data(contentId: string): Promise<number> {
  return getDatabase()
    .contents_data.where('[content_id+type]')
    .between([contentId, Dexie.minKey], [contentId, Dexie.maxKey], true, true)
    .delete();
}

/**
 * Sets `data` of the payload with this id, `timestamp` to now and `my_id` to the writer id of the run,
 * in one write. Gives the number changed, 0 when there is none (no error).
 */
export async function modifyContent_data_timestamp(id: string, data: unknown): Promise<number> {
  return getDatabase().contents_data.update(id, {
    data,
    timestamp: Date.now(),
    my_id: getStateMyId(),
  });
}
