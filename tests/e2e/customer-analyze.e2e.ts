// The account analysis tab of a fixture company in the real program: years and accounts picked in
// the sheet, the monthly chart drawn from the ledger, its type switched and its export tick.
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { Program, sleep, waitFor } from './harness';
import { WebDriver } from './harness/webdriver';
import { appReady, startStandInForProgram, storeState } from './frontend/app';
import { ledgerProgramEnv, openCustomerPage, startLedgerServer, type LedgerScene, signInWithLedger } from './frontend/ledger';

// Company 1 has lines under 30-00-0001 in 2024 (29 February, D 200) and 2025 (January D 1000,
// March C 400, June 30-00-0002 D 999); two sub-accounts of 30 are added to its chart of accounts.
const EXTRA_SQL = `
INSERT INTO dbo.ACCT (CMPCODE, LCODE, LDESC) VALUES
  (1, '30-00', 'Πελάτες εσωτερικού'), (1, '30-00-00', 'Πελάτες χονδρικής'), (1, '30-01', 'Πελάτες χωρίς κινήσεις');
`;

let scene: LedgerScene;
const program = () => scene.program;

const signIn = (running: Program, token = 'token-maria') => signInWithLedger(running, token);

/** The ledger with the extra accounts, the stand-in and the program signed in. */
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

/** A click through WebDriver: real pointer events, as the select and the menus need. */
async function pointerClick(css: string): Promise<void> {
  const driver = program().driver as WebDriver;
  await waitFor(async () => (await program().exec<boolean>('return !!document.querySelector(arguments[0])', [css])) || undefined,
    css, 20_000, 100);
  const element = await WebDriver.request(driver.base, 'POST', `/session/${driver.sessionId}/element`, { using: 'css selector', value: css });
  const id = Object.values(element as Record<string, string>)[0];
  await WebDriver.request(driver.base, 'POST', `/session/${driver.sessionId}/element/${id}/click`, {});
}

/** A click from the page itself, once the element is there and enabled. */
async function click(css: string): Promise<void> {
  await waitFor(async () => (await program().exec<boolean>(`
    const el = document.querySelector(arguments[0]);
    if (!el || el.disabled || el.hasAttribute('data-disabled')) return false;
    el.click();
    return true;`, [css])) || undefined, css, 20_000, 100);
}

const escape = () => program().exec(`
  document.activeElement?.dispatchEvent(new KeyboardEvent('keydown', { key: 'Escape', code: 'Escape', bubbles: true }));`);

const text = (css: string) => program().exec<string | null>('return document.querySelector(arguments[0])?.textContent ?? null', [css]);

/** The series names of the chart's legend and the texts of its data labels. */
const chartTexts = () => program().exec<{ legend: string[]; labels: string[]; type: string | null }>(`
  const chart = document.querySelector('#analyze-chart');
  const texts = (css) => chart ? [...chart.querySelectorAll(css)].map((e) => e.textContent.replace(/\\u00a0/g, ' ')) : [];
  return { legend: texts('.apexcharts-legend-text'), labels: texts('.apexcharts-data-labels text, .apexcharts-datalabel'),
    type: chart?.getAttribute('data-chart-type') ?? null };`);

async function shot(name: string): Promise<void> {
  await sleep(800);
  await program().pageScreenshot(name);
}

