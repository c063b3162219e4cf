// The profit-and-loss and ratios tabs of a fixture-ledger customer in the real program: the
// statements go through psqlODBC, the year choice and the context menus are driven by WebDriver.
import { existsSync, mkdirSync, readdirSync, readFileSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { Program, run, sleep, waitFor } from './harness';
import { WebDriver } from './harness/webdriver';
import { appReady, inApp, startStandInForProgram, storeState } from './frontend/app';
import { ledgerProgramEnv, openCustomerPage, startLedgerServer, type LedgerServer, signInWithLedger } from './frontend/ledger';
import type { RunningService } from '../../devtools/service/server';

let ledger: LedgerServer;
let service: RunningService;
let running: Program;
const program = () => running;

const signIn = (token = 'token-maria') => signInWithLedger(running, token);

beforeAll(async () => {
  ledger = await startLedgerServer();
  service = await startStandInForProgram();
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

async function click(css: string): Promise<void> {
  await program().click(css);
}

async function pointer(actions: unknown[]): Promise<void> {
  const { base, path } = session();
  await WebDriver.request(base, 'POST', `${path}/actions`, {
    actions: [{ type: 'pointer', id: 'mouse', parameters: { pointerType: 'mouse' }, actions }],
  });
  await WebDriver.request(base, 'DELETE', `${path}/actions`);
}

// The P&L table's CSV through its context menu; the name the download is saved under.
async function downloadPnlCsv(): Promise<string> {
  await rightClick('[data-testid=pnl-area]');
  await waitForElement('[data-export-entry=download]', 'the context menu');
  await hover('[data-export-entry=download]');
  await click('[data-export-entry=download]').catch(() => {});
  await waitForElement('[data-export-entry=csv]', 'the download sub-menu');
  await click('[data-export-entry=csv]');
  return "pnl-Άλφα Ο'Νηλ Α.Ε.-2024-2025.csv";
}

async function pressEscape(): Promise<void> {
  const { base, path } = session();
  await WebDriver.request(base, 'POST', `${path}/actions`, {
    actions: [{ type: 'key', id: 'keyboard', actions: [{ type: 'keyDown', value: '\uE00C' }, { type: 'keyUp', value: '\uE00C' }] }],
  });
  await WebDriver.request(base, 'DELETE', `${path}/actions`);
}

/** The viewport point at the middle of the element. */
const centre = (css: string) => program().exec<[number, number]>(`
  const r = document.querySelector(arguments[0]).getBoundingClientRect();
  return [Math.round(r.left + r.width / 2), Math.round(r.top + Math.min(r.height / 2, 40))];`, [css]);

async function rightClick(css: string): Promise<void> {
  const [x, y] = await centre(css);
  await pointer([{ type: 'pointerMove', x, y, origin: 'viewport' }, { type: 'pointerDown', button: 2 }, { type: 'pointerUp', button: 2 }]);
}

async function hover(css: string): Promise<void> {
  const [x, y] = await centre(css);
  await pointer([{ type: 'pointerMove', x, y, origin: 'viewport' }]);
}

const exists = (css: string) => program().exec<boolean>('return !!document.querySelector(arguments[0])', [css]);
const waitForElement = (css: string, what: string, timeoutMs = 30_000) =>
  waitFor(async () => (await exists(css)) || undefined, what, timeoutMs, 150);

/** Texts of the cells of one row: per cell, the texts of its children joined by a space. */
const cells = (row: string, kind: 'value' | 'change') => program().exec<string[]>(`
  return Array.from(document.querySelectorAll('tr[data-row="' + arguments[0] + '"] td[data-cell="' + arguments[1] + '"]'),
    (td) => Array.from(td.children, (c) => c.textContent.trim()).join(' ').replace(/\\s+/g, ' '));`, [row, kind]);

async function chooseYear(year: number): Promise<void> {
  if (!(await exists('[role=listbox]'))) await click('[data-testid=pnl-years]');
  await waitForElement('[role=option]', 'the years list');
  await program().exec(`
    for (const option of document.querySelectorAll('[role=option]')) {
      if (option.textContent.trim() === String(arguments[0])) option.setAttribute('data-e2e-year', arguments[0]);
    }`, [year]);
  await click(`[role=option][data-e2e-year="${year}"]`);
}

function downloaded(name: string): string | undefined {
  for (const dir of [join(program().dirs.home, 'Downloads'), program().dirs.home]) {
    if (!existsSync(dir)) continue;
    const file = readdirSync(dir).find((f) => f === name);
    if (file) return readFileSync(join(dir, file), 'utf8');
  }
  return undefined;
}

/** Runs a command as root (directly, or through sudo without a password). */
const asRoot = (command: string, args: string[]) =>
  process.getuid?.() === 0 ? run(command, args) : run('sudo', ['-n', command, ...args]);

/** A small tmpfs over `dir`, filled to the last byte. */
async function fillUp(dir: string): Promise<() => Promise<void>> {
  mkdirSync(dir, { recursive: true });
  await asRoot('mount', ['-t', 'tmpfs', '-o', `size=256k,mode=0777,uid=${process.getuid?.() ?? 0}`, 'tmpfs', dir]);
  try {
    writeFileSync(join(dir, 'filler'), Buffer.alloc(1024 * 1024, 1));
  } catch {
    // ENOSPC: the folder is full now
  }
  return async () => { await asRoot('umount', [dir]); };
}

async function shot(name: string): Promise<void> {
  await sleep(600);
  await program().pageScreenshot(name);
}

describe('profit and loss tab', () => {
  it('shows the chosen years of the ledger ascending, with shares of turnover and the change between them', async () => {
    await openCustomerPage(program(), 1, 'pnl');
    // The ledger's figures lie in 2025, before the dates the frame's picker offers.
    await inApp(program(), `store('customerStore').period = { start: { year: 2025, month: 1, day: 1 }, end: { year: 2025, month: 6, day: 15 } };`);
    await waitForElement('[data-testid=pnl-years]', 'the years choice');
    expect(await program().exec<string>('return document.getElementById("pnl").textContent.trim()'))
      .toBe('Επιλέξτε Χρονιά/ές για να εμφανιστούν τα αποτελέσματα');

    await chooseYear(2025);
    await chooseYear(2024);
    await pressEscape();
    await waitFor(async () => (await cells('turnover', 'value')).join('|') === '500 €|1.805,45 €' || undefined,
      'the figures of 2024 and 2025', 30_000, 200);

    expect(await program().exec<string[]>('return Array.from(document.querySelectorAll("thead th[data-year]"), (th) => th.textContent.trim())'))
      .toEqual(['2024', '2025']);
    expect(await cells('cost_of_goods_sold', 'value')).toEqual(['0 €', '570 € 31,57%']);
    expect(await cells('operating_expenses', 'value')).toEqual(['100 € 20%', '540 € 29,91%']);
    expect(await cells('amortization', 'value')).toEqual(['0 €', '60 € 3,32%']);
    expect(await cells('pre_tax_profit', 'value')).toEqual(['400 € 80%', '725,45 € 40,18%']);
    expect(await cells('turnover', 'change')).toEqual(['261,09%']);
    expect(await cells('cost_of_goods_sold', 'change')).toEqual(['100%']);
    expect(await cells('operating_expenses', 'change')).toEqual(['440%']);
    expect(await cells('pre_tax_profit', 'change')).toEqual(['81,36%']);
    await shot('customer-pnl-2024-2025');
  });

  it('with the unified box, both years cover the period and the headings show it', async () => {
    await click('#unifiedPeriod');
    await waitFor(async () => (await cells('turnover', 'value'))[1] !== '1.805,45 €' || undefined, 'the unified reload', 30_000, 200);
    const headings = await program().exec<string[]>('return Array.from(document.querySelectorAll("thead th[data-year] div.text-xs"), (d) => d.textContent.trim())');
    expect(headings).toEqual(['(1 Ιαν 2025 - 15 Ιουν 2025)', '(1 Ιαν 2025 - 15 Ιουν 2025)']);
    await shot('customer-pnl-unified');
    await click('#unifiedPeriod');
    await waitFor(async () => (await cells('turnover', 'value'))[1] === '1.805,45 €' || undefined, 'the full years again', 30_000, 200);
  });

  it('puts the table on the export list and downloads it as CSV from its context menu', async () => {
    await rightClick('[data-testid=pnl-area]');
    await waitForElement('[data-export-entry=pick]', 'the context menu');
    await shot('customer-pnl-menu');
    await click('[data-export-entry=pick]');
    const items = await waitFor(async () => {
      const { exportData } = await storeState<{ exportData: { id: string; isLargeComponent: boolean; image: { data: string } }[] }>(program(), 'export');
      return exportData.length === 1 ? exportData : undefined;
    }, 'the table on the export list', 30_000, 200);
    expect(items[0]).toMatchObject({ id: 'pnl', isLargeComponent: true });
    // WebKit encodes no WebP: the capturer hands over its PNG fallback.
    expect(items[0].image.data.slice(0, 15)).toMatch(/^data:image\/(webp|png)/);
    expect(await program().exec<string>('return document.querySelector("[data-testid=pnl-area]").className')).toContain('border-dashed');

    const name = await downloadPnlCsv();
    const csv = await waitFor(async () => downloaded(name), `the download ${name}`, 30_000, 250);
    const lines = csv.split('\n');
    expect(lines[0]).toBe('\uFEFFΧρονιά;2024;2024 %;2024-2025 %;2025;2025 %');
    expect(lines[1]).toBe('Κύκλος εργασιών;500,00;100,00;261,09;1805,45;100,00');
    expect(lines).toContain('Αποτέλεσμα Προ Φόρων;400,00;80,00;81,36;725,45;40,18');
  });

  it('a CSV that cannot be written (a full disk) leaves no file and tells the user its name', async () => {
    const downloads = join(program().dirs.home, 'Downloads');
    const release = await fillUp(downloads);
    try {
      const name = await downloadPnlCsv();
      const notice = `Το αρχείο «${name}» δεν αποθηκεύτηκε στον φάκελο λήψεων.`;
      await waitFor(async () => (await program().exec<string>('return document.body.innerText')).includes(notice) || undefined,
        'the error notice', 30_000, 200);
      expect(await program().exec<string>('return document.body.innerText')).toContain('Αδυναμία αποθήκευσης');
      await program().pageScreenshot('customer-pnl-download-disk-full');
      expect(readdirSync(downloads)).toEqual(['filler']);
    } finally {
      await release();
    }
    // The folder as it was: the earlier download is there again, and nothing else.
    expect(readdirSync(downloads)).toEqual(["pnl-Άλφα Ο'Νηλ Α.Ε.-2024-2025.csv"]);
  });

  it('clearing the choice brings back the empty text', async () => {
    await click('[data-testid=pnl-clear]');
    await waitFor(async () => !(await exists('#pnl table')) || undefined, 'the empty table', 10_000, 150);
    expect(await exists('[data-testid=pnl-clear]')).toBe(false);
  });
});

describe('ratios tab', () => {
  const card = (key: string) => program().exec<[string, string, string]>(`
    const c = document.querySelector('[data-kpi-key="' + arguments[0] + '"]');
    return [c.querySelector('[data-kpi=value]').textContent.trim(), c.querySelector('[data-kpi=grade]').textContent.trim(),
      c.querySelector('[data-kpi=gauge]').style.width];`, [key]);

  it('grades the seventeen ratios of the ledger over the period', async () => {
    await inApp(program(), `await router.push('/customer/1/kpis');`);
    await waitForElement('[data-kpi-key=debt_coverage_ratio]', 'the ratio cards', 60_000);
    expect(await program().exec<number>('return document.querySelectorAll("[data-kpi-key]").length')).toBe(17);
    expect(await card('current_ratio')).toEqual(['1.61', expect.any(String), expect.stringMatching(/%$/)]);
    expect((await card('gross_profit_margin'))[0]).toBe('29.0%');
    expect((await card('days_sales_outstanding'))[0]).toBe('83 ημέρες');
    expect((await card('return_on_assets'))[0]).toBe('-5.0%');
    expect((await card('debt_coverage_ratio'))[0]).toBe('18.66 ημέρες');
    expect(await program().exec<string>('return document.querySelector("[data-kpi-key=current_ratio]").id')).toBe('kpi-0-0');
    await shot('customer-kpis');
  });

  it('explains the grading bands on hover and puts a card on the export list', async () => {
    await hover('[data-kpi-key=current_ratio] [data-kpi=value]');
    await waitFor(async () => (await program().exec<boolean>('return document.body.textContent.includes("Ερμηνεία Τιμής")')) || undefined,
      'the bands panel', 10_000, 150);
    await shot('customer-kpis-bands');
    await rightClick('#kpi-0-0');
    await waitForElement('[data-export-entry=pick]', 'the card menu');
    await click('[data-export-entry=pick]');
    await waitFor(async () => (await storeState<{ exportData: { id: string }[] }>(program(), 'export')).exportData
      .some((item) => item.id === 'kpi-0-0') || undefined, 'the card on the export list', 30_000, 200);
    expect(await program().exec<string>('return document.getElementById("kpi-0-0").style.borderStyle')).toBe('dashed');
  });

  it('recomputes when the period changes: a period without lines reads "Μ/Δ"', async () => {
    await inApp(program(), `store('customerStore').period = { start: { year: 2026, month: 1, day: 1 }, end: { year: 2026, month: 3, day: 31 } };`);
    await waitFor(async () => (await card('current_ratio'))[0] === 'Μ/Δ' || undefined, 'the recomputed ratios', 30_000, 200);
    expect(await card('current_ratio')).toEqual(['Μ/Δ', 'Μη Διαθέσιμο', '0%']);
    await shot('customer-kpis-empty-period');
  });

  it('a single-entry customer gets no ratios: the empty state with its retry', async () => {
    await openCustomerPage(program(), 2, 'kpis');
    await waitForElement('[data-testid=kpis-empty]', 'the empty state');
    expect(await program().exec<string>('return document.querySelector("[data-testid=kpis-empty]").textContent'))
      .toContain('Δεν ήταν δυνατός ο υπολογισμός των δεικτών για την επιχείρηση.');
    await shot('customer-kpis-single-entry');
  });

  it('refuses a user without "view kpis"', async () => {
    await inApp(program(), `
      const s = store('userStore');
      s.setUser({ token: s.token, user: { ...s.user, permission_names: ['view dashboard', 'view targets'] } });`);
    await waitForElement('[data-testid=kpis-refused]', 'the refusal');
    expect(await program().exec<string>('return document.querySelector("[data-testid=kpis-refused]").textContent.trim()'))
      .toBe('Δεν έχετε δικαίωμα να δείτε την καρτέλα');
    await shot('customer-kpis-refused');
  });
});
