// A user's road through the real program, with real input only: the program is started as a user
// starts it, every step is a real click or keystroke (WebDriver pointer and key input, the X
// pointer), and scripts only read the page. The stand-in web service plays the maker's service,
// the fixture ledger on a private PostgreSQL the office's accounting database. At each step the
// suite checks what the user sees and keeps a screenshot of the X screen in test-artifacts/.
import { existsSync, readdirSync, readFileSync, writeFileSync } from 'node:fs';
import { createServer, type Server } from 'node:net';
import { join } from 'node:path';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { artifactsDir, MAIN_TITLE, Program, repoRoot, run, sleep, waitFor } from './harness';
import { WebDriver } from './harness/webdriver';
import { startStandInForProgram } from './frontend/app';
import { ledgerProgramEnv, startLedgerServer, type LedgerServer } from './frontend/ledger';
import type { RunningService } from '../../devtools/service/server';
import { readPdf, type DecodedPixels } from '../../frontend/customer/export/testing/pdfReader';

/** The shipped configuration as `make run` and CI build it. */
const shippedProgram = join(repoRoot, process.env.TABULEXA_SHIPPED_BUILD_DIR ?? 'build/release', 'tabulexa');

/** Distinct colours of a PNG (ImageMagick's %k). */
async function colours(file: string): Promise<number> {
  const out = await run('convert', [file, '-format', '%k', 'info:']);
  return Number(out.stdout.trim());
}

/** Pixels that differ by more than 10 % between two pictures, in the given region (WxH+X+Y). */
async function difference(a: string, b: string, region: string): Promise<number> {
  const out = await run('compare', ['-metric', 'AE', '-fuzz', '10%', `${a}[${region}]`, `${b}[${region}]`, 'null:'], process.env, true);
  return Number(/^[\d.e+]+/.exec(out.stderr.trim())?.[0] ?? NaN);
}

/** A screenshot of the whole X screen that shows more than a handful of colours (not a blank window). */
async function screen(program: Program, name: string): Promise<string> {
  await sleep(700);
  const file = await program.screenshot(`journey-${name}`);
  expect(await colours(file), `colours of ${name}`).toBeGreaterThan(24);
  return file;
}

const bodyText = (program: Program) => program.exec<string>('return document.body.innerText');
const exists = (program: Program, css: string) => program.exec<boolean>('return !!document.querySelector(arguments[0])', [css]);
const waitForElement = (program: Program, css: string, what: string, timeoutMs = 30_000) =>
  waitFor(async () => (await exists(program, css)) || undefined, what, timeoutMs, 150);
const waitForText = (program: Program, text: string, timeoutMs = 30_000) =>
  waitFor(async () => (await bodyText(program)).includes(text) || undefined, `the text "${text}"`, timeoutMs, 150);
const ESCAPE = '\uE00C';
/** One key pressed and released on the keyboard of the current window. */
async function pressKey(program: Program, key: string): Promise<void> {
  const driver = program.driver as WebDriver;
  const session = `/session/${driver.sessionId}`;
  await WebDriver.request(driver.base, 'POST', `${session}/actions`, {
    actions: [{ type: 'key', id: 'keyboard', actions: [{ type: 'keyDown', value: key }, { type: 'keyUp', value: key }] }],
  });
  await WebDriver.request(driver.base, 'DELETE', `${session}/actions`);
}
/** A right click with the X pointer in the middle of an element (scrolled into view first). */
async function rightClick(program: Program, css: string): Promise<void> {
  const [x, y] = await program.exec<[number, number]>(`
    const element = document.querySelector(arguments[0]);
    element.scrollIntoView({ block: 'center' });
    const r = element.getBoundingClientRect();
    return [Math.round(r.left + r.width / 2), Math.round(r.top + r.height / 2)];`, [css]);
  const { x: left, y: top } = await program.windowProperties((await program.windowIds(MAIN_TITLE))[0]);
  await program.tool('xdotool', ['mousemove', String(left + x), String(top + y), 'sleep', '0.2', 'click', '3']);
}
const path = (program: Program) => program.exec<string>('return location.pathname');

