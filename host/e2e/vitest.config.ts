// End-to-end tests of the real host: an Xvfb display for the whole run, one test file at a time.
import { defineConfig } from 'vitest/config';

export default defineConfig({
  test: {
    include: ['host/e2e/**/*.test.ts'],
    globalSetup: ['host/e2e/support/xvfb-setup.ts'],
    fileParallelism: false,
    testTimeout: 60_000,
    hookTimeout: 60_000,
  },
});
