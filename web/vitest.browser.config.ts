import { defineConfig } from 'vitest/config';

// The page tests drive the system's Chromium against the built pages in web/dist.
export default defineConfig({
  test: {
    include: ['tests/browser/**/*.test.ts'],
    environment: 'node',
    testTimeout: 60_000,
    hookTimeout: 60_000,
    fileParallelism: false,
  },
});
