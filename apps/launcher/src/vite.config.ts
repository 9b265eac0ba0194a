import react from '@vitejs/plugin-react';
import { defineConfig } from 'vite';

// The host serves the page under "script-src 'self'": the build must leave no inline script in
// index.html, and it emits exactly one script and one style sheet under /assets/.
export default defineConfig({
  plugins: [react()],
  base: '/',
  build: {
    outDir: 'dist',
    emptyOutDir: true,
    cssCodeSplit: false,
    modulePreload: { polyfill: false },
    assetsInlineLimit: 0,
    rolldownOptions: {
      output: { codeSplitting: false, assetFileNames: 'assets/index-[hash][extname]' },
    },
  },
  server: { host: '127.0.0.1', port: 1420, strictPort: true },
});
