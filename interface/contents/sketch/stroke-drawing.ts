// Strokes between pixels and their stored form, and drawing them on a 2D canvas context. A stroke is
// kept relative to the surface (points as fractions of width and height, the line width as a fraction
// of the width), so that it keeps its shape at any size. No DOM lookups here: the context is given.
import { toPixelPoint, toRelativePoint, type AreaSize } from './geometry';
import { defaultPenColor, makeStroke, strokeMiterLimit, type Stroke } from './stroke-format';

/** A stroke in pixels on a surface of a given size. */
export interface PixelStroke {
  points: { x: number; y: number }[];
  lineWidth: number;
  color: string;
}

/** The stored form of a stroke drawn in pixels on a surface of `size` with a pen `penWidth` px wide. */
export function strokeFromPixels(points: readonly { x: number; y: number }[], penWidth: number, color: string, size: AreaSize): Stroke {
  return makeStroke(
    points.map((point) => toRelativePoint(point.x, point.y, size)),
    size.width > 0 ? penWidth / size.width : 0,
    color,
  );
}

/** A stored stroke in pixels on a surface of `size`. */
export function strokeToPixels(stroke: Stroke, size: AreaSize): PixelStroke {
  return {
    points: stroke.points.map((point) => toPixelPoint(point, size)),
    lineWidth: stroke.size * size.width,
    color: stroke.color,
  };
}

/** The part of a 2D context that drawing strokes needs. */
export type StrokeContext = Pick<
  CanvasRenderingContext2D,
  | 'beginPath'
  | 'moveTo'
  | 'lineTo'
  | 'arc'
  | 'fill'
  | 'stroke'
  | 'strokeStyle'
  | 'fillStyle'
  | 'lineWidth'
  | 'lineCap'
  | 'lineJoin'
  | 'miterLimit'
>;

/**
 * Draws `stroke` on a surface of `size`: straight segments between its points with its colour, its
 * width times the surface's width, round caps and joins and miter limit 10. A stroke whose points all
 * coincide (a click without a move) is drawn as a dot of its width. A colour the context does not
 * understand draws black.
 */
export function drawStroke(context: StrokeContext, stroke: Stroke, size: AreaSize): void {
  const points = stroke.points;
  if (points.length === 0) return;
  const width = stroke.size * size.width;
  const first = toPixelPoint(points[0]!, size);
  context.strokeStyle = defaultPenColor;
  context.strokeStyle = stroke.color;
  context.lineWidth = width;
  context.lineCap = 'round';
  context.lineJoin = 'round';
  context.miterLimit = strokeMiterLimit;
  context.beginPath();
  context.moveTo(first.x, first.y);
  let moved = false;
  for (let index = 1; index < points.length; index++) {
    const point = points[index]!;
    const x = point.x * size.width;
    const y = point.y * size.height;
    if (x !== first.x || y !== first.y) moved = true;
    context.lineTo(x, y);
  }
  if (moved) {
    context.stroke();
    return;
  }
  context.fillStyle = defaultPenColor;
  context.fillStyle = stroke.color;
  context.beginPath();
  context.arc(first.x, first.y, width / 2, 0, Math.PI * 2);
  context.fill();
}
