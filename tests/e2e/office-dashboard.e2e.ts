// The office dashboard and the customer search in the real program: the statements go through
// psqlODBC to the fixture ledger, the categories come from the stand-in, clicks and typing go
// through WebDriver.
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { Program, sleep, waitFor } from './harness';
import { WebDriver } from './harness/webdriver';
import { appReady, currentPath, inApp, startStandInForProgram, storeState } from './frontend/app';
import { ledgerProgramEnv, startLedgerServer, type LedgerServer, signInWithLedger } from './frontend/ledger';
import type { RunningService } from '../../devtools/service/server';

let ledger: LedgerServer;
let service: RunningService;
let running: Program;
const program = () => running;

const CATEGORIES = [
  { id: 1, office_id: 7, name: 'Μεγάλοι πελάτες', color: '#1d4ed8', description: null, show_in_dashboard: true, customers: [1, 6] },
  { id: 2, office_id: 7, name: 'Χωρίς εταιρείες', color: '#16a34a', description: null, show_in_dashboard: true, customers: [404] },
  { id: 3, office_id: 7, name: 'Κρυφή', color: '#dc2626', description: null, show_in_dashboard: false, customers: [2] },
];

/** Signs the main window in with the ledger's settings, as the post-sign-in steps leave it. */
const signIn = (token = 'token-maria') => signInWithLedger(running, token);

beforeAll(async () => {
  ledger = await startLedgerServer();
  service = await startStandInForProgram();
  service.state.collections.set('categories', structuredClone(CATEGORIES));
  running = await Program.start({ env: ledgerProgramEnv() });
  await running.useWindow('main');
  await waitFor(() => appReady(running), 'the application in the main window', 60_000, 250);
  await signIn();
}, 240_000);

afterAll(async () => {
  await running?.stop();
  await service?.close();
  await ledger?.close();
});

function session() {
  const driver = program().driver as WebDriver;
  return { base: driver.base, path: `/session/${driver.sessionId}` };
}

function element(css: string): Promise<string> {
  return (program().driver as WebDriver).element(css);
}

async function click(css: string): Promise<void> {
  await program().click(css);
}

/** Empties a field and types the text into it, key by key. */
async function typeInto(css: string, text: string): Promise<void> {
  const { base, path } = session();
  const id = await element(css);
  await WebDriver.request(base, 'POST', `${path}/element/${id}/clear`, {});
  await WebDriver.request(base, 'POST', `${path}/element/${id}/value`, { text });
}

async function pressEnter(css: string): Promise<void> {
  const { base, path } = session();
  await WebDriver.request(base, 'POST', `${path}/element/${await element(css)}/value`, { text: '\uE007' });
}

const exists = (css: string) => program().exec<boolean>('return !!document.querySelector(arguments[0])', [css]);
const count = (css: string) => program().exec<number>('return document.querySelectorAll(arguments[0]).length', [css]);
const texts = (css: string) => program().exec<string[]>(
  'return Array.from(document.querySelectorAll(arguments[0]), (e) => e.textContent.replace(/\\s+/g, " ").trim())', [css]);
const waitForElement = (css: string, what: string, timeoutMs = 30_000) =>
  waitFor(async () => (await exists(css)) || undefined, what, timeoutMs, 150);
const rootClass = () => program().exec<string>('return document.documentElement.className');
const toasts = () => texts('[data-sonner-toast]');

/** A page call that must come back: a page that stops answering fails the test there and then. */
async function answering<T>(call: Promise<T>, what: string, ms = 20_000): Promise<T> {
  let timer: NodeJS.Timeout | undefined;
  const stuck = new Promise<never>((_, reject) => { timer = setTimeout(() => reject(new Error(`the window stopped answering: ${what}`)), ms); });
  try {
    return await Promise.race([call, stuck]);
  } finally {
    clearTimeout(timer);
  }
}

async function shot(name: string): Promise<void> {
  await sleep(800);
  await program().pageScreenshot(name);
}

/** The page in light and in dark mode, through the header's switch. */
async function shotsLightAndDark(name: string): Promise<void> {
  await shot(`${name}-light`);
  await click('[data-slot=layout-header] [data-mode-button=light]');
  await waitFor(async () => (await rootClass()).includes('dark') || undefined, 'dark mode', 10_000, 100);
  await shot(`${name}-dark`);
  await click('[data-slot=layout-header] [data-mode-button=dark]');
  await waitFor(async () => !(await rootClass()).includes('dark') || undefined, 'light mode', 10_000, 100);
}

