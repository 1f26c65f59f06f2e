// End-to-end suites: the built site (TARNWICK_WEB_DIST) served on loopback to Debian's Chromium.
// Each browser is a heavy process, so at most two test files run at once on a small machine.
import { defineConfig } from 'vitest/config';

export default defineConfig({
  test: {
    include: ['interface/e2e/**/*.test.ts'],
    environment: 'node',
    testTimeout: 30_000,
    hookTimeout: 60_000,
    maxWorkers: 2,
  },
});
