// Waiting for the one file of an opened file picker. The platform reports a chosen file by the input's
// "change" event, but a closed picker only sometimes by "cancel"; the window getting its focus back is
// the sign that works everywhere, so a pick still without a file 200 ms after that counts as cancelled.

/** The parts of a file input and its window that the wait listens to. */
export interface PickerHandles<F> {
  /** Fires "change" (and, where supported, "cancel"); `files` holds the choice. */
  input: EventTarget & { readonly files: ArrayLike<F> | null };
  /** Fires "focus" when the window gets the focus back from the picker. */
  focusTarget: EventTarget;
  /** Opens the picker; called once, synchronously, so that the click that asked still counts. */
  open(): void;
  /** Frees the picker's resources (removes the input); called once, when the result is known. */
  release(): void;
}

export interface PickerTiming {
  /** Time after the focus comes back within which a choice still counts. */
  cancelNoticeMs: number;
  /** Time after the opening after which the pick gives nothing and a later choice is ignored. */
  timeoutMs: number;
}

export const pickerTiming: PickerTiming = { cancelNoticeMs: 200, timeoutMs: 60_000 };

/**
 * Opens the picker and gives the chosen file, or undefined when it was closed without one, when the
 * choice came later than `timeoutMs` after the opening, or when a change left no file. Settles once;
 * then every listener and timer is removed and `release` is called. Rejects only when `open` throws
 * (after releasing).
 */
export function waitForPickedFile<F>(handles: PickerHandles<F>, timing: PickerTiming = pickerTiming): Promise<F | undefined> {
  return new Promise((resolve, reject) => {
    let settled = false;
    let noticeTimer: ReturnType<typeof setTimeout> | undefined;

    const finish = (): void => {
      settled = true;
      clearTimeout(timeoutTimer);
      clearTimeout(noticeTimer);
      handles.input.removeEventListener('change', onChange);
      handles.input.removeEventListener('cancel', onCancel);
      handles.focusTarget.removeEventListener('focus', onFocus);
      handles.release();
    };
    const settle = (file: F | undefined): void => {
      if (settled) return;
      finish();
      resolve(file);
    };
    const onChange = (): void => {
      const files = handles.input.files;
      settle(files !== null && files.length > 0 ? files[0] : undefined);
    };
    const onCancel = (): void => settle(undefined);
    const onFocus = (): void => {
      clearTimeout(noticeTimer);
      noticeTimer = setTimeout(() => settle(undefined), timing.cancelNoticeMs);
    };

    const timeoutTimer = setTimeout(() => settle(undefined), timing.timeoutMs);
    handles.input.addEventListener('change', onChange);
    handles.input.addEventListener('cancel', onCancel);
    handles.focusTarget.addEventListener('focus', onFocus);
    try {
      handles.open();
    } catch (error) {
      finish();
      reject(error instanceof Error ? error : new Error(String(error)));
    }
  });
}