describe('dashboard', () => {
  it('loads the office-wide figures from the ledger and the marked categories with their companies', async () => {
    await inApp(program(), `await router.push('/dashboard');`);
    await waitFor(async () => (await currentPath(program())) === '/dashboard' || undefined, 'the dashboard path', 20_000, 100);
    // the office's categories as the stand-in keeps them; a forced load takes them in
    service.state.collections.set('categories', structuredClone(CATEGORIES));
    expect(await inApp<number>(program(), `await store('categories').loadCategories(); return store('categories').categories.length;`)).toBe(3);
    await inApp(program(), `await store('dashboard').forceRefresh();`);
    await waitForElement('[data-widget=writes-per-month-year]', 'the revealed cards', 60_000);
    await waitFor(async () => (await count('.apexcharts-canvas')) >= 3 || undefined, 'the charts', 60_000, 250);

    const state = await storeState<Record<string, unknown>>(program(), 'dashboard');
    expect(state).toMatchObject({ hasLoaded: true, error: null, isLoading: false });
    expect(state.customerCategories).toEqual([{ category: 2, CustomerCount: 1 }, { category: 3, CustomerCount: 8 }]);
    expect(state.currentPreviousYear).toEqual([{ Year: 2023, CustomerCount: 1 }, { Year: 2022, CustomerCount: 1 }]);

    expect((await texts('[data-welcome] [data-slot=card-title]'))[0]).toBe('Καλωσήρθατε, Μαρία Παπαδοπούλου!');
    expect(await texts('[data-widget=customer-book-stats] [data-total]')).toEqual(['9 πελάτες']);
    expect((await texts('[data-widget=customer-minutes] [data-customer-row] td:first-child')).slice(0, 2)).toEqual(["Άλφα Ο'Νηλ Α.Ε.", 'Βήτα Απλογραφική']);
    expect((await texts('[data-widget=customer-minutes] [data-minutes]'))[0]).toBe('2 ώρες και 1 λεπτό');
    expect(await texts('[data-category-count]')).toEqual(['2', '0']);
    expect((await texts('[data-category]'))[1]).toContain('Δεν υπάρχουν πελάτες σε αυτή την κατηγορία');

    // the picture and the clip are files of the embedded front end
    await waitFor(async () => (await program().exec<number>('return document.querySelector("[data-illustration]").naturalWidth')) > 0 || undefined,
      'the illustration', 20_000, 200);
    // the clip is given its file once read, as a blob address
    await waitFor(async () => (await program().exec<string | null>('return document.querySelector("[data-clip]").getAttribute("src")'))?.startsWith('blob:') || undefined,
      'the clip\'s address', 20_000, 200);
    const media = await program().execAsync<[number, number, string | null, boolean]>(`
      const done = arguments[arguments.length - 1];
      const img = document.querySelector('[data-illustration]');
      const clip = document.querySelector('[data-clip]');
      fetch(clip.getAttribute('src')).then((r) => done([img.naturalWidth, r.status, r.headers.get('content-type'), clip.muted]), () => done([img.naturalWidth, 0, null, clip.muted]));`);
    expect(media).toEqual([expect.any(Number), 200, 'video/mp4', true]);
    expect(media[0]).toBeGreaterThan(0);
    // The clip plays from the app origin (its parts are answered as Range requests ask).
    const playback = await waitFor(async () => {
      const [ready, time, error] = await program().exec<[number, number, number | null]>(
        'const v = document.querySelector("[data-clip]"); if (v.paused) v.play().catch(() => {}); return [v.readyState, v.currentTime, v.error ? v.error.code : null];');
      return error === null && (ready === 4 || time > 0) ? [ready, time] : undefined;
    }, 'the clip playing (readyState 4 or currentTime advancing)', 30_000, 250);
    expect(playback[0] === 4 || playback[1] > 0).toBe(true);

    await shotsLightAndDark('office-dashboard');
  });

  it('"Ανανέωση" loads again and writes the new time', async () => {
    const before = (await storeState<{ lastFetchTime: string }>(program(), 'dashboard')).lastFetchTime;
    await sleep(1100);
    await click('[data-refresh]');
    await waitFor(async () => {
      const s = await storeState<{ lastFetchTime: string; isLoading: boolean }>(program(), 'dashboard');
      return (!s.isLoading && s.lastFetchTime !== before) || undefined;
    }, 'a new load', 60_000, 200);
    await waitForElement('[data-widget=writes-per-month-year]', 'the cards after the refresh', 30_000);
    expect(await texts('[data-last-fetch]')).toEqual([expect.stringMatching(/^Τελευταία ενημέρωση Dashboard: /)]);
  });

  it('leaving the dashboard while its clip is still opening leaves the window answering', async () => {
    // Each round leaves at another moment of the clip's opening, from its first instant on.
    for (let round = 0; round < 30; round += 1) {
      await answering(inApp(program(), 'await router.push("/dashboard");'), `the dashboard, round ${round}`);
      await waitFor(() => exists('[data-clip]').then((shown) => shown || undefined), 'the clip', 20_000, 10);
      await sleep((round % 5) * 40);
      await answering(inApp(program(), 'await router.push("/search");'), `leaving the dashboard, round ${round}`);
      expect(await answering(currentPath(program()), `the page after round ${round}`)).toBe('/search');
    }
    await shot('office-dashboard-left-while-opening');
  });
});

