// Table functions of `images`, the stored pictures.
import { getDatabase } from './database.ts';
import type { ImageRecord } from './records.ts';
import { required, sortByField } from './results.ts';

/** Adds a complete picture record; gives its key. Rejects with the store's error. */
export async function addImage(image: ImageRecord): Promise<string> {
  const key = required('addImage', await getDatabase().images.add(image));
  console.log('---- image added:', key);
  return key;
}

/** The picture with this id; rejects with `getImage returned "undefined"` when there is none. */
export async function getImage(id: string): Promise<ImageRecord> {
  return required('getImage', await getDatabase().images.get(id));
}

/**
 * The pictures of one content. Without `type`, all of them sorted by `timestamp` ascending (equal times by
 * `id`; a picture whose `timestamp` is no valid key is listed last). With `type` ("q_img", "a_img", "" for
 * a gallery) only those of that type, as the store returns them: by ascending `id`, whatever their times.
 * An empty list when there are none. (Its failure text names `getImage`.)
 */
export async function getImagesByContentID(contentId: string, type?: string): Promise<ImageRecord[]> {
  const images = await getDatabase().images.where('content_id').equals(contentId).toArray();
  if (type !== undefined) return required('getImage', images.filter((image) => image.type === type));
  return required('getImage', sortByField(images, 'timestamp'));
}

/** Deletes the picture with this id; no error when there is none. */
export async function deleteImage(id: string): Promise<void> {
  await getDatabase().images.delete(id);
}

/** Deletes every picture of one content; gives the number deleted. */
export async function deleteAllImagesFromContent(contentId: string): Promise<number> {
  return getDatabase().images.where('content_id').equals(contentId).delete();
}
