import react from '@vitejs/plugin-react';
import { defineConfig } from 'vitest/config';

// Dates are shown in the local time zone; the tests pin it.
process.env.TZ = 'UTC';

export default defineConfig({
  plugins: [react()],
  cacheDir: 'node_modules/.vite-unit',
  test: {
    environment: 'jsdom',
    include: ['tests/unit/**/*.test.{ts,tsx}'],
    setupFiles: ['tests/support/setup.ts'],
    pool: 'threads',
    // Each file cleans up after itself (tests/support/setup.ts); one jsdom per worker saves seconds.
    isolate: false,
    maxWorkers: 2,
    // Generous for a loaded two-core machine; a test normally takes milliseconds.
    testTimeout: 20_000,
  },
});
