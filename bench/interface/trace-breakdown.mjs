// A Chromium performance trace of one stretch of a benchmark, and where the page's main thread spent
// that stretch: the self time of each kind of engine work (script, style, layout, paint, image
// decoding, ...) and of the page's own script functions, from the trace's sampling profile. The
// stretch runs from one `performance.mark` to another that the page sets itself. Used by the note
// benchmark's `--trace` option; the whole trace can be written for the browser's performance panel.
import { writeFile } from 'node:fs/promises';

const categories = [
  'devtools.timeline',
  'disabled-by-default-devtools.timeline',
  'disabled-by-default-devtools.timeline.frame',
  'blink.user_timing',
  'v8.execute',
  'disabled-by-default-v8.cpu_profiler',
];

/**
 * Starts tracing `page` (a Playwright page on Chromium). Gives `stop()`, which ends the trace and
 * resolves with its events.
 */
export async function startTrace(page) {
  const session = await page.context().newCDPSession(page);
  const events = [];
  session.on('Tracing.dataCollected', ({ value }) => events.push(...value));
  await session.send('Tracing.start', { transferMode: 'ReportEvents', traceConfig: { includedCategories: categories } });
  return async () => {
    const complete = new Promise((resolve) => session.once('Tracing.tracingComplete', resolve));
    await session.send('Tracing.end');
    await complete;
    await session.detach();
    return events;
  };
}

/** Writes `events` as a trace file the browser's performance panel opens. */
export function writeTrace(file, events) {
  return writeFile(file, JSON.stringify({ traceEvents: events }));
}

// The page's main thread: the renderer thread that set the start mark.
function mainThreadOf(events, startMark) {
  const mark = events.find((event) => event.name === startMark && event.cat.includes('blink.user_timing'));
  if (mark === undefined) throw new Error(`the trace holds no mark "${startMark}"`);
  const main = events.find((event) => event.ph === 'M' && event.name === 'thread_name' && event.pid === mark.pid && event.args?.name === 'CrRendererMain');
  return { pid: mark.pid, tid: main?.tid ?? mark.tid, from: mark.ts };
}

// Self time (ms) of every event name on the thread within [from, to], nested by time.
function selfTimes(events, { pid, tid }, from, to) {
  const spans = [];
  const open = [];
  for (const event of events) {
    if (event.pid !== pid || event.tid !== tid) continue;
    if (event.ph === 'X' && event.dur !== undefined) spans.push({ name: event.name, start: event.ts, end: event.ts + event.dur });
    else if (event.ph === 'B') open.push(event);
    else if (event.ph === 'E') {
      const begin = open.pop();
      if (begin) spans.push({ name: begin.name, start: begin.ts, end: event.ts });
    }
  }
  spans.sort((a, b) => a.start - b.start || b.end - a.end);
  const totals = new Map();
  const stack = [];
  const add = (name, us) => totals.set(name, (totals.get(name) ?? 0) + us / 1000);
  const clipped = (span) => Math.max(0, Math.min(span.end, to) - Math.max(span.start, from));
  for (const span of spans) {
    while (stack.length > 0 && stack.at(-1).end <= span.start) stack.pop();
    const parent = stack.at(-1);
    if (parent) add(parent.name, -clipped(span));
    add(span.name, clipped(span));
    stack.push(span);
  }
  return [...totals].filter(([, ms]) => ms >= 0.5).sort((a, b) => b[1] - a[1]);
}

// Self time (ms) of the page's script functions within [from, to], from the sampling profile.
function scriptFunctions(events, pid, from, to) {
  const nodes = new Map();
  const totals = new Map();
  let time;
  for (const event of events) {
    if (event.pid !== pid) continue;
    if (event.name === 'Profile') time = event.args?.data?.startTime;
    if (event.name !== 'ProfileChunk') continue;
    const data = event.args?.data ?? {};
    for (const node of data.cpuProfile?.nodes ?? []) nodes.set(node.id, node.callFrame);
    const samples = data.cpuProfile?.samples ?? [];
    const deltas = data.timeDeltas ?? [];
    for (let i = 0; i < samples.length; i++) {
      const previous = time;
      time = (time ?? 0) + (deltas[i] ?? 0);
      if (previous === undefined || time < from || time > to) continue;
      const frame = nodes.get(samples[i]);
      if (!frame || frame.functionName === '(idle)' || frame.functionName === '(program)') continue;
      const file = (frame.url ?? '').split('/').pop();
      const key = `${frame.functionName || '(anonymous)'} ${file}:${frame.lineNumber + 1}`;
      totals.set(key, (totals.get(key) ?? 0) + (time - previous) / 1000);
    }
  }
  return [...totals].sort((a, b) => b[1] - a[1]);
}

/**
 * The main thread's work between the page's marks `startMark` and `endMark`: `{ ms, engine, script }`,
 * where `engine` and `script` are [name, self ms] lists, largest first. Throws when a mark is missing.
 */
export function breakdown(events, startMark, endMark) {
  const thread = mainThreadOf(events, startMark);
  const end = events.find((event) => event.name === endMark && event.pid === thread.pid && event.ts >= thread.from);
  if (end === undefined) throw new Error(`the trace holds no mark "${endMark}" after "${startMark}"`);
  return {
    ms: (end.ts - thread.from) / 1000,
    engine: selfTimes(events, thread, thread.from, end.ts),
    script: scriptFunctions(events, thread.pid, thread.from, end.ts),
  };
}

/** Prints a breakdown: its length, then the `top` largest entries of each list. */
export function printBreakdown({ ms, engine, script }, top = 15) {
  console.log(`  traced opening: ${ms.toFixed(1)} ms from the click to the frame after all items shown`);
  console.log('  main thread by kind of work (self ms):');
  for (const [name, self] of engine.slice(0, top)) console.log(`    ${self.toFixed(1).padStart(7)}  ${name}`);
  console.log('  script functions (self ms, sampled):');
  for (const [name, self] of script.slice(0, top)) console.log(`    ${self.toFixed(1).padStart(7)}  ${name}`);
}
