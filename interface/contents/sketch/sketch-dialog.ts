// What the sketch pad's dialogs share: reading the dialog data the editor hands over, with members of
// the wrong kind read as absent, a picker's choice, and closing.
import { setStateDialog, type DialogData } from '../../core/state';
import { finiteOr } from '../../notebooks/dialog-geometry';
import type { SketchSurface } from './sketch-surface';

export interface SketchDialogData {
  surface?: SketchSurface;
  position: { left: number; top: number };
  setColor?: (color: string) => void;
  setSize?: (width: number | string) => void;
  update?: () => void;
  clear?: () => void;
}

const callable = <T>(value: unknown): T | undefined => (typeof value === 'function' ? (value as T) : undefined);

/** The members of a sketch dialog's data. */
export function readSketchDialogData(data: DialogData): SketchDialogData {
  const position = (data.position ?? {}) as Record<string, unknown>;
  return {
    surface: typeof data.surface === 'object' && data.surface !== null ? (data.surface as SketchSurface) : undefined,
    position: { left: finiteOr(position.left, 0), top: finiteOr(position.top, 0) },
    setColor: callable(data.setColor),
    setSize: callable(data.setSize),
    update: callable(data.update),
    clear: callable(data.clear),
  };
}

export function closeSketchDialog(): void {
  setStateDialog('false');
}

/**
 * A picker's choice: runs `apply` (which sets the pen), then the pad's update step, and closes the
 * dialog in every case; a failure of either is logged under `failure` and goes no further.
 */
export function chooseAndClose(data: SketchDialogData, failure: string, apply: () => void): void {
  try {
    apply();
    data.update?.();
  } catch (error) {
    console.log(failure, error);
  } finally {
    closeSketchDialog();
  }
}
