// The shell's layouts, title bars, colour mode and real-time channel in the real program,
// against the stand-in web service and the stand-in real-time server.
import { readdirSync, readFileSync } from 'node:fs';
import { join, resolve } from 'node:path';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { MAIN_TITLE, Program, sleep, waitFor } from './harness';
import { appReady, currentPath, inApp, startStandInForProgram, storeState } from './frontend/app';
import type { RunningService } from '../../devtools/service/server';
import { APP_ORIGIN } from '../../devtools/service/cors';
import { LATEST_VERSION_KEY } from '../../devtools/service/routes/actions';
import { startRealtime, type RunningRealtime } from '../../devtools/service/realtime/server';
import { NOTICE_PURIFY_OPTIONS } from '../../frontend/shell/components/notice/sanitize';

let program: Program;
let service: RunningService;
let realtime: RunningRealtime;

const buildDir = resolve(process.env.TABULEXA_BUILD_DIR ?? 'build/test');
const CHANNEL = 'private-App.Models.User.1';
const CONNECTION = 'Driver={ODBC Driver 18 for SQL Server};Server=localhost,5432;Database=ledger;Uid=tabulexa;Pwd=tabulexa;Encrypt=YES;TrustServerCertificate=NO;';

async function startRealtimeForProgram(): Promise<RunningRealtime> {
  for (let attempt = 0; ; attempt++) {
    try {
      return await startRealtime();
    } catch (error) {
      if ((error as NodeJS.ErrnoException).code !== 'EADDRINUSE' || attempt >= 60) throw error;
      await sleep(1000);
    }
  }
}

/** The built chunk that holds the real-time module (loaded on demand by the sign-in steps), if any. */
function realtimeChunk(): string | undefined {
  const assets = join(buildDir, 'frontend-dist', 'assets');
  const file = readdirSync(assets).find((f) => f.endsWith('.js') && /initRealtime/.test(readFileSync(join(assets, f), 'utf8'))
    && readFileSync(join(assets, f), 'utf8').includes('broadcasting/auth'));
  return file === undefined ? undefined : `/assets/${file}`;
}

const click = (css: string): Promise<void> => program.click(css);

/** The page as drawn now (the screen of the display follows the page with a delay). */
async function shot(name: string): Promise<void> {
  await sleep(800);
  await program.pageScreenshot(name);
}

const rootClass = () => program.exec<string>('return document.documentElement.className');
const mainWindow = async () => program.windowProperties(await program.waitForWindow(MAIN_TITLE));
const isMaximizedOnScreen = (state: string[]) => state.includes('_NET_WM_STATE_MAXIMIZED_VERT') && state.includes('_NET_WM_STATE_MAXIMIZED_HORZ');
const maximizeLabel = () => program.exec<string>(`return document.querySelector('[data-slot=window-decorations] [data-window-button=maximize]').getAttribute('aria-label')`);

beforeAll(async () => {
  [service, realtime] = await Promise.all([startStandInForProgram(), startRealtimeForProgram()]);
  service.state.collections.set('categories', [
    { id: 1, office_id: 7, name: 'Μεγάλοι πελάτες', color: '#1d4ed8', description: null, show_in_dashboard: true, customers: [1] },
  ]);
  program = await Program.start();
  await program.useWindow('main');
  await waitFor(() => appReady(program), 'the application in the main window', 60_000, 250);
}, 180_000);

afterAll(async () => {
  await program?.stop();
  await Promise.all([service?.close(), realtime?.close()]);
});

