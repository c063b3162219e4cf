// The overview tab of fixture-ledger customers in the real program: the period's cards through
// psqlODBC, the monthly charts drawn by the chart kit, the VAT card of single-entry books, the
// context menus and the export list, light and dark.
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { Program, sleep, waitFor } from './harness';
import { WebDriver } from './harness/webdriver';
import { appReady, inApp, startStandInForProgram, storeState } from './frontend/app';
import { ledgerProgramEnv, openCustomerPage, startLedgerServer, type LedgerScene, signInWithLedger } from './frontend/ledger';

const MONTH_NAMES = ['Ιανουάριος', 'Φεβρουάριος', 'Μάρτιος', 'Απρίλιος', 'Μάιος', 'Ιούνιος',
  'Ιούλιος', 'Αύγουστος', 'Σεπτέμβριος', 'Οκτώβριος', 'Νοέμβριος', 'Δεκέμβριος'];

// The monthly charts and the VAT statement cover the calendar year of the program's clock; the
// fixture's lines lie in earlier years, so this year gets a few of its own:
// company 1 a sale in March and payroll in April; company 2 a VAT credit in the month before
// this one and VAT on sales in this month.
const now = new Date();
const year = now.getFullYear();
const month = now.getMonth() + 1;
const day = (y: number, m: number, d: number) => `'${y}-${String(m).padStart(2, '0')}-${String(d).padStart(2, '0')}'`;
const before = month === 1 ? { y: year - 1, m: 12 } : { y: year, m: month - 1 };
const EXTRA_SQL = `
INSERT INTO dbo.ARTS (ARTID, CMPCODE, MDATE, CREATEDATE, custid) VALUES
  (1001, 1, ${day(year, 3, 10)}, ${day(year, 3, 10)}, NULL),
  (1002, 1, ${day(year, 4, 5)}, ${day(year, 4, 5)}, NULL),
  (2001, 2, ${day(before.y, before.m, 3)}, ${day(before.y, before.m, 3)}, NULL),
  (2002, 2, ${day(year, month, 1)}, ${day(year, month, 1)}, NULL);
INSERT INTO dbo.TRNS (ARTID, CMPCODE, LCODE, CRDB, AMOUNT) VALUES
  (1001, 1, '70-00-0000', 1, 1200.00), (1001, 1, '38-00-0000', 0, 1200.00),
  (1002, 1, '60-00-0000', 0, 400.00), (1002, 1, '38-00-0000', 1, 400.00),
  (2001, 2, '54-02-60-0000', 0, 300.00),
  (2002, 2, '54-02-70-0000', 1, 1000.00);
`;

let scene: LedgerScene;
const program = () => scene.program;

const signIn = (started: Program, token = 'token-maria') => signInWithLedger(started, token);

/** The ledger, the stand-in and the program, its main window signed in. */
async function startScene(): Promise<LedgerScene> {
  const ledger = await startLedgerServer(EXTRA_SQL);
  const service = await startStandInForProgram().catch(async (error) => { await ledger.close(); throw error; });
  let started: Program | undefined;
  const stop = async () => {
    await started?.stop();
    await service.close();
    await ledger.close();
  };
  try {
    started = await Program.start({ env: ledgerProgramEnv() });
    await started.useWindow('main');
    await waitFor(() => appReady(started!), 'the application in the main window', 60_000, 250);
    await signIn(started);
  } catch (error) {
    await stop();
    throw error;
  }
  return { program: started, service, ledger, stop };
}

beforeAll(async () => { scene = await startScene(); }, 240_000);
afterAll(async () => { await scene?.stop(); });

const exists = (css: string) => program().exec<boolean>('return !!document.querySelector(arguments[0])', [css]);
const waitForElement = (css: string, what: string, timeoutMs = 30_000) =>
  waitFor(async () => (await exists(css)) || undefined, what, timeoutMs, 150);

