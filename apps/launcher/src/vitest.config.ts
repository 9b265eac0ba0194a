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
    maxWorkers: 2,
  },
});