describe('sign-in layout', () => {
  it('frames the sign-in page with the version, and its switch changes the colour mode', async (context) => {
    const hasSignIn = await inApp<boolean>(program, `return router.hasRoute('login');`);
    if (!hasSignIn) context.skip();
    await inApp(program, `await router.push('/auth/login');`);
    await waitFor(async () => (await currentPath(program)) === '/auth/login', 'the sign-in path', 20_000, 100);
    await waitFor(async () => (await program.exec<string>(`return document.querySelector('[data-slot=app-version]')?.textContent?.trim() ?? ''`)).startsWith('Έκδοση 0'),
      'the version in the footer', 20_000, 200);
    expect(await program.exec<string>(`return document.querySelector('[data-slot=app-version]').textContent.trim()`)).toMatch(/^Έκδοση \d+\.\d+/);
    expect(await program.exec(`return localStorage.getItem('vueuse-color-scheme')`)).toBe('auto');
    await program.exec(`localStorage.setItem('vueuse-color-scheme', 'light'); window.dispatchEvent(new StorageEvent('storage', { key: 'vueuse-color-scheme', newValue: 'light', storageArea: localStorage }));`);
    await waitFor(async () => (await rootClass()).includes('light'), 'light mode', 10_000, 100);
    await sleep(1500);
    await shot('shell-rest-sign-in-light');
    await click('[data-mode-button=light]');
    await waitFor(async () => (await rootClass()).includes('dark'), 'dark mode after the switch', 10_000, 100);
    expect(await program.exec(`return localStorage.getItem('vueuse-color-scheme')`)).toBe('dark');
    await sleep(1000);
    await shot('shell-rest-sign-in-dark');
    await click('[data-mode-button=dark]');
    await waitFor(async () => (await rootClass()).includes('light'), 'light mode again', 10_000, 100);
  });
});

describe('latest-version check', () => {
  it('asks the web service from the page itself and marks only a different version', async () => {
    await program.useWindow('main');
    const own = await inApp<string>(program, `const s = store('appInfoStore'); await s.loadAppVersion(); return String(s.appVersion);`);
    expect(own).toMatch(/^\d+\.\d+\.\d+/);
    const check = () => inApp<boolean>(program, `const s = store('appInfoStore'); await s.checkIfNewVersion(); return s.hasNewVersion;`);
    const latest = (version: string) => ({ id: 1, version, pub_date: '2026-12-01', notes: '{"title":"","description":"","items":[]}' });
    // the flag only turns from false to true, so the cases that keep it false come first
    for (const [published, expected] of [[undefined, false], [own, false], ['99.0.0', true]] as const) {
      if (published === undefined) service.state.collections.delete(LATEST_VERSION_KEY);
      else service.state.collections.set(LATEST_VERSION_KEY, latest(published));
      expect(await check(), `published ${published}`).toBe(expected);
    }
    service.state.collections.delete(LATEST_VERSION_KEY);
    const asked = service.state.requests.filter((r) => r.path === '/api/app-versions/latest').at(-1)!;
    // before sign-in the header carries the missing token as text
    expect([asked.headers.origin, asked.headers.authorization]).toEqual([APP_ORIGIN, 'Bearer null']);
  });
});