/** A click from the page itself, once the element is there and enabled. */
async function click(css: string): Promise<void> {
  await waitFor(async () => (await program().exec<boolean>(`
    const el = document.querySelector(arguments[0]);
    if (!el || el.disabled || el.hasAttribute('data-disabled')) return false;
    el.click();
    return true;`, [css])) || undefined, css, 20_000, 100);
}

/** A click through WebDriver: real pointer events, as the select needs. */
async function pointerClick(css: string): Promise<void> {
  const driver = program().driver as WebDriver;
  await waitForElement(css, css, 20_000);
  const element = await WebDriver.request(driver.base, 'POST', `/session/${driver.sessionId}/element`, { using: 'css selector', value: css });
  const id = Object.values(element as Record<string, string>)[0];
  await WebDriver.request(driver.base, 'POST', `/session/${driver.sessionId}/element/${id}/click`, {});
}

/** Opens the context menu of an element of the overview. */
async function openMenu(id: string): Promise<void> {
  await program().exec(`
    const el = document.getElementById(arguments[0]);
    el.scrollIntoView({ block: 'center' });
    const r = el.getBoundingClientRect();
    el.dispatchEvent(new MouseEvent('contextmenu', { bubbles: true, clientX: r.left + 40, clientY: r.top + 40 }));`, [id]);
  await waitForElement('[data-export-entry="pick"]', `the context menu of ${id}`);
}

/** Value, growth and arrow of a card, spaces made plain. */
const card = (id: string) => program().exec<[string, string, string] | null>(`
  const c = document.getElementById(arguments[0]);
  if (!c) return null;
  const t = (css) => c.querySelector(css).textContent.replace(/\\s+/g, ' ').trim();
  return [t('[data-value]'), t('[data-growth]'), c.querySelector('[data-arrow]').getAttribute('data-arrow')];`, [id]);

const text = (css: string) => program().exec<string | null>(
  'const e = document.querySelector(arguments[0]); return e ? e.textContent.replace(/\\s+/g, " ").trim() : null;', [css]);

/** Title, x-axis labels and data labels of a drawn chart. */
const chart = (id: string) => program().exec<{ title: string; fill: string; x: string[]; labels: string[]; type: string | null } | null>(`
  const box = document.getElementById(arguments[0]);
  const svg = box?.querySelector('svg.apexcharts-svg');
  if (!svg) return null;
  const texts = (css) => [...svg.querySelectorAll(css)].map((e) => e.textContent.replace(/\\s+/g, ' ').trim()).filter(Boolean);
  const title = svg.querySelector('.apexcharts-title-text');
  return { title: title?.textContent ?? '', fill: title?.getAttribute('fill') ?? '', x: texts('.apexcharts-xaxis-texts-g text tspan'),
    labels: texts('.apexcharts-datalabels text, .apexcharts-data-labels text'), type: box.getAttribute('data-chart-type') };`, [id]);

/** The colour mode as the mode switch stores it. */
async function setMode(mode: 'light' | 'dark'): Promise<void> {
  await program().exec(`
    localStorage.setItem('vueuse-color-scheme', arguments[0]);
    window.dispatchEvent(new StorageEvent('storage', { key: 'vueuse-color-scheme', newValue: arguments[0], storageArea: localStorage }));
    document.documentElement.classList.remove('light', 'dark');
    document.documentElement.classList.add(arguments[0]);`, [mode]);
}

/** Light and dark screenshots with the element in view at the top. */
async function shots(name: string, top: string): Promise<void> {
  await program().exec('document.querySelector(arguments[0]).scrollIntoView({ block: "start" });', [top]);
  for (const mode of ['light', 'dark'] as const) {
    await setMode(mode);
    await sleep(1500);
    await program().pageScreenshot(`${name}-${mode}`);
  }
  await setMode('light');
}

interface ExportState { exportData: Array<{ id: string; isChart: boolean; isLargeComponent: boolean; image: { data: string; width: number } }> }