describe('account analysis of company 1', () => {
  it('opens on the hint, and the sheet lists the years with entries', async () => {
    await openCustomerPage(program(), 1, 'analyze');
    await waitFor(() => text('[data-analyze-empty]'), 'the hint', 30_000, 200);
    expect((await text('[data-analyze-empty]'))?.trim()).toBe('Πατήστε το κουμπί ή Ctrl + L για να επιλέξετε χρονιά/ές και λογαριασμούς');
    await shot('customer-analyze-empty');

    await program().exec(`window.dispatchEvent(new KeyboardEvent('keydown', { key: 'l', code: 'KeyL', ctrlKey: true }));`);
    await waitFor(() => text('[data-account-sheet]'), 'the account sheet', 20_000, 100);
    expect(await text('[data-account-sheet]')).toContain('Επιλογή Λογαριασμών ανά Χρονιά');
    await pointerClick('[data-year-select]');
    await waitFor(async () => (await program().exec<number>('return document.querySelectorAll("[data-year-item]").length')) || undefined,
      'the years', 20_000, 100);
    expect(await program().exec<string[]>('return [...document.querySelectorAll("[data-year-item]")].map((e) => e.textContent.trim())'))
      .toEqual(['2023', '2024', '2025']);
    await pointerClick('[data-year-item="2024"]');
    await pointerClick('[data-year-item="2025"]');
    await escape();
    await waitFor(async () => (await program().exec<number>('return document.querySelectorAll("[data-year-card]").length')) === 2 || undefined,
      'two year cards', 20_000, 100);
    // the quick picks of company 1 are the roots among 30, 38, 50, 60, 64, 70
    expect(await program().exec<string[]>('return [...document.querySelectorAll("[data-year-card=\\"2024\\"] [data-quick-pick]")].map((e) => e.textContent.trim())'))
      .toEqual(['30', '38', '70']);
  });

  it('draws both years of account 30 in unified mode, then its sub-account from the tree', async () => {
    await click('#unifiedSelection');
    await click('[data-year-card="2025"] [data-quick-pick="30"]');
    await waitFor(async () => (await chartTexts()).legend.length === 2 || undefined, 'two series', 30_000, 200);
    const first = await chartTexts();
    expect(first.legend).toEqual(['2024 - [30]   Πελάτες', '2025 - [30]   Πελάτες']);
    expect(first.labels).toEqual(expect.arrayContaining(['200 €', '1.000 €', '-400 €', '999 €']));
    // the pick shows pressed in every selected year
    expect(await program().exec<string[]>('return [...document.querySelectorAll("[data-quick-pick]")].map((e) => e.textContent.trim() + ":" + e.getAttribute("aria-pressed"))'))
      .toEqual(['30:true', '38:false', '70:false', '30:true', '38:false', '70:false']);

    await click('[data-year-card="2025"] [data-account="30"] [data-slot="collapsible-trigger"]');
    await waitFor(() => text('[data-year-card="2025"] [data-account="30-00"]'), 'the children of 30', 20_000, 100);
    // 30-01 has no lines, so it is not offered
    expect(await program().exec<number>('return document.querySelectorAll("[data-year-card=\\"2025\\"] [data-account=\\"30-01\\"]").length')).toBe(0);
    await click('[data-year-card="2025"] [data-account="30-00"] button[role="checkbox"]');
    await waitFor(async () => (await chartTexts()).legend.length === 4 || undefined, 'four series', 30_000, 200);
    expect((await chartTexts()).legend).toEqual([
      '2024 - [30]   Πελάτες', '2024 - [30-00]   Πελάτες εσωτερικού', '2025 - [30]   Πελάτες', '2025 - [30-00]   Πελάτες εσωτερικού',
    ]);
    await shot('customer-analyze-sheet');
  });

  it('keeps the chart when the sheet closes, redraws it as bars and puts it on the export list', async () => {
    await escape();
    await waitFor(async () => !(await text('[data-account-sheet]')) || undefined, 'the sheet closed', 20_000, 100);
    expect((await chartTexts()).legend).toHaveLength(4);

    await pointerClick('[data-chart-type-select]');
    await pointerClick('[data-chart-type-item="bar"]');
    await waitFor(async () => (await chartTexts()).type === 'bar' || undefined, 'the bar chart', 20_000, 100);
    await waitFor(async () => (await program().exec<number>('return document.querySelectorAll("#analyze-chart .apexcharts-bar-area").length')) || undefined,
      'bars', 20_000, 200);
    await shot('customer-analyze-chart');

    await program().exec(`
      const area = document.querySelector('[data-analyze-area]');
      const r = area.getBoundingClientRect();
      area.dispatchEvent(new MouseEvent('contextmenu', { bubbles: true, clientX: r.left + 50, clientY: r.top + 50 }));`);
    await click('[data-export-entry="pick"]');
    await waitFor(async () => ((await storeState(program(), 'export')) as { exportData: unknown[] }).exportData.length || undefined,
      'the export item', 30_000, 200);
    const [item] = ((await storeState(program(), 'export')) as { exportData: Array<Record<string, any>> }).exportData;
    expect(item).toMatchObject({ id: 'analyze-chart', isChart: true, isLargeComponent: true, remarks: '' });
    expect(item.image.data).toMatch(/^data:image\/png;base64,/);
    expect(await program().exec<string | null>('return document.querySelector("#analyze-chart").getAttribute("data-export-picked")')).toBe('true');
    await shot('customer-analyze-picked');
  });
});
