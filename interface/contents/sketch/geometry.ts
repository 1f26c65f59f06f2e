// Pixel arithmetic of the sketch pad: the pad's height for a width, points between pixels and the
// stored fractions, and which stroke a click of the eraser hits. No DOM and no Svelte here.
import { sketchHeightRatio, type RelativePoint, type Stroke } from './stroke-format';

/** How far from a stored point, in pixels, a click of the eraser still hits its stroke. */
export const eraserReachPx = 10;

/** The size of an area as shown, in pixels. */
export interface AreaSize {
  width: number;
  height: number;
}

/** The pad's height for a width: 0.65 times it. */
export function padHeightFor(width: number): number {
  return width * sketchHeightRatio;
}

/** A pixel position on a pad of `size` as fractions of its width and height (0 on an empty pad). */
export function toRelativePoint(x: number, y: number, size: AreaSize): RelativePoint {
  return { x: size.width > 0 ? x / size.width : 0, y: size.height > 0 ? y / size.height : 0 };
}

/** A stored position in pixels on a pad of `size`. */
export function toPixelPoint(point: RelativePoint, size: AreaSize): { x: number; y: number } {
  return { x: point.x * size.width, y: point.y * size.height };
}

/**
 * The stroke that a click at (`x`, `y`), in pixels from the drawing area's top left corner, hits, or -1.
 * Strokes are tried from the newest to the oldest and each stroke's points in order; the first stroke
 * with a stored point at most 10 px from the click is the one hit. Only the stored points count: the
 * segments between them and the stroke's width do not.
 */
export function findStrokeAtPoint(x: number, y: number, strokes: readonly Stroke[], area: AreaSize): number {
  const reachSquared = eraserReachPx * eraserReachPx;
  for (let index = strokes.length - 1; index >= 0; index--) {
    for (const point of strokes[index]!.points) {
      const dx = point.x * area.width - x;
      const dy = point.y * area.height - y;
      if (dx * dx + dy * dy <= reachSquared) return index;
    }
  }
  return -1;
}

/** A screen rectangle as dialogs are handed it. */
export interface ButtonBox {
  left: number;
  top: number;
}

/**
 * Where a toolbar dialog `width` px wide sits: its left edge `shiftLeft` px left of the button's left
 * edge, its top 40 px below the button's top; moved sideways as far as needed to stay inside a window
 * `windowWidth` px wide (its left edge never before 0).
 */
export function placeToolDialog(button: ButtonBox, width: number, shiftLeft: number, windowWidth: number): { left: number; top: number } {
  const left = Math.max(0, Math.min(button.left - shiftLeft, windowWidth - width));
  return { left, top: button.top + 40 };
}