let signInShot = '';

/** This year's sales of the first customer, so that a period the picker offers holds figures. */
const thisYear = new Date().getFullYear();
const thisYearsSales = `
  INSERT INTO dbo.ARTS (ARTID, CMPCODE, MDATE, CREATEDATE, custid) VALUES
    (9001, 1, '${thisYear}-01-10', '${thisYear}-01-10', NULL), (9002, 1, '${thisYear}-02-10', '${thisYear}-02-10', NULL),
    (9003, 1, '${thisYear}-02-15', '${thisYear}-02-15', NULL);
  INSERT INTO dbo.TRNS (ARTID, CMPCODE, LCODE, CRDB, AMOUNT) VALUES
    (9001, 1, '70-00-0000', 1, 1234.00), (9001, 1, '38-00-0000', 0, 1234.00),
    (9002, 1, '70-00-0000', 1, 500.00), (9002, 1, '38-00-0000', 0, 500.00),
    (9003, 1, '60-00-0000', 0, 800.00), (9003, 1, '38-00-0000', 1, 800.00);`;

/** Pixels of a decoded RGB picture within a small distance of a colour ("#rrggbb"). */
function pixelsOf(pixels: DecodedPixels, colour: string, tolerance = 40): number {
  const [r, g, b] = [1, 3, 5].map((i) => parseInt(colour.slice(i, i + 2), 16));
  let count = 0;
  for (let i = 0; i + 2 < pixels.data.length; i += pixels.channels) {
    if (Math.abs(pixels.data[i] - r) + Math.abs(pixels.data[i + 1] - g) + Math.abs(pixels.data[i + 2] - b) <= tolerance) count += 1;
  }
  return count;
}
/** The income and expenses series' colours of the overview's chart. */
const INCOME = '#008b1d';
const EXPENSES = '#db1c22';

