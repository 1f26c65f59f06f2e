// The drawing surface of a sketch: a canvas in a container, as wide as the container when made and
// 0.65 times as high, that records strokes from the mouse, a pen or a finger (pointer events), keeps
// them in the stored form and redraws them whole. The strokes are drawn straight onto the canvas; only
// while a stroke is in progress are the ended ones kept on a second canvas, so that a point added to
// that stroke redraws that picture and one stroke only. Owned by one editor or viewer on the interface
// thread; `destroy` removes its listeners, empties and removes its canvas (so its pixels are freed at
// once) but keeps the drawing, so that a save scheduled before still writes it.
import { padHeightFor, type AreaSize } from './geometry';
import { drawStroke, strokeFromPixels } from './stroke-drawing';
import { type PadJSON, type Stroke } from './stroke-format';

export interface SketchSurfaceOptions {
  penColor: string;
  /** Pen width in pixels at the surface's first width. */
  penWidth: number;
  /** Called after a stroke ended, however it ended (button released, pointer left, finger lifted). */
  onStrokeEnd?: () => void;
  /**
   * The width to start with instead of the container's width now; 0 waits for the first `resize`, so
   * that making a surface while the page is being built forces no layout.
   */
  initialWidth?: number;
}

export interface SketchSurface {
  /** The surface's shown width and height in CSS pixels. */
  readonly size: AreaSize;
  readonly penWidth: number;
  readonly canvas: HTMLCanvasElement;
  /** The strokes in drawing order (read only: change them through the operations below). */
  readonly strokes: readonly Stroke[];
  /** Replaces every stroke with `strokes` and redraws. */
  load(strokes: readonly Stroke[]): void;
  /** The drawing in the stored form (a copy). */
  toJSON(): PadJSON;
  setPenColor(color: string): void;
  /** Pen width in pixels at the current size. */
  setPenWidth(width: number): void;
  /** A read-only surface takes no strokes. */
  setReadOnly(readOnly: boolean): void;
  /** Removes the newest stroke; false when there is none. */
  undo(): boolean;
  /** Removes every stroke. */
  clear(): void;
  /** Removes the stroke at `index` (a no-op for an index out of range). */
  removeStroke(index: number): void;
  /** Gives the surface a new width; the height follows, the pen width scales along and all is redrawn. */
  resize(width: number): void;
  /** Redraws everything (also measured by the benchmark). */
  redraw(): void;
  destroy(): void;
}

const copyStroke = (stroke: Stroke): Stroke => ({ ...stroke, points: stroke.points.map((point) => ({ x: point.x, y: point.y })) });

