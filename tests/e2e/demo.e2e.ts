// The demo driver (`make demo`) on a screen without a session bus, as a bare X session gives it:
// whether it is stopped with Ctrl+C or the program ends by itself, nothing it started outlives it.
// What it started is found by a mark in the environment that every descendant inherits, the
// daemons that leave their parent included.
import { describe, expect, it } from 'vitest';
import { randomUUID } from 'node:crypto';
import { readdirSync, readFileSync, readlinkSync } from 'node:fs';
import { Child, MAIN_TITLE, programPath, repoRoot, run, startDisplay, waitFor } from './harness';

const MARK = 'TABULEXA_DEMO_RUN';

interface Marked { pid: number; name: string; program: boolean }

/** Every live process whose environment carries the mark with this value. */
function marked(id: string): Marked[] {
  return readdirSync('/proc').filter((entry) => /^\d+$/.test(entry)).flatMap((entry) => {
    try {
      if (!readFileSync(`/proc/${entry}/environ`, 'latin1').split('\0').includes(`${MARK}=${id}`)) return [];
      const state = readFileSync(`/proc/${entry}/stat`, 'latin1').split(') ').at(-1)?.[0];
      if (state === 'Z') return [];
      let exe = '';
      try { exe = readlinkSync(`/proc/${entry}/exe`); } catch { /* not ours to read */ }
      return [{ pid: Number(entry), name: readFileSync(`/proc/${entry}/comm`, 'utf8').trim(), program: exe === programPath }];
    } catch {
      return []; // gone meanwhile, or not ours to read
    }
  });
}

describe('the demo stops everything it started', () => {
  it.each([
    ['stopped with Ctrl+C', 'interrupt'],
    ['the program ending by itself', 'program'],
  ] as const)('%s', async (_name, ending) => {
    const display = await startDisplay(1280, 800, { windowManager: false });
    const id = randomUUID();
    const env: NodeJS.ProcessEnv = { ...process.env, ...display.env, [MARK]: id };
    // no bus of the test's own and the accessibility bridge on, as on a plain X session
    delete env.DBUS_SESSION_BUS_ADDRESS;
    delete env.NO_AT_BRIDGE;
    const demo = new Child('node', ['--import', 'tsx', 'devtools/demo/main.ts', programPath], { env, cwd: repoRoot });
    try {
      await waitFor(() => demo.stdout.includes('Tabulexa demo:') || !demo.running || undefined, 'the demo started', 120_000, 200);
      expect(demo.running, demo.stderr).toBe(true);
      await waitFor(async () => (await run('xdotool', ['search', '--name', `^${MAIN_TITLE}$`], env, true)).stdout.trim() !== '' || undefined,
        'the program window', 60_000, 200);
      // the program has reached for the accessibility services through a session bus
      await waitFor(() => {
        const names = marked(id).map((p) => p.name);
        return names.includes('at-spi-bus-laun') && names.includes('dbus-daemon') || undefined;
      }, 'the accessibility bus', 60_000, 200);
      const programs = marked(id).filter((p) => p.program);
      expect(programs).toHaveLength(1);

      if (ending === 'interrupt') demo.process.kill('SIGINT');
      else process.kill(programs[0]!.pid, 'SIGTERM');
      const finished = await Promise.race([demo.finished, new Promise<never>((_, reject) => setTimeout(() => reject(new Error('the demo did not end')), 60_000))]);
      expect(finished.stdout).toContain('demo: stopped');

      // a moment for processes that end on their own once their bus has gone
      const left = await waitFor(() => {
        const now = marked(id);
        return now.length === 0 ? now : undefined;
      }, 'nothing of the demo left', 5_000, 100).catch(() => marked(id));
      expect(left.map((p) => `${p.pid} ${p.name}`)).toEqual([]);
    } finally {
      await demo.stop();
      for (const p of marked(id)) { try { process.kill(p.pid, 'SIGKILL'); } catch { /* gone */ } }
      await display.stop();
    }
  });
});