describe('double-entry customer 1', () => {
  it('shows the ledger figures of the period against the same dates a year earlier', async () => {
    await openCustomerPage(program(), 1);
    await waitForElement('[data-view="general"]', 'the overview');
    // The fixture's own year: 1 January to 15 June 2025, as the frame reloads after a picked period.
    await inApp(program(), `
      const s = store('customerStore');
      s.period = { start: { year: 2025, month: 1, day: 1 }, end: { year: 2025, month: 6, day: 15 } };
      await s.loadCustomer('1', 'CMPCODE');`);
    await waitFor(async () => (await card('card-0'))?.[0] === '871,45 €' || undefined, 'the figures of the period', 30_000, 200);
    const ids = ['card-0', 'card-1', 'card-2', 'card-3', 'advanced-card-0', 'advanced-card-1', 'advanced-card-2', 'advanced-card-3'];
    const cards = Object.fromEntries(await Promise.all(ids.map(async (id) => [id, await card(id)])));
    expect(cards).toEqual({
      'card-0': ['871,45 €', '74,29%', 'up'],
      'card-1': ['540 €', '440%', 'up'],
      'card-2': ['331,45 €', '-17,14%', 'down'],
      'card-3': ['84,55 €', '100%', 'up'],
      'advanced-card-0': ['56,6%', '-29,25%', 'down'],
      'advanced-card-1': ['1.443 €', '621,5%', 'up'],
      'advanced-card-2': ['300,00 €', '200%', 'up'],
      'advanced-card-3': ['100,00 €', '0%', 'up'],
    });
    expect(await exists('#card-fpa')).toBe(false);
    expect(await program().exec<string[]>(
      'return [...document.querySelectorAll("#top-ofiles tbody tr")].slice(0, 2).map((r) => [...r.cells].map((c) => c.textContent.replace(/\\s+/g, " ").trim()).join(" | "))'))
      .toEqual(['Πελάτης Τέσσερα | 999 €', 'Πελάτης Ένα | 800 €']);
    expect(await text('#top-upoxreoseis')).toContain('Top Υποχρεώσεις');
  });

  it('draws this year\'s income and expenses and the EBIDTA of both years', async () => {
    const drawn = await waitFor(async () => {
      const [first, ebidta] = [await chart('first-chart'), await chart('ebidta-chart')];
      return first && ebidta && first.x.length > 0 ? { first, ebidta } : undefined;
    }, 'both charts', 60_000, 250);
    expect(drawn.first).toMatchObject({ title: `Έσοδα και Έξοδα ${year}`, fill: '#263238', x: ['Μαρ', 'Απρ'], type: 'area' });
    expect(drawn.first.labels).toEqual(expect.arrayContaining(['1.200 €', '400 €']));
    expect(drawn.ebidta.title).toBe('EBIDTA');
    expect(drawn.ebidta.x).toEqual(['Ιαν', 'Φεβ', 'Μαρ', 'Απρ', 'Μαϊ', 'Ιουν', 'Ιουλ', 'Αυγ', 'Σεπ', 'Οκτ', 'Νοε', 'Δεκ']);
    expect(drawn.ebidta.labels).toEqual(expect.arrayContaining(['1.200 €', '-400 €']));
    expect(await program().exec<string[]>('return [...document.querySelectorAll("#ebidta-chart .apexcharts-legend-text")].map((e) => e.textContent.trim())'))
      .toEqual([String(year), String(year - 1)]);
    // Months without lines have no point and no label: one label per row of either year.
    const rows = await inApp<number>(program(), "const [a, b] = store('customerStore').customerData.ebidta; return a.length + b.length;");
    expect(drawn.ebidta.labels).toHaveLength(rows);
    await shots('customer-overview-double-entry', '[data-slot=customer-header]');
    await shots('customer-overview-charts', '#first-chart');
  });

  it('turns the chart titles white in dark mode', async () => {
    await setMode('dark');
    try {
      await waitFor(async () => (await chart('ebidta-chart'))?.fill === '#fff' || undefined, 'the white title', 20_000, 200);
      expect((await chart('first-chart'))?.fill).toBe('#fff');
    } finally {
      await setMode('light');
    }
  });

  it('puts a card and a chart on the export list from their context menus', async () => {
    await openMenu('card-0');
    await click('[data-export-entry="pick"]');
    await waitFor(async () => (await storeState<ExportState>(program(), 'export')).exportData.length === 1 || undefined, 'the card on the list', 30_000, 200);
    expect(await program().exec<string>('return getComputedStyle(document.getElementById("card-0")).borderStyle')).toContain('dashed');

    await openMenu('first-chart');
    await click('[data-export-entry="chart-type"]');
    await click('[data-chart-choice="bar"]');
    await waitFor(async () => (await exists('#first-chart .apexcharts-bar-series')) || undefined, 'the bar chart', 20_000, 200);
    expect((await chart('first-chart'))?.x).toEqual(['Μαρ', 'Απρ']);

    await openMenu('first-chart');
    await click('[data-export-entry="pick"]');
    const { exportData } = await waitFor(async () => {
      const state = await storeState<ExportState>(program(), 'export');
      return state.exportData.length === 2 ? state : undefined;
    }, 'the chart on the list', 30_000, 200);
    expect(exportData.map(({ id, isChart, isLargeComponent }) => ({ id, isChart, isLargeComponent }))).toEqual([
      { id: 'card-0', isChart: false, isLargeComponent: false },
      { id: 'first-chart', isChart: true, isLargeComponent: true },
    ]);
    // A page element is asked for as WebP; a web view without a WebP encoder hands back PNG.
    expect(exportData[0]!.image.data).toMatch(/^data:image\/(webp|png);base64,/);
    expect(exportData[1]!.image.data).toMatch(/^data:image\/png/);
    expect(await program().exec<string | null>('return document.getElementById("first-chart").getAttribute("data-export-picked")')).toBe('true');
    await sleep(800);
    await program().pageScreenshot('customer-overview-picked');
  });

  it('shows the double-entry customer without its advanced section to a user not allowed every book type', async () => {
    await inApp(program(), `
      const s = store('userStore');
      s.setUser({ token: s.token, user: { ...s.user, permission_names: s.user.permission_names.filter((p) => p !== 'view all book types') } });`);
    await waitFor(async () => !(await exists('[data-section="advanced"]')) || undefined, 'the advanced section gone', 20_000, 200);
    expect(await exists('[data-slot=customer-refused]')).toBe(false);
    expect(await exists('#card-0')).toBe(true);
  });
});

