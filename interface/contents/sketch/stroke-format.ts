// The stored form of a sketch and how it is read back. A sketch payload is one object: the drawing
// (`padJSON`: strokes with points and sizes relative to the surface), the pen colour and width chosen
// last and the pad's mode. The same object reaches the user's other devices, so reading is lenient:
// anything that is not a sketch object reads as an empty pad, and a stroke that cannot be drawn is
// skipped while the others are kept. No DOM and no Svelte here.

/** The pad's height is this many times its width. */
export const sketchHeightRatio = 0.65;
/** The most strokes one sketch holds. */
export const sketchMaxStrokes = 100;
/** Quiet period between the last change and the save. */
export const sketchSaveQuietMs = 1000;
export const defaultPenColor = '#000';
export const defaultPenWidth = 3;
export const strokeMiterLimit = 10;

/** The colours of the palette, in the order shown (rows of five). */
export const sketchPalette = [
  '#2DC26B', '#F1C40F', '#E03E2D', '#B96AD9', '#3598DB',
  '#169179', '#E67E23', '#BA372A', '#843FA1', '#236FA1',
  '#FFFFFF', '#CED4D9', '#95A5A6', '#7E8C8D', '#000000',
] as const;

/** The catalogue key that names each colour of the palette for screen readers. */
export const sketchColourNames: Readonly<Record<(typeof sketchPalette)[number], string>> = {
  '#2DC26B': 'COLOUR_GREEN', '#F1C40F': 'COLOUR_YELLOW', '#E03E2D': 'COLOUR_RED', '#B96AD9': 'COLOUR_PURPLE',
  '#3598DB': 'COLOUR_BLUE', '#169179': 'COLOUR_TURQUOISE', '#E67E23': 'COLOUR_ORANGE', '#BA372A': 'COLOUR_DARK_RED',
  '#843FA1': 'COLOUR_DARK_PURPLE', '#236FA1': 'COLOUR_DARK_BLUE', '#FFFFFF': 'COLOUR_WHITE', '#CED4D9': 'COLOUR_LIGHT_GREY',
  '#95A5A6': 'COLOUR_GREY', '#7E8C8D': 'COLOUR_DARK_GREY', '#000000': 'COLOUR_BLACK',
};

/** The pen widths offered, stored as the text shown. */
export const sketchPenWidths = ['1', '3', '5', '10', '20'] as const;

/** A position as fractions of the surface's width (`x`) and height (`y`). */
export interface RelativePoint {
  x: number;
  y: number;
}

/** One stroke as stored. */
export interface Stroke {
  points: RelativePoint[];
  /** Line width as a fraction of the surface's width when it was drawn. */
  size: number;
  color: string;
  cap: 'round';
  join: 'round';
  miterLimit: number;
}

/** The drawing as stored. */
export interface PadJSON {
  /** Width divided by height when saved; written for other readers, never read back here. */
  aspectRatio: number;
  strokes: Stroke[];
}

export type SketchMode = 'pen' | 'eraser' | 'inactive';

/** The payload object of a sketch. */
export interface SketchPayload {
  padJSON: PadJSON;
  lineColor: string;
  /** The number 3 until a width is picked, then the picked width as text. */
  lineWidth: number | string;
  penActive: boolean;
  eraserActive: boolean;
}

/** What a stored payload holds, each member only when present and usable. */
export interface SketchReading {
  /** The usable strokes, or undefined when the payload has no drawing. */
  strokes?: Stroke[];
  /** How many stored strokes could not be drawn and were left out. */
  skippedStrokes: number;
  lineColor?: string;
  lineWidth?: number | string;
  penActive?: boolean;
  eraserActive?: boolean;
}

const isRecord = (value: unknown): value is Record<string, unknown> =>
  typeof value === 'object' && value !== null && !Array.isArray(value);

const isFiniteNumber = (value: unknown): value is number => typeof value === 'number' && Number.isFinite(value);

/** A stroke in the stored form, with round caps and joins and miter limit 10. */
export function makeStroke(points: RelativePoint[], size: number, color: string): Stroke {
  return { points, size, color, cap: 'round', join: 'round', miterLimit: strokeMiterLimit };
}

