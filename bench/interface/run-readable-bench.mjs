#!/usr/bin/env node
// Readable-export benchmark: bundles bench/interface/readable-bench.ts with Vite, runs it in headless
// Chromium (Debian's /usr/bin/chromium through playwright-core) on a loopback page, and prints the
// medians of exporting one notebook of 2,000 notes with 100 pictures as Markdown files and as one HTML
// file (to memory) against a raw read of the same tables in the same run, their ratios, and the longest
// gap between frames during each. Exits non-zero only when a figure could not be measured.
// Usage: node bench/interface/run-readable-bench.mjs [--notes N] [--pictures N] [--picture-kb N] [--runs N] [--json FILE]
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { parseArgs } from 'node:util';
import { chromium } from 'playwright-core';
import { bundlePageModule, chromiumFlags, chromiumPath, median, servePageScript, writeReport } from './support.mjs';

const FRAME_GOAL_MS = 100;
const benchDir = dirname(fileURLToPath(import.meta.url));
const usage = 'usage: run-readable-bench.mjs [--notes 2000] [--pictures 100] [--picture-kb 50] [--runs 5] [--json FILE]';

function parseOptions() {
  const { values } = parseArgs({
    options: {
      notes: { type: 'string', default: '2000' },
      pictures: { type: 'string', default: '100' },
      'picture-kb': { type: 'string', default: '50' },
      runs: { type: 'string', default: '5' },
      json: { type: 'string' },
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
  };
  if (!(options.notes >= 1 && options.pictures >= 0 && options.pictures <= options.notes && options.pictureBytes >= 16 && options.runs >= 3)) {
    console.error(`run-readable-bench: bad option (at least 3 runs, no more pictures than notes)\n${usage}`);
    process.exit(2);
  }
  return { options, json: values.json };
}

async function main() {
  const { options, json } = parseOptions();
  const script = await bundlePageModule(join(benchDir, 'readable-bench.ts'), 'readableBench');
  const site = await servePageScript('readable export benchmark', script);
  const browser = await chromium.launch({ executablePath: chromiumPath, headless: true, args: chromiumFlags });
  try {
    const page = await browser.newPage();
    const pageErrors = [];
    page.on('pageerror', (error) => pageErrors.push(String(error)));
    await page.goto(site.url);
    if (pageErrors.length > 0) throw new Error(`the benchmark page failed: ${pageErrors.join('; ')}`);
    const report = await page.evaluate((benchOptions) => globalThis.readableBench.run(benchOptions), options);
    const pick = (name) => report.samples.map((sample) => sample[name]);
    const figures = {
      markdownMs: median(pick('markdownMs')),
      htmlMs: median(pick('htmlMs')),
      rawReadMs: median(pick('rawReadMs')),
      markdownRatio: median(report.samples.map((s) => s.markdownMs / s.rawReadMs)),
      htmlRatio: median(report.samples.map((s) => s.htmlMs / s.rawReadMs)),
      markdownFrameGapMs: Math.max(...pick('markdownFrameGapMs')),
      htmlFrameGapMs: Math.max(...pick('htmlFrameGapMs')),
      rawReadFrameGapMs: Math.max(...pick('rawReadFrameGapMs')),
    };
    const version = browser.version();
    console.log(`Readable export benchmark in Chromium ${version}: ${options.notes} notes, ${options.pictures} pictures of ${options.pictureBytes / 1024} KiB; ` +
      `${report.markdownFiles} Markdown files (${(report.markdownBytes / 1048576).toFixed(1)} MiB), HTML ${(report.htmlBytes / 1048576).toFixed(1)} MiB; medians of ${options.runs} runs`);
    const ms = (value) => `${value.toFixed(0)} ms`;
    const line = (label, program, ratio) => console.log(`  ${label.padEnd(9)} ${ms(program).padStart(9)}  floor (raw read) ${ms(figures.rawReadMs).padStart(8)}  ratio ${ratio.toFixed(1)}x`);
    line('markdown', figures.markdownMs, figures.markdownRatio);
    line('html', figures.htmlMs, figures.htmlRatio);
    const gap = (label, value) =>
      console.log(`  longest frame gap during ${label}: ${ms(value)} (raw read: ${ms(figures.rawReadFrameGapMs)}; goal: at most ${FRAME_GOAL_MS} ms) ${value <= FRAME_GOAL_MS ? 'met' : 'MISSED'}`);
    gap('markdown', figures.markdownFrameGapMs);
    gap('html', figures.htmlFrameGapMs);
    await writeReport(json, { options, chromium: version, ...figures, samples: report.samples });
    if (!Number.isFinite(figures.markdownRatio) || !Number.isFinite(figures.htmlRatio)) process.exitCode = 1;
  } finally {
    await browser.close();
    await site.close();
  }
}

main().catch((error) => {
  console.error('run-readable-bench:', error);
  process.exit(1);
});
