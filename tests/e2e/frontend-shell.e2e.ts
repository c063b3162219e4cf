// The front end in the real program: start routine and guard in the main window, the page's
// key handling, and a customer window that restores the session and frees its slot.
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { Program, sleep, waitFor } from './harness';
import { WebDriver } from './harness/webdriver';
import { appReady, currentPath, inApp, startStandInForProgram, storeState } from './frontend/app';
import type { RunningService } from '../../devtools/service/server';

let program: Program;
let service: RunningService;

beforeAll(async () => {
  service = await startStandInForProgram();
  program = await Program.start();
  await program.useWindow('main');
  await waitFor(() => appReady(program), 'the application in the main window', 60_000, 250);
});

afterAll(async () => {
  await program?.stop();
  await service?.close();
});

/** W3C key actions: `keys` pressed in order, released in reverse. */
async function pressKeys(keys: string[]): Promise<void> {
  const driver = program.driver as WebDriver;
  const actions = [...keys.map((value) => ({ type: 'keyDown', value })), ...[...keys].reverse().map((value) => ({ type: 'keyUp', value }))];
  await WebDriver.request(driver.base, 'POST', `/session/${driver.sessionId}/actions`, {
    actions: [{ type: 'key', id: 'keyboard', actions }],
  });
  await WebDriver.request(driver.base, 'DELETE', `/session/${driver.sessionId}/actions`);
}

async function rightClick(x: number, y: number): Promise<void> {
  const driver = program.driver as WebDriver;
  await WebDriver.request(driver.base, 'POST', `/session/${driver.sessionId}/actions`, {
    actions: [{
      type: 'pointer', id: 'mouse', parameters: { pointerType: 'mouse' },
      actions: [
        { type: 'pointerMove', x, y, origin: 'viewport' },
        { type: 'pointerDown', button: 2 },
        { type: 'pointerUp', button: 2 },
      ],
    }],
  });
}

const F5 = '\uE035';
const CONTROL = '\uE009';
const SHIFT = '\uE008';

describe('main window', () => {
  it('boots the front end, and the guard sends a signed-out user to sign-in', async () => {
    // A guarded route of the table, reached signed out.
    await inApp(program, `
      if (!router.hasRoute('e2e-guarded')) {
        router.addRoute({ path: '/e2e-guarded', name: 'e2e-guarded', meta: { guarded: true }, component: { render: () => null } });
      }
      await router.push('/e2e-guarded');`);
    await waitFor(async () => (await currentPath(program)) === '/auth/login', 'the sign-in path', 20_000, 100);
    expect(await program.exec('return location.pathname')).toBe('/auth/login');
    expect(await storeState(program, 'userStore')).toMatchObject({ user: null, token: null });
    const marks = await program.exec<string[]>(`return performance.getEntriesByType('mark').map((m) => m.name)`);
    expect(marks).toEqual(expect.arrayContaining(['tabulexa:app-mounted', 'tabulexa:first-route']));
    await program.screenshot('frontend-shell-main-signed-out');
  });

  it('F5, Ctrl+r and the context menu do nothing; Ctrl+Shift+R is not held back by the page', async () => {
    await program.exec(`
      window.__e2eMarker = 'kept';
      window.__e2eSeen = [];
      window.addEventListener('keydown', (e) => window.__e2eSeen.push([e.key, e.ctrlKey, e.defaultPrevented]));
      window.addEventListener('contextmenu', (e) => window.__e2eSeen.push(['contextmenu', false, e.defaultPrevented]));`);
    await pressKeys([F5]);
    await pressKeys([CONTROL, F5]);
    await pressKeys([CONTROL, 'r']);
    await rightClick(400, 400);
    await sleep(1000);
    expect(await program.exec('return window.__e2eMarker')).toBe('kept');
    const seen = await program.exec<[string, boolean, boolean][]>('return window.__e2eSeen');
    expect(seen.filter(([key]) => key !== 'Control')).toEqual([
      ['F5', false, true],
      ['F5', true, true],
      ['r', true, true],
      ['contextmenu', false, true],
    ]);
    await program.exec('window.__e2eSeen = [];');
    await pressKeys([CONTROL, SHIFT, 'R']);
    await waitFor(async () => (await program.exec<unknown[]>('return window.__e2eSeen || []')).length > 0, 'the key press', 10_000);
    expect((await program.exec<[string, boolean, boolean][]>('return window.__e2eSeen')).filter(([k]) => k === 'R'))
      .toEqual([['R', true, false]]);
    await program.screenshot('frontend-shell-keys');
  });
});

