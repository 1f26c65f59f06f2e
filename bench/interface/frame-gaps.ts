// Timing of page work together with the longest gap between animation frames while it runs, for the
// benchmarks whose page side is a module of their own.

/** Times `work` and the longest gap between animation frames while it runs. */
export async function measured(work: () => Promise<unknown>): Promise<{ ms: number; gap: number }> {
  let last = performance.now();
  let gap = 0;
  let running = true;
  const frame = (time: number) => {
    gap = Math.max(gap, time - last);
    last = time;
    if (running) requestAnimationFrame(frame);
  };
  await new Promise((resolve) => requestAnimationFrame(resolve));
  last = performance.now();
  requestAnimationFrame(frame);
  const start = performance.now();
  await work();
  const ms = performance.now() - start;
  running = false;
  gap = Math.max(gap, performance.now() - last);
  return { ms, gap };
}