describe('single-entry customer 2', () => {
  it('shows three basic cards and the VAT card on this month, with the credit of the month before carried', async () => {
    await openCustomerPage(program(), 2);
    await waitForElement('#card-fpa', 'the VAT card');
    expect(await Promise.all(['card-0', 'card-1', 'card-2', 'card-3'].map((id) => exists(`#${id}`)))).toEqual([true, true, true, false]);
    expect(await exists('[data-section="top"]')).toBe(false);
    expect(await text('#card-fpa [data-value]')).toBe('700 €');
    expect(await text('#card-fpa [data-vat-state]')).toBe('Χρεωστικό');
    expect(await text('#card-fpa [data-vat-period]')).toBe(MONTH_NAMES[month - 1]);
    await shots('customer-overview-single-entry', '[data-slot=customer-header]');
  });

  it.skipIf(month === 1)('shows the month picked in the period list', async () => {
    await pointerClick('#card-fpa [data-vat-period]');
    await waitForElement('[data-slot="select-item"]', 'the period list');
    await program().exec(`
      for (const item of document.querySelectorAll('[data-slot="select-item"]')) {
        if (item.textContent.trim() === arguments[0]) item.setAttribute('data-e2e-month', '');
      }`, [MONTH_NAMES[month - 2]]);
    await pointerClick('[data-slot="select-item"][data-e2e-month]');
    await waitFor(async () => (await text('#card-fpa [data-value]')) === '-300 €' || undefined, 'the month before', 20_000, 200);
    expect(await text('#card-fpa [data-vat-state]')).toBe('Πιστωτικό');
  });
});