describe('signed in', () => {
  it('the customer page shows the main layout with the sidebar and the customer menu bar', async () => {
    expect(await program.invoke('set_token', { token: 'token-maria' })).toEqual({ ok: true, value: null });
    await inApp(program, `
      const s = store('userStore');
      s.token = 'token-maria';
      const reply = await s.fetchMe();
      s.setUser({ token: 'token-maria', user: await reply.json() });
      await router.push('/customer/1');`);
    // The session's database settings, as the sign-in steps leave them.
    expect(await program.invoke('open_connection', { connectionString: CONNECTION })).toEqual({ ok: true, value: null });
    await inApp(program, `
      await store('databaseSettings').setDatabaseSettingsFromConnectionString();
      await router.push('/customer/1');`);
    expect(await currentPath(program)).toBe('/customer/1');
    await waitFor(async () => (await program.exec<boolean>(`return !!document.querySelector('[data-slot=app-sidebar]')`)), 'the sidebar', 20_000, 200);
    // The categories, as the sign-in steps load them.
    await inApp(program, `await store('categories').loadCategories();`);
    const menus = await program.exec<string[]>(`return [...document.querySelectorAll('[data-slot=menu-bar] > button')].map((b) => b.textContent.trim())`);
    expect(menus).toEqual(['Παράθυρο', 'Εργαλεία', 'Εμφάνιση', 'Κατηγορίες']);
    const entries = await program.exec<string[]>(`return [...document.querySelectorAll('[data-group=main] [data-route]')].map((e) => e.textContent.trim())`);
    expect(entries[0]).toBe('Dashboard');
    await sleep(1000);
    await shot('shell-rest-sidebar-light');
    await click('[data-slot=layout-header] [data-mode-button=light]');
    await waitFor(async () => (await rootClass()).includes('dark'), 'dark mode', 10_000, 100);
    await sleep(1000);
    await shot('shell-rest-sidebar-dark');
    await click('[data-slot=layout-header] [data-mode-button=dark]');
    await waitFor(async () => (await rootClass()).includes('light'), 'light mode', 10_000, 100);
  });

  it('the close button of the main window asks first, and "Ακύρωση" keeps everything', async () => {
    await click('[data-slot=window-decorations] [data-window-button=close]');
    await waitFor(async () => program.exec<boolean>(`return !!document.querySelector('[data-slot=close-confirm]')`), 'the confirmation', 10_000, 100);
    expect(await program.exec<string>(`return document.querySelector('[data-slot=close-confirm]').textContent`))
      .toContain('Η εφαρμογή θα κλείσει αμέσως μαζί με όλα τα παράθυρα που έχουν ανοιχτεί.');
    await shot('shell-rest-close-confirm');
    const cancel = await program.exec<number>(`return [...document.querySelectorAll('[data-slot=close-confirm] button')].findIndex((b) => b.textContent.trim() === 'Ακύρωση') + 1`);
    await click(`[data-slot=close-confirm] button:nth-of-type(${cancel})`);
    await waitFor(async () => !(await program.exec<boolean>(`return !!document.querySelector('[data-slot=close-confirm]')`)), 'the dialog closed', 10_000, 100);
    expect(await currentPath(program)).toBe('/customer/1');
    expect((await mainWindow()).mapped).toBe(true);
  });

  it('the title bar minimises and maximises the real main window', async () => {
    const id = await program.waitForWindow(MAIN_TITLE);
    const start = isMaximizedOnScreen((await program.windowProperties(id)).state);
    expect(start).toBe(true);
    for (const maximized of [false, true]) {
      await click('[data-slot=window-decorations] [data-window-button=maximize]');
      await waitFor(async () => isMaximizedOnScreen((await program.windowProperties(id)).state) === maximized || undefined,
        `maximized ${maximized}`, 10_000, 100);
      // the window's least size is the whole screen: restoring keeps the size, and so the button's icon
      const { width, height } = await program.windowProperties(id);
      expect([width, height]).toEqual([1920, 1080]);
    }
    await click('[data-slot=window-decorations] [data-window-button=minimize]');
    await waitFor(async () => (await program.windowProperties(id)).state.includes('_NET_WM_STATE_HIDDEN') || undefined, 'the window minimised', 10_000, 100);
    expect((await program.windowProperties(id)).mapped).toBe(false);
    await program.tool('wmctrl', ['-i', '-a', id]);
    await waitFor(async () => (await program.windowProperties(id)).mapped || undefined, 'the window shown again', 10_000, 100);
    expect(isMaximizedOnScreen((await program.windowProperties(id)).state)).toBe(true);
    expect(await currentPath(program)).toBe('/customer/1');
  });

  it('a customer window opens with the main layout and loads the office\'s categories', async () => {
    await program.useWindow('main');
    await inApp(program, `await store('windowStore').openWindow('/customer/2', 'Βήτα');`);
    await program.waitForWindow('Βήτα - Tabulexa');
    await program.useWindow('window-1', 30_000);
    await waitFor(() => appReady(program), 'the application in window-1', 60_000, 250);
    await waitFor(async () => ((await storeState<{ categories: unknown[] }>(program, 'categories'))?.categories ?? []).length === 1,
      'the categories loaded in window-1', 30_000, 250);
    expect(await program.exec<boolean>(`return !!document.querySelector('[data-slot=menu-bar]')`)).toBe(true);
  });

  it('a notice pushed on the channel reaches the main window, its stores and its feed, and the customer window follows', async (context) => {
    const chunk = realtimeChunk();
    if (chunk === undefined) context.skip();
    await program.useWindow('main');
    expect(await inApp(program, `const m = await import(arguments[0]); return [m.initRealtime(), m.startRealtime()];`, [chunk])).toEqual([true, true]);
    await realtime.waitForSubscriber(CHANNEL, 20_000);
    const auth = service.state.requests.find((r) => r.path === '/api/broadcasting/auth')!;
    expect(auth.headers.authorization).toBe('Bearer token-maria');
    await sleep(500);

    service.state.collections.set('categories', [
      ...(service.state.collections.get('categories') as unknown[]),
      { id: 2, office_id: 7, name: 'Εποχικοί', color: '#16a34a', description: null, show_in_dashboard: false, customers: [] },
    ]);
    expect(realtime.notify(1, {
      id: 'n-1', type: 'App\\Notifications\\ActionNotification',
      data: { model_type: 'Category', model_id: 2, action: 'created', title: 'Νέα κατηγορία', message: 'Ο Γιώργος δημιούργησε την κατηγορία Εποχικοί',
        action_user: 'Γιώργος Νικολάου', timestamp: '2026-12-16T08:00:00Z' },
    })).toBe(1);
    await waitFor(async () => ((await storeState<{ categories: { id: number }[] }>(program, 'categories')).categories.map((c) => c.id)).includes(2),
      'the fetched category in the main window', 20_000, 200);
    const feed = await storeState<{ actions: { id: string; data: { title: string } }[] }>(program, 'actionStore');
    expect(feed.actions.map((a) => [a.id, a.data.title])).toEqual([['n-1', 'Νέα κατηγορία']]);
    await waitFor(async () => program.exec<boolean>(`return document.body.textContent.includes('Ο Γιώργος δημιούργησε την κατηγορία Εποχικοί')`), 'the notice shown', 10_000, 200);
    await shot('shell-rest-notice');

    await program.useWindow('window-1');
    await waitFor(async () => ((await storeState<{ categories: { id: number }[] }>(program, 'categories')).categories.map((c) => c.id)).join() === '1,2',
      'the list in window-1 after "categories-updated"', 20_000, 200);
  });

  it('a category created in the main window reaches the customer window', async () => {
    await program.useWindow('main');
    const reply = await inApp<{ id: number }>(program, `return await store('categories').createCategory({ name: 'Ετήσιοι', color: '#f97316', description: null, show_in_dashboard: true, customers: [] });`);
    expect(reply.id).toBe(3);
    await program.useWindow('window-1');
    await waitFor(async () => ((await storeState<{ categories: { name: string }[] }>(program, 'categories')).categories.map((c) => c.name)).includes('Ετήσιοι'),
      'the new category in window-1', 20_000, 200);
  });

  it('colour mode chosen in the customer window is followed by the main window', async () => {
    await program.useWindow('window-1');
    await waitFor(async () => program.exec<boolean>(`return !!document.querySelector('[data-mode-button=light]')`), 'the switch in window-1', 20_000, 200);
    await click('[data-slot=layout-header] [data-mode-button=light]');
    await waitFor(async () => (await rootClass()).includes('dark'), 'dark mode in window-1', 10_000, 100);
    await program.useWindow('main');
    await waitFor(async () => (await rootClass()).includes('dark'), 'dark mode followed by the main window', 10_000, 100);
    expect(await program.exec(`return localStorage.getItem('vueuse-color-scheme')`)).toBe('dark');
  });

  it('after stopRealtime the server sees the channel left', async (context) => {
    const chunk = realtimeChunk();
    if (chunk === undefined || realtime.subscribers(CHANNEL) === 0) context.skip();
    await program.useWindow('main');
    expect(await inApp(program, `const m = await import(arguments[0]); return m.stopRealtime();`, [chunk])).toBe(true);
    await waitFor(async () => realtime.subscribers(CHANNEL) === 0, 'the channel left', 10_000, 100);
    expect(realtime.log.filter((e) => e.kind === 'unsubscribed').map((e) => e.channel)).toContain(CHANNEL);
  });

  it('the maximise button of a customer window acts on it and follows its size on every resize', async () => {
    await program.useWindow('window-1');
    const id = await program.waitForWindow('Βήτα - Tabulexa');
    expect(isMaximizedOnScreen((await program.windowProperties(id)).state)).toBe(false);
    // made smaller than the screen from outside, so that maximising changes its size
    await program.tool('wmctrl', ['-i', '-r', id, '-e', '0,100,100,1280,720']);
    await waitFor(async () => ((await program.windowProperties(id)).width === 1280) || undefined, 'window-1 at 1280 wide', 10_000, 100);
    await waitFor(async () => (await maximizeLabel()) === 'Μεγιστοποίηση' || undefined, 'the button after the resize', 10_000, 100);
    for (const [maximized, size, label] of [[true, [1920, 1080], 'Επαναφορά'], [false, [1280, 720], 'Μεγιστοποίηση']] as const) {
      await click('[data-slot=window-decorations] [data-window-button=maximize]');
      let seen = {};
      await waitFor(async () => {
        const p = await program.windowProperties(id);
        seen = p;
        return (isMaximizedOnScreen(p.state) === maximized && p.width === size[0] && p.height === size[1]) || undefined;
      }, `window-1 maximized ${maximized}`, 10_000, 100).catch((e) => { throw new Error(`${e}: ${JSON.stringify(seen)}`); });
      await waitFor(async () => (await maximizeLabel()) === label || undefined, `the button after maximized ${maximized}`, 10_000, 100);
    }
  });

  it('the close button of a customer window destroys it at once, without a confirmation', async () => {
    await program.useWindow('window-1');
    // the window goes while the click is still being answered
    await click('[data-slot=window-decorations] [data-window-button=close]').catch((error: Error) => {
      if (!/no such window/.test(error.message)) throw error;
    });
    await waitFor(async () => (await program.windowIds('Βήτα - Tabulexa')).length === 0 || undefined, 'the customer window gone', 10_000, 100);
    await program.useWindow('main');
    expect(await program.exec<boolean>(`return !!document.querySelector('[data-slot=close-confirm]')`)).toBe(false);
    expect((await mainWindow()).mapped).toBe(true);
  });
});

