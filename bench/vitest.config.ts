// Runs the benchmarks of bench/embedded and bench/frontend in the real program and its floor
// program, one program at a time. A file filter picks one: ... --config bench/vitest.config.ts embedded/
import { defineConfig } from 'vitest/config';

export default defineConfig({
  test: {
    root: __dirname,
    include: ['embedded/*.e2e.ts', 'frontend/*.e2e.ts'],
    environment: 'node',
    testTimeout: 600_000,
    hookTimeout: 180_000,
    fileParallelism: false,
    pool: 'forks',
  },
});
