// Work held back until the first view has shown its data: after that view's report, else a while
// after the set-up, and only once.
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

async function load() {
  const [firstView, state] = await Promise.all([import('./first-view'), import('./state')]);
  return { ...firstView, ...state };
}

beforeEach(() => {
  vi.resetModules();
  vi.useFakeTimers();
});
afterEach(() => {
  vi.useRealTimers();
});

describe('whenFirstViewShown', () => {
  it('runs once, a frame after the first view reports, and at once for work added later', async () => {
    const m = await load();
    const work = vi.fn();
    m.whenFirstViewShown(work);
    m.setStateAppIsSetUp(true);
    m.markFirstViewShown();
    expect(work).not.toHaveBeenCalled();
    await vi.advanceTimersByTimeAsync(20);
    expect(work).toHaveBeenCalledOnce();
    m.markFirstViewShown();
    await vi.advanceTimersByTimeAsync(m.firstViewFallbackMs * 2);
    expect(work).toHaveBeenCalledOnce();
    const later = vi.fn();
    m.whenFirstViewShown(later);
    expect(later).toHaveBeenCalledOnce();
  });

  it('runs after the fallback period when no view reports, and never before the set-up', async () => {
    const m = await load();
    const work = vi.fn();
    m.whenFirstViewShown(work);
    await vi.advanceTimersByTimeAsync(m.firstViewFallbackMs * 3);
    expect(work).not.toHaveBeenCalled();
    m.setStateAppIsSetUp(true);
    await vi.advanceTimersByTimeAsync(m.firstViewFallbackMs - 1);
    expect(work).not.toHaveBeenCalled();
    await vi.advanceTimersByTimeAsync(1);
    expect(work).toHaveBeenCalledOnce();
    m.markFirstViewShown();
    await vi.advanceTimersByTimeAsync(20);
    expect(work).toHaveBeenCalledOnce();
    expect(vi.getTimerCount()).toBe(0);
  });
});