/**
 * The stroke `value` as this program draws it, or undefined when it cannot be drawn: not an object,
 * `points` not a list or without one usable point, `size` not a finite number of at least 0. Points
 * that are not pairs of finite numbers are left out of the stroke; a colour that is not a text becomes
 * black. Caps, joins and miter limit are always the round ones.
 */
export function readStroke(value: unknown): Stroke | undefined {
  if (!isRecord(value) || !Array.isArray(value.points)) return undefined;
  if (!isFiniteNumber(value.size) || value.size < 0) return undefined;
  const points: RelativePoint[] = [];
  for (const point of value.points) {
    if (isRecord(point) && isFiniteNumber(point.x) && isFiniteNumber(point.y)) points.push({ x: point.x, y: point.y });
  }
  if (points.length === 0) return undefined;
  const color = typeof value.color === 'string' && value.color !== '' ? value.color : defaultPenColor;
  return makeStroke(points, value.size, color);
}

/** The usable strokes of a stored stroke list, in order, and how many were left out. */
export function readStrokes(value: unknown): { strokes: Stroke[]; skipped: number } {
  if (!Array.isArray(value)) return { strokes: [], skipped: 0 };
  const strokes: Stroke[] = [];
  for (const item of value) {
    const stroke = readStroke(item);
    if (stroke !== undefined) strokes.push(stroke);
  }
  return { strokes, skipped: value.length - strokes.length };
}

/**
 * The pen width in pixels that a stored `lineWidth` names: a positive number, or a text holding one
 * ("10"); undefined for anything else.
 */
export function penWidthOf(lineWidth: unknown): number | undefined {
  const width = typeof lineWidth === 'string' && lineWidth.trim() !== '' ? Number(lineWidth) : lineWidth;
  return isFiniteNumber(width) && width > 0 ? width : undefined;
}

/**
 * Reads a stored payload. A payload that is not an object, or an object without `padJSON`, gives no
 * strokes (the pad stays or becomes empty with what it has); `padJSON` without a stroke list gives an
 * empty drawing. `lineColor` counts when it is a non-empty text, `lineWidth` when it names a positive
 * width (its stored form is kept), the mode fields when they are booleans. Never throws.
 */
export function readSketchPayload(data: unknown): SketchReading {
  if (!isRecord(data)) return { skippedStrokes: 0 };
  const reading: SketchReading = { skippedStrokes: 0 };
  if (isRecord(data.padJSON)) {
    const { strokes, skipped } = readStrokes(data.padJSON.strokes);
    reading.strokes = strokes;
    reading.skippedStrokes = skipped;
  }
  if (typeof data.lineColor === 'string' && data.lineColor !== '') reading.lineColor = data.lineColor;
  if (penWidthOf(data.lineWidth) !== undefined) reading.lineWidth = data.lineWidth as number | string;
  if (typeof data.penActive === 'boolean') reading.penActive = data.penActive;
  if (typeof data.eraserActive === 'boolean') reading.eraserActive = data.eraserActive;
  return reading;
}

/** The mode that the two stored fields name: no pen means inactive, whatever the eraser says. */
export function modeOf(penActive: boolean, eraserActive: boolean): SketchMode {
  if (!penActive) return 'inactive';
  return eraserActive ? 'eraser' : 'pen';
}

/** The two stored fields of `mode`. */
export function modeFields(mode: SketchMode): { penActive: boolean; eraserActive: boolean } {
  return { penActive: mode !== 'inactive', eraserActive: mode === 'eraser' };
}

/** The payload object to store. */
export function makeSketchPayload(
  padJSON: PadJSON,
  lineColor: string,
  lineWidth: number | string,
  mode: SketchMode,
): SketchPayload {
  return { padJSON, lineColor, lineWidth, ...modeFields(mode) };
}

/** What the update step does after a change: nothing in inactive mode, else save, or refuse a stroke past the limit. */
export type UpdateAction = 'ignore' | 'save' | 'refuse';

export function updateActionFor(mode: SketchMode, strokeCount: number): UpdateAction {
  if (mode === 'inactive') return 'ignore';
  return strokeCount <= sketchMaxStrokes ? 'save' : 'refuse';
}
