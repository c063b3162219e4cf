// plugin:process|restart from a real page: the program ends in order and starts again.
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { MAIN_TITLE, Program, waitFor } from './harness';

describe('process restart', () => {
  let program: Program;

  beforeAll(async () => {
    program = await Program.start();
    await program.useWindow('main');
  });

  afterAll(async () => {
    await program?.stop();
  });

  it('re-executes the program, which opens its main window again', async () => {
    const { pid } = await program.windowProperties(await program.waitForWindow(MAIN_TITLE));
    expect(pid).toBeTruthy();
    // Mark the running window, so that the main window of the new start is told apart.
    const marked = 'Tabulexa before restart';
    expect(await program.invoke('plugin:window|set_title', { label: 'main', value: marked })).toEqual({ ok: true, value: null });
    await program.waitForWindow(marked);

    // The reply may or may not reach the page before the program goes; either is fine.
    await program.invoke('plugin:process|restart').catch(() => undefined);

    const fresh = await program.waitForWindow(MAIN_TITLE, 60_000);
    await waitFor(async () => (await program.windowIds(marked)).length === 0, 'the old window to go', 30_000, 250);
    // The same process, running the program anew (it re-executes itself).
    expect((await program.windowProperties(fresh)).pid).toBe(pid);
    await program.screenshot('process-restarted');
  });
});
