#!/usr/bin/env node
// Ordering benchmark: bundles bench/interface/ordering-bench.ts with Vite, runs it in headless Chromium
// (Debian's /usr/bin/chromium through playwright-core) and prints the medians of the program's ordering
// pass and tree building against a plain map-based chain walk over the same records, with the ratio
// against the goal (at most 2x the plain walk). Exits non-zero only when a figure could not be measured.
// Usage: node bench/interface/run-ordering-bench.mjs [--notes N] [--runs N] [--repeat N] [--json FILE]
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { parseArgs } from 'node:util';
import { chromium } from 'playwright-core';
import { build } from 'vite';
import { chromiumFlags, chromiumPath, writeReport } from './support.mjs';

const GOAL = 2;
const benchDir = dirname(fileURLToPath(import.meta.url));

const usage = 'usage: run-ordering-bench.mjs [--notes 10000] [--broken 0.01] [--runs 15] [--repeat 5] [--seed 1] [--json FILE]';

function parseOptions() {
  const { values } = parseArgs({
    options: {
      notes: { type: 'string', default: '10000' },
      broken: { type: 'string', default: '0.01' },
      runs: { type: 'string', default: '15' },
      repeat: { type: 'string', default: '5' },
      warmup: { type: 'string', default: '5' },
      seed: { type: 'string', default: '1' },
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
    brokenShare: Number.parseFloat(values.broken),
    runs: Number.parseInt(values.runs, 10),
    repeat: Number.parseInt(values.repeat, 10),
    warmup: Number.parseInt(values.warmup, 10),
    seed: Number.parseInt(values.seed, 10),
  };
  if (!(options.notes >= 2 && options.runs >= 7 && options.repeat >= 1 && options.warmup >= 0 && options.brokenShare >= 0)) {
    console.error(`run-ordering-bench: bad option (at least 7 runs)\n${usage}`);
    process.exit(2);
  }
  return { options, json: values.json };
}

/** The page module as one script that defines the global `orderingBench`. */
async function bundle() {
  const output = await build({
    configFile: false,
    logLevel: 'warn',
    build: {
      write: false,
      target: 'es2022',
      minify: true,
      lib: { entry: join(benchDir, 'ordering-bench.ts'), formats: ['iife'], name: 'orderingBench' },
    },
  });
  const chunk = [output].flat().flatMap((result) => result.output).find((file) => file.type === 'chunk');
  if (!chunk) throw new Error('the Vite build gave no script');
  return chunk.code;
}

const ms = (value) => `${value.toFixed(3)} ms`;

function printComparison(title, figures) {
  const ratio = figures.program.median / figures.plain.median;
  console.log(`${title}`);
  console.log(`  program      median ${ms(figures.program.median)}`);
  console.log(`  plain walk   median ${ms(figures.plain.median)}`);
  console.log(`  ratio        ${ratio.toFixed(2)}x (goal: at most ${GOAL}x) ${ratio <= GOAL ? 'met' : 'MISSED'}`);
  return ratio;
}

async function main() {
  const { options, json } = parseOptions();
  const script = await bundle();
  const browser = await chromium.launch({ executablePath: chromiumPath, headless: true, args: chromiumFlags });
  try {
    const page = await browser.newPage();
    await page.setContent('<!doctype html><title>ordering benchmark</title>');
    await page.addScriptTag({ content: script });
    const report = await page.evaluate((benchOptions) => globalThis.orderingBench.run(benchOptions), options);
    const version = browser.version();

    console.log(`Ordering benchmark in Chromium ${version}: ${report.notes} notes in ascending id order, ` +
      `${report.broken} broken links (${(options.brokenShare * 100).toFixed(1)} %), ` +
      `${report.topLevel} top-level notes, ${report.writesPerPass} repair writes per pass`);
    console.log(`Medians of ${options.runs} samples, each the mean of ${options.repeat} passes, after ${options.warmup} warm-up rounds`);
    const treeRatio = printComparison('Tree building and ordering of every list (top level written back)', report.tree);
    const listRatio = printComparison(`Ordering pass over one flat list of ${report.notes} records (written back)`, report.list);
    await writeReport(json, { options, chromium: version, treeRatio, listRatio, ...report });
    if (!Number.isFinite(treeRatio) || !Number.isFinite(listRatio)) process.exitCode = 1;
  } finally {
    await browser.close();
  }
}

main().catch((error) => {
  console.error('run-ordering-bench:', error);
  process.exit(1);
});
