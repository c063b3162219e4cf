// Runs the customer road of the ledger benchmark in the real program (one program at a time).
import { defineConfig } from 'vitest/config';

export default defineConfig({
  test: {
    root: __dirname,
    include: ['*.e2e.ts'],
    environment: 'node',
    testTimeout: 3_600_000,
    hookTimeout: 1_800_000,
    fileParallelism: false,
    pool: 'forks',
  },
});