describe('notice markup in the web view', () => {
  it.each([
    ['plain text stays', 'Η κατηγορία άλλαξε', 'Η κατηγορία άλλαξε'],
    ['inline tags stay', 'Ο <b>Γιώργος</b> άλλαξε <em>κάτι</em>', 'Ο <b>Γιώργος</b> άλλαξε <em>κάτι</em>'],
    ['attributes go', '<b class="x" onclick="alert(1)" style="color:red">Α</b>', '<b>Α</b>'],
    ['scripts go with their content', 'Α<script>alert(1)</script>Β', 'ΑΒ'],
    ['an image with an error handler goes', '<img src=x onerror="alert(1)">Α', 'Α'],
    ['links keep only their text', '<a href="javascript:alert(1)">πάτα</a>', 'πάτα'],
    ['block tags keep only their text', '<div><p>Α</p><iframe src="http://x"></iframe></div>', 'Α'],
    ['escaped text stays escaped', '1 &lt; 2 &amp; 3', '1 &lt; 2 &amp; 3'],
  ])('%s', async (_name, input, expected) => {
    await program.useWindow('main');
    const purifier = readFileSync(resolve('node_modules/dompurify/dist/purify.min.js'), 'utf8');
    const clean = await program.exec<string>(`
      if (!window.__e2ePurify) { const exports = {}; const module = { exports }; (new Function('module', 'exports', arguments[0]))(module, exports); window.__e2ePurify = module.exports; }
      return window.__e2ePurify.sanitize(arguments[1], arguments[2]);`, [purifier, input, NOTICE_PURIFY_OPTIONS]);
    expect(clean).toBe(expected);
  });
});
