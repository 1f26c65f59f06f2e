// Unit tests of the interface: pure modules and the host channel, run in Node. The end-to-end
// suites under interface/e2e/ have their own configuration (vitest.e2e.config.ts).
import { svelte } from '@sveltejs/vite-plugin-svelte';
import { defineConfig } from 'vitest/config';

export default defineConfig({
  plugins: [svelte()],
  test: {
    include: ['interface/**/*.test.ts'],
    exclude: ['interface/e2e/**', '**/node_modules/**'],
    environment: 'node',
  },
});
