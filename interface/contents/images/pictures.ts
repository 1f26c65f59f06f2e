// How a picture enters the program: picking one file, scaling it to the stored JPEG (on a background
// worker where the platform can draw off the interface thread, else on the page), and storing or
// deleting its record. The worker is started for one picture and ended after it.
import { setStateDialog } from '../../core/state';
import { translate } from '../../i18n';
import { addImage, deleteImage as deleteImageRecord, makeId } from '../../store';
import { waitForPickedFile } from './picture-picker';
import {
  canvasJpegQuality,
  canvasTargetSize,
  invalidPicture,
  isAcceptedPictureType,
  isInvalidPicture,
  pickerAccept,
} from './picture-format';
import type { ResizeAnswer } from './resize-worker';

function readAsDataUrl(file: Blob): Promise<string> {
  return new Promise((resolve, reject) => {
    const reader = new FileReader();
    reader.onload = () => {
      if (typeof reader.result === 'string') resolve(reader.result);
      else reject(new Error('the file was not read as a data URL'));
    };
    reader.onerror = () => reject(reader.error ?? new Error('the file could not be read'));
    reader.readAsDataURL(file);
  });
}

/**
 * Lets the user pick one picture file and gives its content as a data URL. Gives nothing when the
 * picker is closed without a file, when no file was chosen within 60 s of opening (a later choice is
 * ignored), when the file cannot be read, or when it is no PNG, JPEG or WebP; the last also shows the
 * message dialog with `IMAGE_TYPE_ALERT`. Call it from the click that asks for the picker.
 */
export async function selectPicturefromFile(): Promise<string | undefined> {
  const input = document.createElement('input');
  input.type = 'file';
  input.accept = pickerAccept;
  input.hidden = true;
  document.body.append(input);
  const file = await waitForPickedFile({
    input,
    focusTarget: window,
    open: () => input.click(),
    release: () => input.remove(),
  });
  if (file === undefined) return undefined;
  if (!isAcceptedPictureType(file.type)) {
    setStateDialog('dialogInfo', { text: translate('IMAGE_TYPE_ALERT') });
    return undefined;
  }
  try {
    return await readAsDataUrl(file);
  } catch (error) {
    console.error('---- reading the picked picture failed:', error);
    return undefined;
  }
}

/** A picture from the user as a data URL, or nothing; in this program always picked from a file. */
export function takePicture(): Promise<string | undefined> {
  return selectPicturefromFile();
}

function canResizeOffThread(): boolean {
  return typeof Worker === 'function' && typeof OffscreenCanvas === 'function';
}

function resizeOnWorker(dataUrl: string): Promise<ArrayBuffer> {
  return new Promise((resolve, reject) => {
    const worker = new Worker(new URL('./resize-worker.ts', import.meta.url), { type: 'module' });
    const end = (): void => {
      worker.onmessage = null;
      worker.onerror = null;
      worker.onmessageerror = null;
      worker.terminate();
    };
    worker.onmessage = (event: MessageEvent<ResizeAnswer>) => {
      end();
      const answer = event.data;
      if (answer.ok && answer.bytes instanceof ArrayBuffer) resolve(answer.bytes);
      else if (!answer.ok && answer.invalid) reject(invalidPicture(answer.message.replace(/^invalid image data: /, '')));
      else reject(new Error(answer.ok ? 'the worker gave no bytes' : answer.message));
    };
    worker.onerror = (event) => {
      event.preventDefault();
      end();
      reject(new Error(`the picture worker failed: ${event.message || 'it could not be started'}`));
    };
    worker.onmessageerror = () => {
      end();
      reject(new Error('the picture worker answered with data that could not be read'));
    };
    worker.postMessage(dataUrl);
  });
}

/**
 * Scales a picture on the page itself: drawn once onto a surface 1400 pixels wide and as high as the
 * proportion gives (rounded), on white, and encoded as JPEG of quality 0.92. Rejects with an
 * "invalid image data" error when the picture cannot be decoded.
 */
export async function resizeWithCanvas(dataUrl: string): Promise<ArrayBuffer> {
  const picture = new Image();
  picture.src = dataUrl;
  try {
    await picture.decode();
  } catch (error) {
    throw invalidPicture(error instanceof Error ? error.message : String(error));
  }
  const size = canvasTargetSize(picture.naturalWidth, picture.naturalHeight);
  const canvas = document.createElement('canvas');
  canvas.width = size.width;
  canvas.height = size.height;
  const context = canvas.getContext('2d');
  if (context === null) throw new Error('no 2d context for scaling the picture');
  context.imageSmoothingQuality = 'high';
  context.fillStyle = '#ffffff';
  context.fillRect(0, 0, size.width, size.height);
  context.drawImage(picture, 0, 0, size.width, size.height);
  const blob = await new Promise<Blob | null>((resolve) => canvas.toBlob(resolve, 'image/jpeg', canvasJpegQuality));
  if (blob === null) throw new Error('the scaled picture could not be encoded');
  return blob.arrayBuffer();
}

/**
 * The stored form of a picture given as a data URL: JPEG bytes, exactly 1400 pixels wide. Scaled on a
 * background worker (height truncated, quality 0.75) where the platform allows; when it does not or
 * the worker fails (logged), by `resizeWithCanvas`. A picture that cannot be decoded rejects with an
 * "invalid image data" error. Each call leaves a "resizeImage" entry in the page's performance timeline.
 */
export async function resizeImage(dataUrl: string): Promise<ArrayBuffer> {
  const start = performance.now();
  try {
    if (canResizeOffThread()) {
      try {
        return await resizeOnWorker(dataUrl);
      } catch (error) {
        if (isInvalidPicture(error)) throw error;
        console.error('---- scaling the picture on the worker failed, scaling it on the page:', error);
      }
    }
    return await resizeWithCanvas(dataUrl);
  } finally {
    try {
      performance.measure('resizeImage', { start });
    } catch {
      // A timeline entry is only a measurement; its absence must not fail the picture.
    }
  }
}

/**
 * Adds a picture record: a new id, `timestamp` now, the bytes as they are in `img_base64`, the owning
 * content, `sibling_of` and `type` ("" for a gallery, "q_img" / "a_img" for a flash-card side). Gives
 * the new id; rejects with the store's error.
 */
export function addImageToDB(bytes: ArrayBuffer, contentId: string, siblingOf: string, type: string): Promise<string> {
  return addImage({
    id: makeId(),
    timestamp: Date.now(),
    img_base64: bytes,
    content_id: contentId,
    sibling_of: siblingOf,
    type,
  });
}

/** Deletes the picture record `id` (no error when there is none) and reports "image deleted". */
export async function deleteImage(id: string): Promise<string> {
  await deleteImageRecord(id);
  console.log('image deleted');
  return 'image deleted';
}
