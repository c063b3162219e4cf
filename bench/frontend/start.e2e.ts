// Front-end start against its floor (reported, never asserted): the real program and the minimal
// WebKitGTK program of ours (bench/startup/floor_window.cpp, showing the sign-in page that
// bench_cold_start writes: a script of the start-up scripts' weight and the program's stylesheet),
// started alternately under Xvfb. Read in each page, from its navigation start: the response of the
// start page, the DOMContentLoaded end, and the page drawn by its script (the program: the first
// route resolved, `tabulexa:first-route`, after `App` mounted; the floor: `floor:drawn`).
// Min and median of each and of the pair ratios are printed and kept in
// test-artifacts/bench-frontend-start.json. Run:
//   TABULEXA_BUILD_DIR=build/test npx vitest run --config bench/vitest.config.ts frontend/
import { execFileSync } from 'node:child_process';
import { mkdirSync, mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { afterAll, it } from 'vitest';
import { artifactsDir, buildDir, Program, waitFor } from '../../tests/e2e/harness';

const PAIRS = Number(process.env.BENCH_PAIRS ?? 5);

interface Sample {
  responseEnd: number;
  domContentLoaded: number;
  drawn: number;
}
const keys = ['responseEnd', 'domContentLoaded', 'drawn'] as const;

const median = (v: number[]) => { const s = [...v].sort((a, b) => a - b); return s.length % 2 ? s[s.length >> 1] : (s[s.length / 2 - 1] + s[s.length / 2]) / 2; };

const floorDir = mkdtempSync(join(tmpdir(), 'tabulexa-bench-floor-page-'));
afterAll(() => rmSync(floorDir, { recursive: true, force: true }));

async function start(floor: boolean): Promise<Sample> {
  const program = await Program.start(floor
    ? { program: join(buildDir, 'bench', 'floor_window'), env: { TABULEXA_FLOOR_DIR: floorDir } }
    : {});
  try {
    if (!floor) await program.useWindow('main');
    const sample = await waitFor(async () => (await program.exec<Sample | null>(`
      const mark = performance.getEntriesByName(arguments[0])[0];
      const nav = performance.getEntriesByType('navigation')[0];
      if (!mark || !nav || !nav.domContentLoadedEventEnd) return null;
      return { responseEnd: nav.responseEnd, domContentLoaded: nav.domContentLoadedEventEnd, drawn: mark.startTime };`,
    [floor ? 'floor:drawn' : 'tabulexa:first-route'])) ?? undefined, 'the start milestones', 60_000, 100);
    return sample;
  } finally {
    await program.stop();
  }
}

it(`front-end start against its floor, ${PAIRS} alternating pairs`, async () => {
  execFileSync(join(buildDir, 'bench', 'bench_cold_start'), ['--floor-page', floorDir]);
  const program: Sample[] = [], floor: Sample[] = [];
  await start(false);
  await start(true); // first starts, not counted: they read the libraries from disk
  for (let p = 0; p < PAIRS; p++) {
    if (p % 2 === 0) {
      program.push(await start(false));
      floor.push(await start(true));
    } else {
      floor.push(await start(true));
      program.push(await start(false));
    }
  }
  const summary = Object.fromEntries(keys.map((k) => {
    const ours = program.map((s) => s[k]), theirs = floor.map((s) => s[k]), ratio = ours.map((o, i) => o / theirs[i]);
    return [k, {
      programMinMs: +Math.min(...ours).toFixed(1), programMedianMs: +median(ours).toFixed(1),
      floorMinMs: +Math.min(...theirs).toFixed(1), floorMedianMs: +median(theirs).toFixed(1),
      ratioMin: +Math.min(...ratio).toFixed(2), ratioMedian: +median(ratio).toFixed(2),
    }];
  }));
  console.table(summary);
  mkdirSync(artifactsDir, { recursive: true });
  writeFileSync(join(artifactsDir, 'bench-frontend-start.json'), JSON.stringify({ pairs: PAIRS, program, floor, summary }, null, 2));
});