/** Makes a surface in `container`, as wide as the container's content box is now (or `initialWidth`). */
export function createSketchSurface(container: HTMLElement, options: SketchSurfaceOptions): SketchSurface {
  const canvas = document.createElement('canvas');
  canvas.className = 'sketch_canvas';
  canvas.style.display = 'block';
  canvas.style.touchAction = 'none';
  container.append(canvas);
  const context = canvas.getContext('2d')!;
  // The strokes that have ended, drawn once when a stroke starts; gone again when it ends.
  let ended: { canvas: HTMLCanvasElement; context: CanvasRenderingContext2D } | undefined;

  let size: AreaSize = { width: 0, height: 0 };
  let strokes: Stroke[] = [];
  let penColor = options.penColor;
  let penWidth = options.penWidth;
  let readOnly = false;
  let scale = 1;
  // The stroke in progress: its pointer and its points in pixels.
  let active: { pointerId: number; mouse: boolean; points: { x: number; y: number }[] } | undefined;

  const setSize = (width: number): void => {
    size = { width, height: padHeightFor(width) };
    scale = window.devicePixelRatio || 1;
    for (const target of ended === undefined ? [canvas] : [canvas, ended.canvas]) {
      target.width = Math.max(1, Math.round(size.width * scale));
      target.height = Math.max(1, Math.round(size.height * scale));
    }
    canvas.style.width = `${size.width}px`;
    canvas.style.height = `${size.height}px`;
  };

  // Every ended stroke onto `target`, cleared first.
  const drawStrokes = (target: CanvasRenderingContext2D): void => {
    target.setTransform(1, 0, 0, 1, 0, 0);
    target.clearRect(0, 0, target.canvas.width, target.canvas.height);
    target.setTransform(scale, 0, 0, scale, 0, 0);
    for (const stroke of strokes) drawStroke(target, stroke, size);
  };

  // The ended strokes and the stroke in progress onto the canvas.
  const show = (): void => {
    if (ended === undefined) return;
    context.setTransform(1, 0, 0, 1, 0, 0);
    context.clearRect(0, 0, canvas.width, canvas.height);
    context.drawImage(ended.canvas, 0, 0);
    if (active !== undefined) {
      context.setTransform(scale, 0, 0, scale, 0, 0);
      drawStroke(context, strokeFromPixels(active.points, penWidth, penColor, size), size);
    }
  };

  const keepEnded = (): void => {
    if (ended === undefined) {
      const endedCanvas = document.createElement('canvas');
      endedCanvas.width = canvas.width;
      endedCanvas.height = canvas.height;
      ended = { canvas: endedCanvas, context: endedCanvas.getContext('2d')! };
    }
    drawStrokes(ended.context);
  };

  const dropEnded = (): void => {
    if (ended === undefined) return;
    ended.canvas.width = 0;
    ended.canvas.height = 0;
    ended = undefined;
  };

  const redraw = (): void => {
    if (active === undefined) {
      drawStrokes(context);
      return;
    }
    keepEnded();
    show();
  };

  const pointerAt = (event: PointerEvent): { x: number; y: number } => {
    const box = canvas.getBoundingClientRect();
    return { x: event.clientX - box.left, y: event.clientY - box.top };
  };

  const endStroke = (event: PointerEvent, lastPoint: boolean): void => {
    if (active === undefined || event.pointerId !== active.pointerId) return;
    if (lastPoint) active.points.push(pointerAt(event));
    strokes.push(strokeFromPixels(active.points, penWidth, penColor, size));
    active = undefined;
    dropEnded();
    redraw();
    options.onStrokeEnd?.();
  };

  const onPointerDown = (event: PointerEvent): void => {
    if (readOnly || active !== undefined || size.width <= 0) return;
    const mouse = event.pointerType === 'mouse';
    if (mouse && event.button !== 0) return;
    // No text selection or dragging starts from the pad.
    event.preventDefault();
    active = { pointerId: event.pointerId, mouse, points: [pointerAt(event)] };
    keepEnded();
    show();
  };
  const onPointerMove = (event: PointerEvent): void => {
    if (active === undefined || event.pointerId !== active.pointerId) return;
    active.points.push(pointerAt(event));
    show();
  };
  // A mouse adds the point where it was released or left; a finger ends where it last moved.
  const onPointerUp = (event: PointerEvent): void => endStroke(event, active?.mouse === true);
  const onPointerLeave = (event: PointerEvent): void => {
    if (active?.mouse === true) endStroke(event, true);
  };
  const onPointerCancel = (event: PointerEvent): void => endStroke(event, false);

  canvas.addEventListener('pointerdown', onPointerDown);
  canvas.addEventListener('pointermove', onPointerMove);
  canvas.addEventListener('pointerup', onPointerUp);
  canvas.addEventListener('pointerleave', onPointerLeave);
  canvas.addEventListener('pointercancel', onPointerCancel);

  setSize(options.initialWidth ?? container.clientWidth);
  redraw();

  return {
    get size() {
      return size;
    },
    get penWidth() {
      return penWidth;
    },
    canvas,
    get strokes() {
      return strokes;
    },
    load(next) {
      strokes = next.map(copyStroke);
      redraw();
    },
    toJSON() {
      const aspectRatio = size.height > 0 ? size.width / size.height : 1 / padHeightFor(1);
      return { aspectRatio, strokes: strokes.map(copyStroke) };
    },
    setPenColor(color) {
      penColor = color;
    },
    setPenWidth(width) {
      penWidth = width;
    },
    setReadOnly(value) {
      readOnly = value;
      canvas.style.touchAction = value ? '' : 'none';
    },
    undo() {
      if (strokes.length === 0) return false;
      strokes.pop();
      redraw();
      return true;
    },
    clear() {
      strokes = [];
      redraw();
    },
    removeStroke(index) {
      if (index < 0 || index >= strokes.length) return;
      strokes.splice(index, 1);
      redraw();
    },
    resize(width) {
      if (width === size.width) return;
      if (size.width > 0) penWidth *= width / size.width;
      setSize(width);
      redraw();
    },
    redraw,
    destroy() {
      canvas.removeEventListener('pointerdown', onPointerDown);
      canvas.removeEventListener('pointermove', onPointerMove);
      canvas.removeEventListener('pointerup', onPointerUp);
      canvas.removeEventListener('pointerleave', onPointerLeave);
      canvas.removeEventListener('pointercancel', onPointerCancel);
      active = undefined;
      dropEnded();
      // An emptied canvas gives its pixels back now, not when it is collected.
      canvas.width = 0;
      canvas.height = 0;
      canvas.remove();
    },
  };
}
