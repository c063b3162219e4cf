// Processor time of the idle sign-in page (reported, never asserted): the real program on the
// sign-in page, its web process's user + system time and the program's with all its processes
// read from /proc over a few windows of SAMPLE_S seconds each, as a share of one core, against
// the 10 % floor. Three states: the brand panel in motion (a pointer move every few seconds keeps
// it awake), the page left alone until the panel has come to rest, and the window minimised.
// Figures are kept in test-artifacts/bench-signin-idle.json. Run:
//   TABULEXA_BUILD_DIR=build/test npx vitest run --config bench/vitest.config.ts frontend/signin-idle
import { readdirSync, readFileSync, mkdirSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { afterAll, beforeAll, it } from 'vitest';
import { artifactsDir, MAIN_TITLE, Program, sleep, waitFor } from '../../tests/e2e/harness';
import { appReady, currentPath } from '../../tests/e2e/frontend/app';
import { REST_MS } from '../../frontend/shell/components/brand/brandClock';

const FLOOR_PERCENT = 10;
const SAMPLES = Number(process.env.BENCH_SAMPLES ?? 3);
const SAMPLE_S = Number(process.env.BENCH_SAMPLE_S ?? 15);
const TICKS_PER_S = 100; // USER_HZ on Linux
const NUDGE_MS = 5000;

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

/** The program and every process under it. */
function processTree(root: number): Proc[] {
  const procs = readProcs();
  const below = new Set([root]);
  for (let grew = true; grew;) {
    grew = false;
    for (const p of procs) if (!below.has(p.pid) && below.has(p.ppid)) { below.add(p.pid); grew = true; }
  }
  return procs.filter((p) => below.has(p.pid));
}

const ticksOf = (pids: number[]) => readProcs().filter((p) => pids.includes(p.pid)).reduce((sum, p) => sum + p.ticks, 0);

interface Sample { web: number; all: number }

async function sample(web: number[], all: number[]): Promise<Sample> {
  const before = { web: ticksOf(web), all: ticksOf(all) };
  const start = performance.now();
  await sleep(SAMPLE_S * 1000);
  const seconds = (performance.now() - start) / 1000;
  const percent = (ticks: number) => +((ticks / TICKS_PER_S / seconds) * 100).toFixed(1);
  return { web: percent(ticksOf(web) - before.web), all: percent(ticksOf(all) - before.all) };
}

const median = (v: number[]) => { const s = [...v].sort((a, b) => a - b); return s.length % 2 ? s[s.length >> 1] : (s[s.length / 2 - 1] + s[s.length / 2]) / 2; };

it(`idle sign-in page: web-process and program CPU over ${SAMPLES} x ${SAMPLE_S} s against ${FLOOR_PERCENT} % of one core`, async () => {
  const windowId = await program.waitForWindow(MAIN_TITLE);
  const { pid } = await program.windowProperties(windowId);
  if (!pid) throw new Error('the main window names no process');
  const tree = processTree(pid);
  const web = tree.filter((p) => p.comm.startsWith('WebKitWebProc')).map((p) => p.pid); // "WebKitWebProces", cut to 15
  const all = tree.map((p) => p.pid);
  if (web.length === 0) throw new Error('no web process under the program');
  const states: Record<string, Sample[]> = { 'in motion': [], 'at rest': [], minimised: [] };

  // The pointer goes back and forth by a pixel over the page, as a user's hand on the mouse would.
  let nudging = true;
  const nudges = (async () => {
    for (let i = 0; nudging; i++) {
      await program.tool('xdotool', ['mousemove', '--window', windowId, String(400 + (i % 2)), '300']);
      await sleep(NUDGE_MS);
    }
  })();
  nudges.catch(() => undefined); // awaited below
  await sleep(5000); // the brand panel's entrance has played
  for (let i = 0; i < SAMPLES; i++) states['in motion'].push(await sample(web, all));
  nudging = false;
  await nudges;
  await sleep(REST_MS + 3000);
  for (let i = 0; i < SAMPLES; i++) states['at rest'].push(await sample(web, all));
  await program.tool('xdotool', ['windowminimize', '--sync', windowId]);
  await sleep(2000);
  for (let i = 0; i < SAMPLES; i++) states.minimised.push(await sample(web, all));

  const summary: Record<string, object> = {};
  for (const [state, samples] of Object.entries(states)) {
    const w = samples.map((s) => s.web);
    const a = samples.map((s) => s.all);
    summary[state] = { webMedian: median(w), webMax: Math.max(...w), programMedian: median(a), programMax: Math.max(...a), floorPercent: FLOOR_PERCENT };
  }
  console.table(summary);
  mkdirSync(artifactsDir, { recursive: true });
  writeFileSync(join(artifactsDir, 'bench-signin-idle.json'), JSON.stringify({ sampleSeconds: SAMPLE_S, states, summary }, null, 2));
}, 600_000);