describe('the road of a new office', () => {
  let ledger: LedgerServer;
  let service: RunningService;
  let program: Program;
  let probe: Server | undefined;

  beforeAll(async () => {
    // the connectivity probe: the pages that need the internet open
    probe = createServer((socket) => socket.destroy());
    await new Promise<void>((resolve) => probe!.listen(0, '127.0.0.1', () => resolve()));
    const probePort = (probe.address() as { port: number }).port;
    ledger = await startLedgerServer(thisYearsSales, { relay: false });
    service = await startStandInForProgram();
    // The office has no database settings yet: its user is asked for them after signing in.
    service.state.offices.get(7)!.database_settings = null;
    program = await Program.start({ env: { ...ledgerProgramEnv(ledger), TABULEXA_PROBE_PORT: String(probePort) } });
    await program.useWindow('main');
  }, 240_000);

  afterAll(async () => {
    await program?.stop();
    await service?.close();
    await ledger?.close();
    await new Promise<void>((resolve) => (probe ? probe.close(() => resolve()) : resolve()));
  });

  it('the first start shows the sign-in page', async () => {
    await waitForElement(program, '[data-page="login"]', 'the sign-in page', 60_000);
    expect(await path(program)).toBe('/auth/login');
    const text = await bodyText(program);
    expect(text).toContain('Σύνδεση');
    expect(text).toContain('Εισάγετε το email και τον κωδικό σας για να συνδεθείτε στην πλατφόρμα');
    expect(text).toContain('Έκδοση 0.8.0');
    // the page is also what the screen shows
    expect(await program.windowIds(MAIN_TITLE)).toHaveLength(1);
    signInShot = await screen(program, 'sign-in');
  });

  it('signs in by typing, fills the database settings by typing, checks, confirms and registers them', async () => {
    await program.click('[data-page="login"] input[name="email"]');
    await program.type('[data-page="login"] input[name="email"]', 'maria@papadopoulos.test');
    await program.click('[data-page="login"] input[name="password"]');
    await program.type('[data-page="login"] input[name="password"]', 'password123');
    await screen(program, 'sign-in-typed');
    await program.click('[data-page="login"] [data-submit]');

    await waitForElement(program, '[data-page="database-settings"]', 'the database settings page', 60_000);
    expect(await bodyText(program)).toContain('Ρυθμίσεις Βάσης Δεδομένων');
    const fields: [string, string][] = [
      ['host', '127.0.0.1'], ['port', ledger.env.PGPORT], ['username', 'tabulexa'], ['password', 'tabulexa'], ['database', 'ledger'],
    ];
    for (const [name, value] of fields) {
      await program.click(`[data-page="database-settings"] input[name="${name}"]`);
      await program.type(`[data-page="database-settings"] input[name="${name}"]`, value);
    }
    await program.click('#driver option[value="{ODBC Driver 18 for SQL Server}"]');
    await screen(program, 'database-settings-typed');
    await program.click('[data-check]');
    await waitForElement(program, '[data-register]', 'the verified settings', 60_000);
    await program.click('[data-register]');
    await waitForElement(program, '[data-confirm]', 'the confirmation', 20_000);
    await screen(program, 'database-settings-confirm');
    await program.click('[data-confirm-action]');

    // the loader's steps, then the dashboard
    await waitForElement(program, '[data-page="post-auth-initialize"]', 'the loader', 30_000);
    await screen(program, 'loader');
    await waitFor(async () => (await path(program)) === '/dashboard' || undefined, 'the dashboard', 90_000, 250);
    expect(service.state.offices.get(7)!.database_settings).toEqual({
      driver: '{ODBC Driver 18 for SQL Server}', host: '127.0.0.1', port: ledger.env.PGPORT, username: 'tabulexa', password: 'tabulexa', database: 'ledger',
    });
    await waitForText(program, 'Μαρία Παπαδοπούλου');
    await screen(program, 'dashboard');
  });

  it('finds a customer by its VAT number and opens its page from the row menu', async () => {
    await program.click('[data-slot="app-sidebar"] [data-route="search-customer"]');
    await waitForElement(program, '[data-search-view]', 'the search page');
    // the switch to searching by VAT number
    await waitFor(async () => {
      if ((await program.exec<string>('return document.querySelector("[data-search-input]").placeholder')) === 'Εισάγετε ΑΦΜ...') return true;
      await program.click('[data-mode-switch] [role="switch"]');
      await sleep(500);
      return undefined;
    }, 'the search by VAT number', 20_000, 100);
    await program.click('[data-search-input]');
    await program.type('[data-search-input]', '099999991');
    await screen(program, 'search-typed');
    await program.click('[data-search-button]');
    await waitForElement(program, '[data-result-row]', 'the results', 30_000).catch(async (error) => {
      throw new Error(`${(error as Error).message}; the page shows: ${(await bodyText(program)).slice(0, 600)}`);
    });
    expect(await program.exec<string[]>('return [...document.querySelectorAll("[data-result-row]")].map((r) => r.innerText)'))
      .toEqual([expect.stringContaining("Άλφα Ο'Νηλ Α.Ε.")]);
    await screen(program, 'search');

    // the same customer in a customer window of its own, from the row menu
    await program.click('[data-result-row] [data-row-menu]');
    await waitForElement(program, '[data-action="new-window"]', 'the row menu');
    await program.click('[data-action="new-window"]');
    await program.waitForWindow(`Άλφα Ο'Νηλ Α.Ε. - Tabulexa`, 30_000);
    await program.useWindow('window-1', 30_000);
    await waitForElement(program, '[data-slot="customer-header"]', 'the customer page in its window', 60_000);
    await waitFor(async () => (await program.exec<string>('return document.querySelector("[data-slot=customer-name]")?.textContent.trim()'))
      === "Άλφα Ο'Νηλ Α.Ε." || undefined, 'the customer in its window', 30_000, 150);
    expect(await path(program)).toBe('/customer/1');
    expect(await program.exec<string>('return document.querySelector("[data-slot=customer-vat]").textContent.trim()')).toBe('099999991');
    await screen(program, 'customer-window');
    // the window may be gone before the driver answers the click
    await program.click('[data-window-button="close"]').catch((error: Error) => {
      if (!/no such window/.test(error.message)) throw error;
    });
    await waitFor(async () => (await program.windowIds(`Άλφα Ο'Νηλ Α.Ε. - Tabulexa`)).length === 0 || undefined, 'the customer window closed', 20_000, 200);
    await program.useWindow('main');

    await program.click('[data-result-row] [data-row-menu]');
    await waitForElement(program, '[data-action="view"]', 'the row menu');
    await program.click('[data-action="view"]');
    await waitForElement(program, '[data-slot="customer-header"]', 'the customer page', 60_000);
    expect(await path(program)).toBe('/customer/1');
    expect(await program.exec<string>('return document.querySelector("[data-slot=customer-name]").textContent.trim()')).toBe("Άλφα Ο'Νηλ Α.Ε.");
    expect(await program.exec<string>('return document.querySelector("[data-slot=customer-vat]").textContent.trim()')).toBe('099999991');
    expect(await program.exec<string>('return document.querySelector("[data-slot=customer-books]").textContent.trim()')).toBe('Διπλογραφικά');
    await screen(program, 'customer');
  });

  it('goes through every tab of the customer page with the tab switcher', async () => {
    for (const [tab, route] of [['pnl', '/customer/1/pnl'], ['kpis', '/customer/1/kpis'], ['analyze', '/customer/1/analyze'],
      ['targets', '/customer/1/targets'], ['general', '/customer/1']] as const) {
      await program.click('[data-slot="tab-switcher"]');
      await waitForElement(program, `[data-slot="tab-panel"] [data-tab="${tab}"]`, 'the tab panel');
      await sleep(400);
      await program.click(`[data-slot="tab-panel"] [data-tab="${tab}"]`);
      await waitFor(async () => (await path(program)) === route || undefined, `the tab ${tab}`, 30_000, 150);
      await screen(program, `customer-${tab}-panel`);
      await pressKey(program, ESCAPE);
      await waitFor(async () => !(await exists(program, '[data-slot="tab-panel"]')) || undefined, 'the panel closed', 10_000, 150);
      await sleep(1500);
      await screen(program, `customer-${tab}`);
    }
  });

  it('picks a period of January with the period picker and the income card follows it', async () => {
    const income = () => program.exec<string>('return document.querySelector("[data-export-id=card-0] [data-value]")?.textContent.trim() ?? ""');
    const digits = async () => (await income()).replace(/\D/g, '');
    // the year to date: both of this year's sales
    await waitFor(async () => (await digits()) === '1734' || undefined, 'the income of the year to date', 60_000, 200)
      .catch(async (error) => { throw new Error(`${(error as Error).message}; the card shows "${await income()}"`); });
    await screen(program, 'period-year-to-date');
    await program.click('[data-slot="period-button"]');
    await waitForElement(program, `[data-grid="left"] [data-day="${thisYear}-01-02"]`, 'the calendar');
    await screen(program, 'period-calendar');
    await program.click(`[data-grid="left"] [data-day="${thisYear}-01-02"]`);
    await program.click(`[data-grid="left"] [data-day="${thisYear}-01-31"]`);
    await pressKey(program, ESCAPE);
    await waitFor(async () => !(await exists(program, '[data-slot="period-calendar"]')) || undefined, 'the calendar closed', 10_000, 150);
    // January's sale only
    await waitFor(async () => (await digits()) === '1234' || undefined, 'the income of January', 60_000, 200)
      .catch(async (error) => { throw new Error(`${(error as Error).message}; the card shows "${await income()}"`); });
    await screen(program, 'period-january');
  });

  it('puts a card and the chart on the export list from their menus and reads the PDF report back', async () => {
    // back to the year to date, where both series have figures
    await program.click('[data-slot="period-button"]');
    await waitForElement(program, '[data-slot="period-reset"]', 'the calendar');
    await program.click('[data-slot="period-reset"]');
    await pressKey(program, ESCAPE);
    await waitFor(async () => (await program.exec<string>('return document.querySelector("[data-export-id=card-0] [data-value]")?.textContent ?? ""'))
      .replace(/\D/g, '') === '1734' || undefined, 'the income of the year to date', 60_000, 200);
    const picked = () => program.exec<string[]>('return Array.from(document.querySelectorAll("[data-export-picked=true]"), (e) => e.getAttribute("data-export-id"))');
    for (const id of ['card-0', 'first-chart']) {
      await waitForElement(program, `[data-export-id="${id}"]`, id, 60_000);
      if (id === 'first-chart') {
        await waitForElement(program, '#first-chart .apexcharts-series path', 'the chart drawn', 60_000);
      }
      await rightClick(program, `[data-export-id="${id}"]`);
      await waitForElement(program, '[data-export-entry="pick"]', `the context menu of ${id}`);
      await screen(program, `export-menu-${id}`);
      await program.click('[data-export-entry="pick"]');
      await waitFor(async () => (await picked()).includes(id) || undefined, `${id} picked`, 30_000, 200);
    }
    // what the page shows of the chart: both series in their colours
    const onPage = await screen(program, 'export-picked');
    const seriesOnScreen = await Promise.all([INCOME, EXPENSES].map(async (colour) => Number((await run('convert', [onPage, '-fill', 'white', '-fuzz', '8%',
      '+opaque', colour, '-fill', 'black', '-opaque', colour, '-format', '%[fx:int(w*h*(1-mean))]', 'info:'])).stdout.trim())));
    expect(seriesOnScreen.every((n) => n > 100), `series pixels on screen ${seriesOnScreen}`).toBe(true);

    // Ctrl+E on the X keyboard
    await program.tool('xdotool', ['key', 'ctrl+e']);
    await waitFor(async () => (await path(program)) === '/customer/1/pdf-export' || undefined, 'the export page', 15_000, 150);
    await waitForElement(program, '[data-export-row]', 'the export rows');
    expect(await program.exec<string[]>('return Array.from(document.querySelectorAll("[data-export-row]"), (r) => r.getAttribute("data-export-row"))'))
      .toEqual(['card-0', 'first-chart']);
    await screen(program, 'export-page');
    const downloads = join(program.dirs.home, 'Downloads');
    const reports = () => (existsSync(downloads) ? readdirSync(downloads).filter((f) => f.endsWith('.pdf')) : []);
    await program.click('[data-testid="export-pdf"]');
    // the file is written under its own name as it arrives: complete once it ends with %%EOF
    const bytes = await waitFor(async () => {
      const read = reports()[0] ? readFileSync(join(downloads, reports()[0])) : undefined;
      return read && read.subarray(-8).toString('latin1').includes('%%EOF') ? read : undefined;
    }, 'the PDF report in Downloads', 60_000, 250);
    writeFileSync(join(artifactsDir, 'journey-report.pdf'), bytes);
    expect(bytes.subarray(0, 5).toString('latin1')).toBe('%PDF-');
    await screen(program, 'export-saved');

    // one picture per item, in the list's order: the card, then the chart on a page of its own
    const items = readPdf(new Uint8Array(bytes)).pictures.filter((p) => p.page > 1);
    expect(items.map((p) => [p.page, Math.round(p.width)])).toEqual([[2, 203], [3, 406]]);
    const chart = items[1].pixels;
    expect(chart, 'the chart picture decoded').not.toBeNull();
    const series = [pixelsOf(chart!, INCOME), pixelsOf(chart!, EXPENSES)];
    expect(series.every((n) => n > 100), `series pixels in the report's chart ${series}`).toBe(true);
  });

  it('opens the office pages from the sidebar and the settings pages from the user menu', async () => {
    const pages: [string, string, string][] = [
      ['[data-route="notifications"]', '/notifications', '[data-slot="notifications-view"]'],
      ['[data-route="actions"]', '/actions', '[data-slot="actions-view"]'],
      ['[data-route="calendar"]', '/calendar', '[data-slot="calendar-view"]'],
      ['a[href="/my-tabulexa-users"]', '/my-tabulexa-users', '[data-slot="portal-users-view"]'],
      ['a[href="/my-tabulexa-requests"]', '/my-tabulexa-requests', '[data-slot="portal-requests-view"]'],
      ['[data-route="dashboard"]', '/dashboard', '[data-slot="app-sidebar"]'],
    ];
    for (const [entry, route, view] of pages) {
      await program.click(`[data-slot="app-sidebar"] ${entry}`);
      await waitFor(async () => (await path(program)) === route || undefined, `the page ${route}`, 30_000, 150);
      await waitForElement(program, view, `the view of ${route}`);
      await screen(program, `office${route.replaceAll('/', '-')}`);
    }
    await program.click('[data-slot="user-menu"]');
    await waitForElement(program, '[data-menu-item="settings"]', 'the user menu');
    await program.click('[data-menu-item="settings"]');
    await waitForElement(program, '[data-slot="settings-menu"]', 'the settings page');
    for (const [name, title] of [['office', 'Γραφείο'], ['users', 'Χρήστες'], ['categories', 'Κατηγορίες'], ['interface', 'Περιβάλλον'],
      ['generic', 'Γενικές']]) {
      await program.click(`[data-slot="settings-menu"] [data-entry="${name}"]`);
      await waitFor(async () => (await program.exec<string>('return document.querySelector("[data-slot=settings-title]")?.textContent.trim()')) === title
        || undefined, `the settings page ${title}`, 30_000, 150);
      await screen(program, `settings-${name}`);
    }
  });

  it('signs out from the user menu and signs in again straight to the dashboard', async () => {
    await program.click('[data-slot="user-menu"]');
    await waitForElement(program, '[data-menu-item="sign-out"]', 'the user menu');
    await program.click('[data-menu-item="sign-out"]');
    await waitFor(async () => (await path(program)) === '/auth/login' || undefined, 'the sign-in page after sign-out', 60_000, 200);
    await waitForElement(program, '[data-page="login"]', 'the sign-in page');
    await screen(program, 'signed-out');
    await program.click('[data-page="login"] input[name="email"]');
    await program.type('[data-page="login"] input[name="email"]', 'maria@papadopoulos.test');
    await program.click('[data-page="login"] input[name="password"]');
    await program.type('[data-page="login"] input[name="password"]', 'password123');
    await program.click('[data-page="login"] [data-submit]');
    await waitFor(async () => (await path(program)) === '/dashboard' || undefined, 'the dashboard again', 90_000, 250).catch(async (error) => {
      await program.screenshot('journey-signed-in-again-failed');
      throw new Error(`${(error as Error).message}; at ${await path(program)} the page shows: ${(await bodyText(program)).slice(0, 600)}`);
    });
    await screen(program, 'signed-in-again');
  });
});

describe('the shipped build', () => {
  it.skipIf(!existsSync(shippedProgram) && !process.env.CI)('opens on the same sign-in page at its first start', async () => {
    const program = await Program.start({ program: shippedProgram, webdriver: false });
    try {
      await program.waitForWindow(MAIN_TITLE, 60_000);
      // The sign-in card (the left half of the screen) as the test build showed it.
      await waitFor(async () => {
        const file = await program.screenshot('journey-shipped-sign-in');
        if ((await colours(file)) <= 24 || !signInShot) return undefined;
        return (await difference(file, signInShot, '960x1080+0+0')) < 960 * 1080 * 0.01 || undefined;
      }, 'the sign-in page on the shipped build', 90_000, 1000);
    } finally {
      await program.stop();
    }
  });
});
