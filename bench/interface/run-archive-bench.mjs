#!/usr/bin/env node
// Archive benchmark: bundles bench/interface/archive-bench.ts with Vite, runs it in headless Chromium
// (Debian's /usr/bin/chromium through playwright-core) on a loopback page, and prints the medians of
// exporting and importing 10,000 notes with 1,000 pictures against a raw read and a raw bulk write of
// the same records in the same run, the ratios against the goal (at most 2x each), and the longest
// gap between frames during each (goal: none over 100 ms). Exits non-zero only when a figure could not
// be measured. Usage: node bench/interface/run-archive-bench.mjs [--notes N] [--pictures N] [--picture-kb N] [--runs N] [--json FILE]
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { parseArgs } from 'node:util';
import { chromium } from 'playwright-core';
import { bundlePageModule, chromiumFlags, chromiumPath, median, servePageScript, writeReport } from './support.mjs';

const GOAL = 2;
const FRAME_GOAL_MS = 100;
const benchDir = dirname(fileURLToPath(import.meta.url));
const usage = 'usage: run-archive-bench.mjs [--notes 10000] [--pictures 1000] [--picture-kb 100] [--runs 5] [--seed 1] [--json FILE]';

function parseOptions() {
  const { values } = parseArgs({
    options: {
      notes: { type: 'string', default: '10000' },
      pictures: { type: 'string', default: '1000' },
      'picture-kb': { type: 'string', default: '100' },
      runs: { type: 'string', default: '5' },
      seed: { type: 'string', default: '1' },
      json: { type: 'string' },
      // Taken from make bench like the other benchmarks; this one bundles its own page.
      site: { type: 'string' },
      help: { type: 'boolean', default: false },
    },
  });
  if (values.help) {
    console.log(usage);
    process.exit(0);
  }
  const options = {
    notes: Number.parseInt(values.notes, 10),
    pictures: Number.parseInt(values.pictures, 10),
    pictureBytes: Number.parseInt(values['picture-kb'], 10) * 1024,
    runs: Number.parseInt(values.runs, 10),
    seed: Number.parseInt(values.seed, 10),
  };
  if (!(options.notes >= 1 && options.pictures >= 0 && options.pictures <= options.notes && options.pictureBytes >= 16 && options.runs >= 3)) {
    console.error(`run-archive-bench: bad option (at least 3 runs, no more pictures than notes)\n${usage}`);
    process.exit(2);
  }
  return { options, json: values.json };
}

const ms = (value) => `${value.toFixed(0)} ms`;

async function main() {
  const { options, json } = parseOptions();
  const script = await bundlePageModule(join(benchDir, 'archive-bench.ts'), 'archiveBench');
  const workerScript = await bundlePageModule(join(benchDir, '../../interface/archive/archive-worker.ts'), 'archiveWorker');
  const site = await servePageScript('archive benchmark', script);
  const browser = await chromium.launch({ executablePath: chromiumPath, headless: true, args: chromiumFlags });
  try {
    const page = await browser.newPage();
    await page.goto(site.url);
    const report = await page.evaluate(([benchOptions, worker]) => globalThis.archiveBench.run(benchOptions, worker), [options, workerScript]);
    const pick = (name) => report.samples.map((sample) => sample[name]);
    const figures = {
      exportMs: median(pick('exportMs')),
      rawReadMs: median(pick('rawReadMs')),
      importMs: median(pick('importMs')),
      rawWriteMs: median(pick('rawWriteMs')),
      exportRatio: median(report.samples.map((s) => s.exportMs / s.rawReadMs)),
      importRatio: median(report.samples.map((s) => s.importMs / s.rawWriteMs)),
      exportFrameGapMs: Math.max(...pick('exportFrameGapMs')),
      importFrameGapMs: Math.max(...pick('importFrameGapMs')),
      rawReadFrameGapMs: Math.max(...pick('rawReadFrameGapMs')),
      rawWriteFrameGapMs: Math.max(...pick('rawWriteFrameGapMs')),
      exportLongestTaskMs: Math.max(...pick('exportLongestTaskMs')),
      importLongestTaskMs: Math.max(...pick('importLongestTaskMs')),
      rawReadLongestTaskMs: Math.max(...pick('rawReadLongestTaskMs')),
      rawWriteLongestTaskMs: Math.max(...pick('rawWriteLongestTaskMs')),
    };
    const version = browser.version();
    console.log(`Archive benchmark in Chromium ${version}: ${options.notes} notes, ${options.pictures} pictures of ${options.pictureBytes / 1024} KiB, ` +
      `${report.records} records, archive of ${(report.archiveBytes / 1048576).toFixed(1)} MiB; medians of ${options.runs} runs`);
    const line = (label, program, floor, ratio) =>
      console.log(`  ${label.padEnd(8)} ${ms(program).padStart(9)}  floor ${ms(floor).padStart(9)}  ratio ${ratio.toFixed(2)}x (goal: at most ${GOAL}x) ${ratio <= GOAL ? 'met' : 'MISSED'}`);
    line('export', figures.exportMs, figures.rawReadMs, figures.exportRatio);
    line('import', figures.importMs, figures.rawWriteMs, figures.importRatio);
    const gap = (label, value, floor) =>
      console.log(`  longest frame gap during ${label}: ${ms(value)} (raw: ${ms(floor)}; goal: at most ${FRAME_GOAL_MS} ms) ${value <= FRAME_GOAL_MS ? 'met' : 'MISSED'}`);
    gap('export', figures.exportFrameGapMs, figures.rawReadFrameGapMs);
    gap('import', figures.importFrameGapMs, figures.rawWriteFrameGapMs);
    // The gaps include waiting for a core on a busy machine; the page's own longest task does not.
    const task = (label, value, floor) =>
      console.log(`  longest task of the page during ${label}: ${ms(value)} (raw: ${ms(floor)}; goal: at most ${FRAME_GOAL_MS} ms) ${value <= FRAME_GOAL_MS ? 'met' : 'MISSED'}`);
    task('export', figures.exportLongestTaskMs, figures.rawReadLongestTaskMs);
    // Each run's ratios, since a busy machine moves single runs a lot.
    const each = (name, floor) => report.samples.map((s) => `${(s[name] / s[floor]).toFixed(2)}x`).join(' ');
    console.log(`  ratio of each run: export ${each('exportMs', 'rawReadMs')}; import ${each('importMs', 'rawWriteMs')}`);
    task('import', figures.importLongestTaskMs, figures.rawWriteLongestTaskMs);
    await writeReport(json, { options, chromium: version, ...figures, samples: report.samples });
    if (!Number.isFinite(figures.exportRatio) || !Number.isFinite(figures.importRatio)) process.exitCode = 1;
  } finally {
    await browser.close();
    await site.close();
  }
}

main().catch((error) => {
  console.error('run-archive-bench:', error);
  process.exit(1);
});
