import { defineConfig } from 'vitest/config';

// The production build in Debian's Chromium, one file after the other: each file starts its own
// browser and static server.
export default defineConfig({
  cacheDir: 'node_modules/.vite-browser',
  test: {
    environment: 'node',
    include: ['tests/browser/**/*.test.ts'],
    fileParallelism: false,
    testTimeout: 30_000,
    hookTimeout: 30_000,
    // Waiting for the page to catch up with a scripted event may take a while on a loaded machine.
    expect: { poll: { timeout: 10_000 } },
  },
});
