import { defineConfig } from 'vitest/config';

// Browser benchmarks: the system's Chromium against the built pages in web/dist; they print figures.
export default defineConfig({
  test: {
    include: ['bench/**/*.bench.ts'],
    environment: 'node',
    testTimeout: 600_000,
    hookTimeout: 60_000,
    fileParallelism: false,
  },
});
