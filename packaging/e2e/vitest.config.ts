// The installation test: the packages installed into a throwaway root, the program started from
// there on the Xvfb display and the session bus of the host end-to-end tests.
import { defineConfig } from 'vitest/config';

export default defineConfig({
  test: {
    include: ['packaging/e2e/**/*.test.ts'],
    globalSetup: ['host/e2e/support/xvfb-setup.ts'],
    fileParallelism: false,
    testTimeout: 90_000,
    hookTimeout: 90_000,
  },
});
