// A window whose web process ends unexpectedly: the page is loaded again with the session kept;
// a second end soon after shows a native message with a way to close.
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { createServer as createTcpServer } from 'node:net';
import { MAIN_TITLE, Program, freePort, sleep, waitFor } from './harness';
import { appReady, currentPath, startStandInForProgram } from './frontend/app';
import { ledgerProgramEnv, signInWithLedger, startLedgerServer, type LedgerServer } from './frontend/ledger';
import type { RunningService } from '../../devtools/service/server';

const FAILED_TITLE = 'Η σελίδα σταμάτησε';

let ledger: LedgerServer;
let service: RunningService;

beforeAll(async () => {
  // No relay on the ledger's usual port: the program reaches the server through PGPORT.
  ledger = await startLedgerServer(undefined, { relay: false });
  service = await startStandInForProgram();
}, 120_000);

afterAll(async () => {
  await service?.close();
  await ledger?.close();
});

/** The web processes below the program whose main window is on screen. */
async function webProcesses(program: Program): Promise<number[]> {
  const { pid } = await program.windowProperties(await program.waitForWindow(MAIN_TITLE));
  const table = (await program.tool('ps', ['-eo', 'pid=,ppid=,comm='])).stdout.trim().split('\n')
    .map((line) => line.trim().split(/\s+/)).map(([p, pp, comm]) => ({ pid: Number(p), ppid: Number(pp), comm }));
  const below = new Set([pid!]);
  for (let grew = true; grew;) {
    grew = false;
    for (const row of table) if (below.has(row.ppid) && !below.has(row.pid)) { below.add(row.pid); grew = true; }
  }
  return table.filter((row) => below.has(row.pid) && row.comm.startsWith('WebKitWebProces')).map((row) => row.pid);
}

async function killWebProcesses(program: Program): Promise<number[]> {
  const pids = await waitFor(async () => {
    const found = await webProcesses(program);
    return found.length ? found : undefined;
  }, 'the web process', 30_000, 200);
  for (const pid of pids) process.kill(pid, 'SIGKILL');
  return pids;
}

describe('a crashed page', () => {
  it('comes back signed in and usable, and says so', async () => {
    // The calendar needs the internet: the probe hosts answer on this port.
    const probe = createTcpServer((socket) => socket.destroy());
    const probePort = await freePort();
    await new Promise<void>((resolve) => probe.listen(probePort, '127.0.0.1', resolve));
    const program = await Program.start({ env: { ...ledgerProgramEnv(ledger), TABULEXA_PROBE_PORT: String(probePort) } });
    try {
      await program.useWindow('main');
      await waitFor(() => appReady(program), 'the application in the main window', 60_000, 250);
      await signInWithLedger(program);
      expect(await currentPath(program)).toBe('/dashboard');
      // Where the calendar entry of the sidebar is on the screen.
      const rect = await program.exec<{ x: number; y: number }>(`
        const r = document.querySelector('[data-slot="app-sidebar"] [data-route="calendar"]').getBoundingClientRect();
        return { x: Math.round(r.left + r.width / 2), y: Math.round(r.top + r.height / 2) };`);
      const main = await program.windowProperties(await program.waitForWindow(MAIN_TITLE));
      const calendarAt = [String(main.x + rect.x), String(main.y + rect.y)];
      const before = service.state.requests.length;

      // WebDriver ends its session with the page; from here on the test works as a user does, on
      // the screen, and reads what the page asked of the web service.
      const killed = await killWebProcesses(program);
      await waitFor(async () => (await webProcesses(program)).some((pid) => !killed.includes(pid)) || undefined,
        'a new web process', 30_000, 200);
      const since = () => service.state.requests.slice(before);
      await waitFor(() => since().some((r) => r.path === '/api/users/me' && r.headers.authorization === 'Bearer token-maria') || undefined,
        'the session restored with the native token', 60_000, 200);
      await waitFor(() => since().some((r) => r.path.startsWith('/api/categories') && r.headers.authorization === 'Bearer token-maria') || undefined,
        'the post-sign-in steps again', 60_000, 200);
      await sleep(1500);
      await program.screenshot('page-recovery-reloaded');

      // Usable and signed in: a real click on the sidebar opens the calendar, which loads its
      // events with the session's token (the click is repeated until the steps have led to the dashboard).
      await waitFor(async () => {
        await program.tool('xdotool', ['mousemove', ...calendarAt, 'click', '1']);
        await sleep(1000);
        return since().some((r) => r.path.startsWith('/api/calendar-events') && r.headers.authorization === 'Bearer token-maria') || undefined;
      }, 'the calendar opened by a click', 90_000, 0);
      await sleep(1000);
      await program.screenshot('page-recovery-usable');
      expect(program.child?.running ?? true).toBe(true);
    } finally {
      await program.stop();
      await new Promise<void>((resolve) => probe.close(() => resolve()));
    }
  }, 360_000);

  it('a second end soon after the first shows a message whose close button ends the program', async () => {
    const program = await Program.start({ env: ledgerProgramEnv(ledger), webdriver: false });
    try {
      const first = await killWebProcesses(program);
      await waitFor(async () => {
        const now = await webProcesses(program);
        return now.some((pid) => !first.includes(pid)) || undefined;
      }, 'the web process of the reloaded page', 30_000, 200);
      await sleep(1000);
      await killWebProcesses(program);
      const dialog = await program.waitForWindow(FAILED_TITLE, 30_000);
      await sleep(500);
      await program.screenshot('page-recovery-second-end');
      expect(program.child!.running).toBe(true);
      // A real click on the close button, the right one of the two at the bottom.
      const box = await program.windowProperties(dialog);
      await program.tool('xdotool', ['mousemove', String(box.x + Math.round(box.width * 0.75)), String(box.y + box.height - 12), 'click', '1']);
      const finished = await Promise.race([program.child!.finished, sleep(20_000).then(() => null)]);
      expect(finished?.code).toBe(0);
    } finally {
      await program.stop();
    }
  }, 240_000);
});
