// The background worker that scales one picture: it gets the picture as a data URL, draws it at four
// times the stored size, halves that twice, and answers with the JPEG bytes (transferred, not copied).
// The page ends the worker after the answer. A picture that cannot be decoded is answered as such, so
// the page does not try again on its own thread.
import {
  dataUrlToBlob,
  invalidPicture,
  isInvalidPicture,
  workerDrawingSteps,
  workerJpegQuality,
  workerTargetSize,
} from './picture-format';

/** The worker's answer. */
export type ResizeAnswer = { ok: true; bytes: ArrayBuffer } | { ok: false; invalid: boolean; message: string };

interface WorkerScope {
  onmessage: ((event: MessageEvent<unknown>) => void) | null;
  postMessage(message: ResizeAnswer, transfer?: Transferable[]): void;
}

async function resize(dataUrl: unknown): Promise<ArrayBuffer> {
  if (typeof dataUrl !== 'string') throw invalidPicture('no data URL given');
  let bitmap: ImageBitmap;
  try {
    bitmap = await createImageBitmap(dataUrlToBlob(dataUrl));
  } catch (error) {
    if (isInvalidPicture(error)) throw error;
    throw invalidPicture(error instanceof Error ? error.message : String(error));
  }
  try {
    const steps = workerDrawingSteps(workerTargetSize(bitmap.width, bitmap.height));
    let source: ImageBitmap | OffscreenCanvas = bitmap;
    let canvas: OffscreenCanvas | undefined;
    steps.forEach((step, index) => {
      canvas = new OffscreenCanvas(step.width, step.height);
      const context = canvas.getContext('2d');
      if (context === null) throw new Error('no 2d context on the worker');
      context.imageSmoothingQuality = 'high';
      // JPEG has no transparency: the last step lies on white, or transparent parts would turn black.
      if (index === steps.length - 1) {
        context.fillStyle = '#ffffff';
        context.fillRect(0, 0, step.width, step.height);
      }
      context.drawImage(source, 0, 0, step.width, step.height);
      source = canvas;
    });
    const blob = await canvas!.convertToBlob({ type: 'image/jpeg', quality: workerJpegQuality });
    return await blob.arrayBuffer();
  } finally {
    bitmap.close();
  }
}

const scope = self as unknown as WorkerScope;
scope.onmessage = (event) => {
  resize(event.data).then(
    (bytes) => scope.postMessage({ ok: true, bytes }, [bytes]),
    (error: unknown) =>
      scope.postMessage({
        ok: false,
        invalid: isInvalidPicture(error),
        message: error instanceof Error ? error.message : String(error),
      }),
  );
};
