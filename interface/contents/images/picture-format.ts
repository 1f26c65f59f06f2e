// The stored picture format and the rules of picking a file: which file types are taken and the size a
// picture is scaled to. Pure arithmetic, shared by the interface thread and the scaling worker.

/** Every stored picture is exactly this many pixels wide. */
export const storedPictureWidth = 1400;

/** JPEG quality of the worker's encoding and of the fallback's. */
export const workerJpegQuality = 0.75;
export const canvasJpegQuality = 0.92;

/** The worker draws the source at this multiple of the target size, then halves it twice. */
export const workerOversampling = 4;

/** What the file picker offers. */
export const pickerAccept = 'image/jpeg, image/png, image/webp';

const acceptedPictureTypes: readonly string[] = ['image/png', 'image/jpeg', 'image/webp'];

/** True for the MIME types a picked file may have (PNG, JPEG, WebP); the check is exact. */
export function isAcceptedPictureType(type: string): boolean {
  return acceptedPictureTypes.includes(type);
}

export interface PictureSize {
  width: number;
  height: number;
}

function checkedSource(width: number, height: number): void {
  if (!(width > 0 && height > 0 && Number.isFinite(width) && Number.isFinite(height))) {
    throw new Error(`invalid image data: the picture measures ${width} by ${height} pixels`);
  }
}

/**
 * The worker's target: 1400 wide, the height in proportion with the fraction dropped, at least 1 pixel
 * (a picture more than 1400 times wider than high would otherwise have no height). Throws for a source
 * without a positive finite size.
 */
export function workerTargetSize(width: number, height: number): PictureSize {
  checkedSource(width, height);
  return { width: storedPictureWidth, height: Math.max(1, Math.floor((height * storedPictureWidth) / width)) };
}

/** The fallback's target: as `workerTargetSize`, but the height rounded to the nearest pixel. */
export function canvasTargetSize(width: number, height: number): PictureSize {
  checkedSource(width, height);
  return { width: storedPictureWidth, height: Math.max(1, Math.round((height * storedPictureWidth) / width)) };
}

/** The sizes the worker draws through: four times the target, twice that, then the target itself. */
export function workerDrawingSteps(target: PictureSize): PictureSize[] {
  const steps: PictureSize[] = [];
  for (let factor = workerOversampling; factor >= 1; factor /= 2) {
    steps.push({ width: target.width * factor, height: target.height * factor });
  }
  return steps;
}

const invalidPicturePrefix = 'invalid image data';

/**
 * The error of a picture that cannot be decoded. Its text starts with "invalid image data", which the
 * page-wide rejection listener also recognises, so an unhandled one still clears the progress flag.
 */
export function invalidPicture(reason: string): Error {
  return new Error(`${invalidPicturePrefix}: ${reason}`);
}

/** True for an error made by `invalidPicture` (also one rebuilt from a worker's message text). */
export function isInvalidPicture(error: unknown): boolean {
  return error instanceof Error && error.message.startsWith(invalidPicturePrefix);
}

/**
 * The bytes of a data URL ("data:image/png;base64,...") as a Blob of its declared type. Throws an
 * `invalidPicture` error for text that is no base64 data URL.
 */
export function dataUrlToBlob(dataUrl: string): Blob {
  const match = /^data:([^;,]*)(;[^,]*)?;base64,/i.exec(dataUrl);
  if (match === null) throw invalidPicture('not a base64 data URL');
  let binary: string;
  try {
    binary = atob(dataUrl.slice(match[0].length));
  } catch {
    throw invalidPicture('the data URL holds no valid base64');
  }
  const bytes = new Uint8Array(binary.length);
  for (let i = 0; i < binary.length; i++) bytes[i] = binary.charCodeAt(i);
  return new Blob([bytes], { type: match[1] ?? '' });
}

/**
 * The stored bytes of a picture record (`img_base64`) as a JPEG Blob, or undefined when the field
 * holds no bytes: absent, empty, or of another type (as a record from an older or foreign writer may).
 */
export function storedPictureBlob(stored: unknown): Blob | undefined {
  if (stored instanceof ArrayBuffer) return stored.byteLength > 0 ? new Blob([stored], { type: 'image/jpeg' }) : undefined;
  if (ArrayBuffer.isView(stored)) {
    if (stored.byteLength === 0) return undefined;
    const copy = new Uint8Array(stored.byteLength);
    copy.set(new Uint8Array(stored.buffer, stored.byteOffset, stored.byteLength));
    return new Blob([copy], { type: 'image/jpeg' });
  }
  if (stored instanceof Blob) return stored.size > 0 ? stored : undefined;
  return undefined;
}
