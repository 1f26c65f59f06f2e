// Waiting for the picked file: a choice, a picker closed without one (focus back, then 200 ms), the
// 60 s bound with a late choice ignored, and the picker released exactly once in every case.
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { waitForPickedFile, type PickerHandles } from './picture-picker';

interface FakePicker extends PickerHandles<string> {
  files: string[] | null;
  opened: number;
  released: number;
  choose(file: string): void;
}

// An input and a window made of plain event targets, as the page's would fire their events.
function fakePicker(): FakePicker {
  const input = new EventTarget() as EventTarget & { files: string[] | null };
  input.files = null;
  const picker: FakePicker = {
    input,
    focusTarget: new EventTarget(),
    get files() {
      return input.files;
    },
    set files(value) {
      input.files = value;
    },
    opened: 0,
    released: 0,
    open: () => void picker.opened++,
    release: () => void picker.released++,
    choose(file) {
      input.files = [file];
      input.dispatchEvent(new Event('change'));
    },
  };
  return picker;
}

const timing = { cancelNoticeMs: 200, timeoutMs: 60_000 };

describe('waiting for the picked file', () => {
  beforeEach(() => {
    vi.useFakeTimers();
  });
  afterEach(() => {
    vi.useRealTimers();
  });

  it('gives the chosen file, once, and releases the picker once', async () => {
    const picker = fakePicker();
    const result = waitForPickedFile(picker, timing);
    expect(picker.opened).toBe(1);
    picker.choose('a.png');
    picker.choose('b.png');
    picker.focusTarget.dispatchEvent(new Event('focus'));
    await vi.advanceTimersByTimeAsync(70_000);
    await expect(result).resolves.toBe('a.png');
    expect(picker.released).toBe(1);
  });

  it.each([
    ['focus back, then the choice within 200 ms', 199, 'a.png'],
    ['focus back and no choice for 200 ms', 200, undefined],
  ])('%s', async (_name, delay, expected) => {
    const picker = fakePicker();
    const result = waitForPickedFile(picker, timing);
    await vi.advanceTimersByTimeAsync(5_000);
    picker.focusTarget.dispatchEvent(new Event('focus'));
    await vi.advanceTimersByTimeAsync(delay);
    picker.choose('a.png');
    await expect(result).resolves.toBe(expected);
    expect(picker.released).toBe(1);
  });

  it('counts the 200 ms from the last return of the focus', async () => {
    const picker = fakePicker();
    const result = waitForPickedFile(picker, timing);
    picker.focusTarget.dispatchEvent(new Event('focus'));
    await vi.advanceTimersByTimeAsync(150);
    picker.focusTarget.dispatchEvent(new Event('focus'));
    await vi.advanceTimersByTimeAsync(150);
    picker.choose('a.png');
    await expect(result).resolves.toBe('a.png');
  });

  it('gives nothing on the cancel event and on a change without a file', async () => {
    const cancelled = fakePicker();
    const first = waitForPickedFile(cancelled, timing);
    cancelled.input.dispatchEvent(new Event('cancel'));
    await expect(first).resolves.toBeUndefined();
    expect(cancelled.released).toBe(1);

    const emptied = fakePicker();
    const second = waitForPickedFile(emptied, timing);
    emptied.files = [];
    emptied.input.dispatchEvent(new Event('change'));
    await expect(second).resolves.toBeUndefined();
  });

  it('gives nothing after 60 s and ignores a file chosen afterwards', async () => {
    const picker = fakePicker();
    let settled: string | undefined | 'pending' = 'pending';
    void waitForPickedFile(picker, timing).then((file) => (settled = file));
    await vi.advanceTimersByTimeAsync(59_999);
    expect(settled).toBe('pending');
    await vi.advanceTimersByTimeAsync(1);
    expect(settled).toBeUndefined();
    expect(picker.released).toBe(1);
    picker.choose('late.png');
    await vi.advanceTimersByTimeAsync(1_000);
    expect(settled).toBeUndefined();
    expect(picker.released).toBe(1);
    expect(vi.getTimerCount()).toBe(0);
  });

  it('rejects when the picker cannot be opened, after releasing it', async () => {
    const picker = fakePicker();
    picker.open = () => {
      throw new Error('no picker here');
    };
    await expect(waitForPickedFile(picker, timing)).rejects.toThrow('no picker here');
    expect(picker.released).toBe(1);
    expect(vi.getTimerCount()).toBe(0);
  });
});
