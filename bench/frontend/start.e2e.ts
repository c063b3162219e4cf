// Front-end start benchmark (reported, never asserted): in the real program under Xvfb, the
// time from the page's navigation start to App mounted and to the first route resolved, and
// the page's own load milestones. Run:
//   TABULEXA_BUILD_DIR=build/test npx vitest run --config bench/frontend/vitest.config.ts
// Results: printed, and kept in test-artifacts/bench-frontend-start.json.
import { it } from 'vitest';
import { mkdirSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { artifactsDir, Program, waitFor } from '../../tests/e2e/harness';

const RUNS = Number(process.env.BENCH_RUNS ?? 5);

interface Sample {
  responseEnd: number;
  domContentLoaded: number;
  appMounted: number;
  firstRoute: number;
}

const median = (values: number[]) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];

it(`front-end start, ${RUNS} starts of the program`, async () => {
  const samples: Sample[] = [];
  for (let run = 0; run < RUNS; run++) {
    const program = await Program.start();
    try {
      await program.useWindow('main');
      const sample = await waitFor(async () => program.exec<Sample | null>(`
        const mark = (name) => performance.getEntriesByName(name)[0];
        const nav = performance.getEntriesByType('navigation')[0];
        if (!mark('tabulexa:first-route') || !nav || !nav.domContentLoadedEventEnd) return null;
        return {
          responseEnd: nav.responseEnd,
          domContentLoaded: nav.domContentLoadedEventEnd,
          appMounted: mark('tabulexa:app-mounted').startTime,
          firstRoute: mark('tabulexa:first-route').startTime,
        };`), 'the start milestones', 60_000, 100);
      samples.push(sample as Sample);
    } finally {
      await program.stop();
    }
  }
  const keys = ['responseEnd', 'domContentLoaded', 'appMounted', 'firstRoute'] as const;
  const summary = Object.fromEntries(keys.map((k) => {
    const values = samples.map((s) => s[k]);
    return [k, { medianMs: +median(values).toFixed(1), minMs: +Math.min(...values).toFixed(1), maxMs: +Math.max(...values).toFixed(1) }];
  }));
  console.table(summary);
  mkdirSync(artifactsDir, { recursive: true });
  writeFileSync(join(artifactsDir, 'bench-frontend-start.json'), JSON.stringify({ runs: RUNS, samples, summary }, null, 2));
});