describe('customer window', () => {
  it('restores the session from get_token and get_connection_string, and its destruction frees its slot', async () => {
    await program.useWindow('main');
    const connectionString = 'Driver={ODBC Driver 18 for SQL Server};Server=localhost,5432;Database=ledger;Uid=tabulexa;Pwd=tabulexa;Encrypt=YES;TrustServerCertificate=NO;';
    expect(await program.invoke('set_token', { token: 'token-maria' })).toEqual({ ok: true, value: null });
    expect(await program.invoke('open_connection', { connectionString })).toEqual({ ok: true, value: null });
    await inApp(program, `await store('windowStore').openWindow('/customer/1', 'Άλφα');`);
    expect((await storeState<{ windows: Record<string, { isAvailable: boolean; url: string }> }>(program, 'windowStore')).windows['window-1'])
      .toEqual({ isAvailable: false, url: '/customer/1' });
    await program.waitForWindow('Άλφα - Tabulexa');

    await program.useWindow('window-1', 30_000);
    await waitFor(() => appReady(program), 'the application in window-1', 60_000, 250);
    await waitFor(async () => (await storeState<{ token: string | null; user: unknown }>(program, 'userStore')).user !== null,
      'the restored session', 30_000, 250);
    const session = await storeState<{ token: string; user: { id: number; name: string } }>(program, 'userStore');
    expect(session.token).toBe('token-maria');
    expect(session.user).toMatchObject({ id: 1, name: 'Μαρία Παπαδοπούλου' });
    expect(await inApp(program, `return app.config.globalProperties.$ability.can('edit office');`)).toBe(true);
    await waitFor(async () => (await storeState<{ databaseSettings: { host: string } }>(program, 'databaseSettings'))?.databaseSettings?.host === 'localhost',
      'the database settings rebuilt from the connection string', 30_000, 250);
    expect((await storeState<{ databaseSettings: Record<string, string> }>(program, 'databaseSettings')).databaseSettings)
      .toMatchObject({ host: 'localhost', port: '5432', database: 'ledger', username: 'tabulexa' });
    expect(await currentPath(program)).toBe('/customer/1');
    // The start-up's requests, in order: the user, then the targets and the categories.
    await waitFor(() => service.state.requests.some((r) => r.path === '/api/categories'), 'the categories request', 30_000, 100);
    expect(service.state.requests.filter((r) => r.headers.authorization === 'Bearer token-maria')
      .map((r) => `${r.method} ${r.path}`)).toEqual(['GET /api/users/me', 'GET /api/targets', 'GET /api/categories']);
    await program.screenshot('frontend-shell-customer-window');

    // The same address again: no second window, the notice, and the existing window raised.
    await program.useWindow('main');
    await inApp(program, `await store('windowStore').openWindow('/customer/1', 'Άλφα');`);
    expect(await program.invoke('plugin:window|get_all_windows')).toEqual({ ok: true, value: ['main', 'window-1'] });
    await waitFor(async () => (await program.exec<string>('return document.body.innerText')).includes('Το παράθυρο είναι ήδη ανοιχτό.'),
      'the notice that the window is open', 10_000, 100);
    await program.pageScreenshot('frontend-shell-window-already-open');

    expect(await program.invoke('plugin:window|destroy', { label: 'window-1' })).toEqual({ ok: true, value: null });
    await waitFor(async () => (await storeState<{ windows: Record<string, { isAvailable: boolean }> }>(program, 'windowStore')).windows['window-1'].isAvailable,
      'the slot of window-1 to come free', 20_000, 100);
    expect((await storeState<{ windows: Record<string, unknown> }>(program, 'windowStore')).windows['window-1'])
      .toEqual({ isAvailable: true, url: '' });
    await program.screenshot('frontend-shell-customer-window-closed');
  });

  it('"close-app" destroys every customer window the main window opened and frees their slots', async () => {
    await program.useWindow('main');
    await inApp(program, `
      await store('windowStore').openWindow('/customer/1', 'Άλφα');
      await store('windowStore').openWindow('/customer/2', 'Βήτα');`);
    await program.waitForWindow('Βήτα - Tabulexa');
    await waitFor(async () => ((await program.invoke<string[]>('plugin:window|get_all_windows')).value ?? []).length === 3,
      'two customer windows', 20_000, 100);
    expect(await program.invoke('plugin:event|emit', { event: 'close-app' })).toEqual({ ok: true, value: null });
    await waitFor(async () => {
      const { windows } = await storeState<{ windows: Record<string, { isAvailable: boolean }> }>(program, 'windowStore');
      return Object.values(windows).every((slot) => slot.isAvailable);
    }, 'every slot to come free', 20_000, 100);
    expect(await program.invoke('plugin:window|get_all_windows')).toEqual({ ok: true, value: ['main'] });
    await program.screenshot('frontend-shell-close-app');
  });
});
