// Processor time of the idle sign-in page (reported, never asserted): the real program on the
// sign-in page, left alone, its web process's user + system time read from /proc over a few
// windows of SAMPLE_S seconds each, as a share of one core, against the 10 % floor; then the same
// with the window minimised. Figures are kept in test-artifacts/bench-signin-idle.json. Run:
//   TABULEXA_BUILD_DIR=build/test npx vitest run --config bench/vitest.config.ts frontend/signin-idle
import { readdirSync, readFileSync, mkdirSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { afterAll, beforeAll, it } from 'vitest';
import { artifactsDir, MAIN_TITLE, Program, sleep, waitFor } from '../../tests/e2e/harness';
import { appReady, currentPath } from '../../tests/e2e/frontend/app';

const FLOOR_PERCENT = 10;
const SAMPLES = Number(process.env.BENCH_SAMPLES ?? 3);
const SAMPLE_S = Number(process.env.BENCH_SAMPLE_S ?? 15);
const TICKS_PER_S = 100; // USER_HZ on Linux

let program: Program;

beforeAll(async () => {
  program = await Program.start();
  await program.useWindow('main');
  await waitFor(() => appReady(program), 'the application in the main window', 60_000, 250);
  await waitFor(async () => (await currentPath(program)) === '/auth/login' || undefined, 'the sign-in page', 60_000, 250);
}, 120_000);

afterAll(async () => {
  await program?.stop();
});

interface Proc { pid: number; ppid: number; comm: string; ticks: number }

function readProcs(): Proc[] {
  const out: Proc[] = [];
  for (const name of readdirSync('/proc')) {
    if (!/^\d+$/.test(name)) continue;
    try {
      const stat = readFileSync(`/proc/${name}/stat`, 'utf8');
      const close = stat.lastIndexOf(')');
      const fields = stat.slice(close + 2).split(' ');
      out.push({ pid: Number(name), ppid: Number(fields[1]), comm: stat.slice(stat.indexOf('(') + 1, close), ticks: Number(fields[11]) + Number(fields[12]) });
    } catch { /* ended meanwhile */ }
  }
  return out;
}

/** The web processes under the program (WebKit names them "WebKitWebProces", cut to 15). */
function webProcesses(root: number): number[] {
  const procs = readProcs();
  const below = new Set([root]);
  for (let grew = true; grew;) {
    grew = false;
    for (const p of procs) if (!below.has(p.pid) && below.has(p.ppid)) { below.add(p.pid); grew = true; }
  }
  return procs.filter((p) => below.has(p.pid) && p.comm.startsWith('WebKitWebProc')).map((p) => p.pid);
}

const ticksOf = (pids: number[]) => readProcs().filter((p) => pids.includes(p.pid)).reduce((sum, p) => sum + p.ticks, 0);

async function percentOfOneCore(pids: number[]): Promise<number> {
  const before = ticksOf(pids);
  const start = performance.now();
  await sleep(SAMPLE_S * 1000);
  const seconds = (performance.now() - start) / 1000;
  return +(((ticksOf(pids) - before) / TICKS_PER_S / seconds) * 100).toFixed(1);
}

const median = (v: number[]) => { const s = [...v].sort((a, b) => a - b); return s.length % 2 ? s[s.length >> 1] : (s[s.length / 2 - 1] + s[s.length / 2]) / 2; };

it(`idle sign-in page: web-process CPU over ${SAMPLES} x ${SAMPLE_S} s against ${FLOOR_PERCENT} % of one core`, async () => {
  const windowId = await program.waitForWindow(MAIN_TITLE);
  const { pid } = await program.windowProperties(windowId);
  if (!pid) throw new Error('the main window names no process');
  const pids = webProcesses(pid);
  if (pids.length === 0) throw new Error('no web process under the program');
  await sleep(5000); // the brand panel's entrance has played
  const visible: number[] = [];
  for (let i = 0; i < SAMPLES; i++) visible.push(await percentOfOneCore(pids));
  await program.tool('xdotool', ['windowminimize', '--sync', windowId]);
  await sleep(2000);
  const minimised: number[] = [];
  for (let i = 0; i < SAMPLES; i++) minimised.push(await percentOfOneCore(pids));
  const summary = {
    'sign-in page shown': { medianPercent: median(visible), maxPercent: Math.max(...visible), floorPercent: FLOOR_PERCENT },
    'window minimised': { medianPercent: median(minimised), maxPercent: Math.max(...minimised), floorPercent: FLOOR_PERCENT },
  };
  console.table(summary);
  mkdirSync(artifactsDir, { recursive: true });
  writeFileSync(join(artifactsDir, 'bench-signin-idle.json'), JSON.stringify({ sampleSeconds: SAMPLE_S, visible, minimised, summary }, null, 2));
}, 600_000);
