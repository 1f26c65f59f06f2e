// Picking, scaling and storing pictures.

/** Lets the user pick one picture file; gives its content as a data URL, or nothing. */
export async function selectPicturefromFile(): Promise<string | undefined> {
  return undefined;
}

/** The stored form of a picked picture: JPEG bytes, 1400 pixels wide. */
export async function resizeImage(_dataUrl: string): Promise<ArrayBuffer> {
  throw new Error('resizeImage: not available');
}

/** Adds a picture record with a new id and `timestamp` now; gives its id. */
export async function addImageToDB(
  _bytes: ArrayBuffer,
  _contentId: string,
  _siblingOf: string,
  _type: string,
): Promise<string> {
  throw new Error('addImageToDB: not available');
}