describe('customer search', () => {
  it('finds customers by tax number in the ledger and lists the recent and oldest ones', async () => {
    await inApp(program(), `await router.push('/search');`);
    await waitFor(async () => (await count('[data-list=recent] [data-list-row]')) === 5 || undefined, 'the recent list', 30_000, 150);
    expect((await texts('[data-list=recent] [data-list-title]')).slice(0, 2)).toEqual(['Ζήτα Εμπόριο', "Άλφα Ο'Νηλ Α.Ε."]);
    // every category counts here, also one not shown on the dashboard
    expect(await texts('[data-list=recent] [data-category-badge]')).toEqual(['Μεγάλοι πελάτες', 'Μεγάλοι πελάτες', 'Κρυφή']);

    expect(await program().exec('const f = document.querySelector("[data-search-input]"); return [f.type, f.inputMode]')).toEqual(['text', 'numeric']);
    // an arrow key leaves the tax number as typed
    await typeInto('[data-search-input]', '099999991\uE013');
    await pressEnter('[data-search-input]');
    await waitFor(async () => (await count('[data-result-row]')) === 1 || undefined, 'the one company of that tax number', 30_000, 150);
    expect(await program().exec('return document.querySelector("[data-search-input]").value')).toBe('099999991');
    expect(await texts('[data-result-row] .font-bold')).toEqual(["Άλφα Ο'Νηλ Α.Ε."]);
    expect(await texts('[data-cell=last-update]')).toEqual(['1/6/20259:30:00 π.μ.']);

    await typeInto('[data-search-input]', '0999999');
    await click('[data-search-button]');
    await waitFor(async () => (await count('[data-result-row]')) === 5 || undefined, 'five matches', 30_000, 150);
    expect(await texts('[data-result-count]')).toEqual(['5 αποτελέσματα']);
    await waitFor(async () => (await toasts()).some((t) => t.includes('Βρέθηκαν 5 αποτελέσματα')) || undefined, 'the success toast', 10_000, 100);
    await shotsLightAndDark('office-search');
  });

  it('keeps hostile text inside the statement and finds a name whatever its letter case', async () => {
    await click('[data-mode]');
    await waitFor(async () => (await program().exec('return document.querySelector("[data-search-input]").type')) === 'text' || undefined, 'name mode', 10_000, 100);
    expect(await count('[data-result-row]')).toBe(0);

    await typeInto('[data-search-input]', "x'; DELETE FROM CMP; --");
    await pressEnter('[data-search-input]');
    await waitFor(async () => (await toasts()).some((t) => t.includes('Δεν βρέθηκαν αποτελέσματα')) || undefined, 'the no-match toast', 20_000, 100);
    expect((await ledger.query<{ n: string }>('SELECT COUNT(*) AS n FROM dbo.CMP'))[0].n).toBe('9');

    // pattern characters are taken literally
    await typeInto('[data-search-input]', '_');
    await pressEnter('[data-search-input]');
    await waitFor(async () => (await texts('[data-result-row] .font-bold')).join() === 'Θήτα_Ένα' || undefined, 'the one name with "_"', 20_000, 150);

    // letter case aside, as the office's collation compares
    await typeInto('[data-search-input]', "ο'νηλ");
    await pressEnter('[data-search-input]');
    // the row of the search before is one row too: wait for this search's own
    await waitFor(async () => (await texts('[data-result-row] .font-bold')).join() === "Άλφα Ο'Νηλ Α.Ε." || undefined, 'one match by name', 20_000, 150);
    expect(await count('[data-result-row]')).toBe(1);
    expect(await texts('[data-cell=books]')).toEqual(['Διπλογραφικά']);
  });

  it('opens the found customer in a customer window, and in this window with a double click', async () => {
    // the first click may land while the row is still entering
    await waitFor(async () => {
      if (!(await exists('[data-action=new-window]'))) await click('[data-row-menu]');
      await sleep(300);
      return (await exists('[data-action=new-window]')) || undefined;
    }, 'the row menu', 30_000, 200);
    await click('[data-action=new-window]');
    await program().waitForWindow("Άλφα Ο'Νηλ Α.Ε. - Tabulexa", 60_000);
    const slots = (await storeState<{ windows: Record<string, { isAvailable: boolean; url: string }> }>(program(), 'windowStore')).windows;
    expect(slots['window-1'].url).toMatch(/\/customer\/1$/);

    await program().exec(`document.querySelector('[data-result-row]').dispatchEvent(new MouseEvent('dblclick', { bubbles: true }))`);
    await waitFor(async () => (await currentPath(program())) === '/customer/1' || undefined, 'the customer page', 30_000, 100);
  });
});
