// A day at the office in the real program, with real clicks and typing: sign in, customer pages
// opened from the sidebar's recent customers, the search and the dashboard (every tab of some),
// dashboard visits, customer windows opened and closed, a PDF report now and then, sign out.
// The program's and its WebKit processes' descriptors, threads and PSS are read at the start,
// after every round and at the end; a sample of the cards shown is checked against the same
// statement run directly on the ledger. Exits non-zero when a bound is missed.
//   npx tsx tests/soak/day.ts [--short]      (TABULEXA_BUILD_DIR: the test build, default build/test)
import { existsSync, readdirSync, readFileSync, rmSync } from 'node:fs';
import { createServer, type Server } from 'node:net';
import { join } from 'node:path';

(globalThis as Record<string, unknown>).__TABULEXA_SETTINGS__ ??= { SQL_DIALECT: 'postgres', DB_TRUST_SERVER_CERTIFICATE: false };

const { MAIN_TITLE, Program, sleep, waitFor } = await import('../e2e/harness');
const { WebDriver } = await import('../e2e/harness/webdriver');
const { startStandInForProgram } = await import('../e2e/frontend/app');
const { ledgerProgramEnv, startLedgerServer } = await import('../e2e/frontend/ledger');
const { joinReply } = await import('../ledger/ledger');
const { periodCardsQuery } = await import('../../frontend/data/statements/summary');
const { basicCards } = await import('../../frontend/customer/overview/overview');
const { holding, members } = await import('./proc');
type Program = Awaited<ReturnType<typeof Program.start>>;
type Holding = NonNullable<ReturnType<typeof holding>>;

const SHORT = process.argv.includes('--short');
/** How the day is made up; `round` steps (customer pages) between two readings. */
const PLAN = SHORT
  ? { customers: 40, round: 10, dashboardEvery: 4, windowEvery: 10, pdfEvery: 20, tabsEvery: 8, checkEvery: 5 }
  : { customers: 300, round: 50, dashboardEvery: 6, windowEvery: 15, pdfEvery: 20, tabsEvery: 10, checkEvery: 10 };
/** PSS may end at most this much above its value after the first round. */
const PSS_MARGIN = 0.10;

const TABS = [['pnl', '/pnl'], ['kpis', '/kpis'], ['analyze', '/analyze'], ['targets', '/targets'], ['general', '']] as const;
const ESCAPE = '\uE00C';
const ENTER = '\uE007';

// The office's categories on the dashboard, and this year's lines for every company but the one
// without lines, so that the period's cards (the year to date) hold figures.
const CATEGORIES = [
  { id: 1, office_id: 7, name: 'Μεγάλοι πελάτες', color: '#1d4ed8', description: null, show_in_dashboard: true, customers: [1, 6, 7] },
  { id: 2, office_id: 7, name: 'Απλογραφικά', color: '#16a34a', description: null, show_in_dashboard: true, customers: [2] },
];
const today = new Date();
const THIS_YEAR = `
  INSERT INTO dbo.ARTS (ARTID, CMPCODE, MDATE, CREATEDATE, custid)
    SELECT 800000 + c.k * 100 + m, c.k, make_date(${today.getFullYear()}, m, 1 + (c.k % 5)), make_date(${today.getFullYear()}, m, 1), NULL
    FROM (VALUES (1), (2), (5), (6), (7), (8), (9), (99990)) AS c(k), generate_series(1, ${today.getMonth() + 1}) m
    WHERE make_date(${today.getFullYear()}, m, 1 + (c.k % 5)) <= CURRENT_DATE;
  INSERT INTO dbo.TRNS (ARTID, CMPCODE, LCODE, CRDB, AMOUNT)
    SELECT a.ARTID, a.CMPCODE, l.LCODE, l.CRDB, ROUND(CAST((a.CMPCODE % 97) * 37 + EXTRACT(MONTH FROM a.MDATE) * l.f AS NUMERIC), 2)
    FROM dbo.ARTS a, (VALUES ('70-00-0000', 1, 13.5), ('38-00-0000', 0, 13.5), ('60-00-0000', 0, 4.25), ('38-00-0000', 1, 4.25),
                             ('54-02-70-0000', 1, 3.0)) AS l(LCODE, CRDB, f)
    WHERE a.ARTID >= 800000;`;

interface Reading { label: string; at: Map<number, { kind: string } & Holding> }

function read(label: string, programPid: number): Reading {
  const at = new Map<number, { kind: string } & Holding>();
  for (const member of members(programPid)) {
    const figures = holding(member.pid);
    if (figures) at.set(member.pid, { kind: member.kind, ...figures });
  }
  return { label, at };
}

function printReading(reading: Reading): void {
  const mib = (kib: number) => (kib / 1024).toFixed(1);
  const rows = [...reading.at].map(([pid, f]) =>
    `  ${f.kind.padEnd(8)} ${String(pid).padStart(8)} ${String(f.descriptors).padStart(6)} ${String(f.threads).padStart(8)} ${mib(f.pssKiB).padStart(10)}`);
  console.log(`${reading.label}\n  ${'process'.padEnd(8)} ${'pid'.padStart(8)} ${'fds'.padStart(6)} ${'threads'.padStart(8)} ${'PSS MiB'.padStart(10)}\n${rows.join('\n')}`);
}

/** The bounds: descriptors and threads back to the start, PSS near the first round's, no process left over. */
function judge(readings: Reading[]): string[] {
  const [start, firstRound] = readings;
  const end = readings[readings.length - 1];
  const missed: string[] = [];
  const count = (r: Reading, kind: string) => [...r.at.values()].filter((f) => f.kind === kind).length;
  for (const kind of ['web', 'network']) {
    if (count(end, kind) > count(start, kind)) missed.push(`${kind} processes: ${count(start, kind)} at the start, ${count(end, kind)} at the end`);
  }
  for (const [pid, f] of start.at) {
    const last = end.at.get(pid);
    if (!last) continue;
    const name = `${f.kind} ${pid}`;
    if (last.descriptors > f.descriptors) missed.push(`${name}: ${f.descriptors} descriptors at the start, ${last.descriptors} at the end`);
    if (last.threads > f.threads) missed.push(`${name}: ${f.threads} threads at the start, ${last.threads} at the end`);
  }
  // PSS after every later round and at the end, against the first round's
  for (const [pid, warm] of firstRound?.at ?? []) {
    for (const later of readings.slice(2)) {
      const f = later.at.get(pid);
      if (f && f.pssKiB > warm.pssKiB * (1 + PSS_MARGIN)) {
        missed.push(`${warm.kind} ${pid}: PSS ${(f.pssKiB / 1024).toFixed(1)} MiB ${later.label}, more than ${PSS_MARGIN * 100} % above ${(warm.pssKiB / 1024).toFixed(1)} MiB after the first round`);
      }
    }
  }
  return missed;
}

// --- the user's hands ---------------------------------------------------------------------------

const exists = (p: Program, css: string) => p.exec<boolean>('return !!document.querySelector(arguments[0])', [css]);
const path = (p: Program) => p.exec<string>('return location.pathname');
const textOf = (p: Program, css: string) => p.exec<string | null>(
  'const e = document.querySelector(arguments[0]); return e ? e.textContent.replace(/\\s+/g, " ").trim() : null', [css]);
const waitForElement = (p: Program, css: string, what: string, timeoutMs = 30_000) =>
  waitFor(async () => (await exists(p, css)) || undefined, what, timeoutMs, 100);
const waitForPath = (p: Program, wanted: string, timeoutMs = 30_000) =>
  waitFor(async () => (await path(p)) === wanted || undefined, `the page ${wanted}`, timeoutMs, 100);

async function pressKey(p: Program, key: string): Promise<void> {
  const driver = p.driver!;
  await WebDriver.request(driver.base, 'POST', `/session/${driver.sessionId}/actions`, {
    actions: [{ type: 'key', id: 'keyboard', actions: [{ type: 'keyDown', value: key }, { type: 'keyUp', value: key }] }],
  });
  await WebDriver.request(driver.base, 'DELETE', `/session/${driver.sessionId}/actions`);
}

/** Empties a field and types into it, key by key. */
async function typeInto(p: Program, css: string, text: string): Promise<void> {
  const driver = p.driver!;
  const id = await driver.element(css);
  await WebDriver.request(driver.base, 'POST', `/session/${driver.sessionId}/element/${id}/clear`, {});
  await p.type(css, text);
}

/** A right click with the X pointer in the middle of an element of the main window. */
async function rightClick(p: Program, css: string): Promise<void> {
  const [x, y] = await p.exec<[number, number]>(`
    const element = document.querySelector(arguments[0]);
    element.scrollIntoView({ block: 'center' });
    const r = element.getBoundingClientRect();
    return [Math.round(r.left + r.width / 2), Math.round(r.top + r.height / 2)];`, [css]);
  const id = (await p.windowIds(MAIN_TITLE))[0];
  const { x: left, y: top } = await p.windowProperties(id);
  await p.tool('xdotool', ['windowactivate', '--sync', id, 'mousemove', String(left + x), String(top + y), 'sleep', '0.2', 'click', '3']);
}

let doubleClicksAgain = 0;

/**
 * A double click on a list entry, scrolled into view first, that opens `wanted`; clicked again
 * (as a user would) when the page stays where it was.
 */
async function openByDoubleClick(p: Program, css: string, wanted: string): Promise<void> {
  for (let attempt = 1; ; attempt++) {
    await doubleClickInView(p, css);
    try {
      await waitForPath(p, wanted, 3000);
      return;
    } catch (error) {
      if (attempt === 3) throw error;
      doubleClicksAgain += 1;
    }
  }
}

/** A double click on an element, scrolled into view first as a user would. */
async function doubleClickInView(p: Program, css: string): Promise<void> {
  await p.exec('document.querySelector(arguments[0]).scrollIntoView({ block: "center", behavior: "instant" })', [css]);
  let last = '';
  await waitFor(async () => {
    const now = await p.exec<string>('return JSON.stringify(document.querySelector(arguments[0]).getBoundingClientRect())', [css]);
    const still = now === last;
    last = now;
    return still || undefined;
  }, `${css} at rest`, 10_000, 150);
  await p.doubleClick(css);
}

interface Company { code: number; name: string; singleEntry: boolean }

/** Waits until the current window shows this customer's page (its header names it). */
async function waitForCustomer(p: Program, company: Company, timeoutMs = 60_000): Promise<void> {
  await waitFor(async () => (await textOf(p, '[data-slot=customer-name]')) === company.name || undefined,
    `the page of ${company.name}`, timeoutMs, 100);
}

async function signIn(p: Program): Promise<void> {
  await waitForElement(p, '[data-page="login"] input[name="email"]', 'the sign-in page', 60_000);
  await p.click('[data-page="login"] input[name="email"]');
  await typeInto(p, '[data-page="login"] input[name="email"]', 'maria@papadopoulos.test');
  await p.click('[data-page="login"] input[name="password"]');
  await typeInto(p, '[data-page="login"] input[name="password"]', 'password123');
  await p.click('[data-page="login"] [data-submit]');
  await waitForPath(p, '/dashboard', 90_000);
  await waitForElement(p, '[data-widget=customer-minutes] [data-customer-row]', 'the dashboard', 60_000);
}

async function signOut(p: Program): Promise<void> {
  await p.click('[data-slot="user-menu"]');
  await waitForElement(p, '[data-menu-item="sign-out"]', 'the user menu');
  await p.click('[data-menu-item="sign-out"]');
  await waitForPath(p, '/auth/login', 60_000);
  await waitForElement(p, '[data-page="login"]', 'the sign-in page');
}

/** The dashboard from the sidebar, its clip playing and its widgets drawn. */
async function visitDashboard(p: Program): Promise<void> {
  await p.click('[data-slot="app-sidebar"] [data-route="dashboard"]');
  await waitForPath(p, '/dashboard');
  await waitForElement(p, '[data-widget=customer-minutes] [data-customer-row]', 'the dashboard\'s customers');
  await waitFor(async () => (await p.exec<boolean>('const v = document.querySelector("[data-clip]"); return !!v && v.readyState >= 2')) || undefined,
    'the clip playing', 20_000, 100);
  // the staged reveal done (the widgets' cells take their heights) and its fade over
  await waitFor(async () => (await p.exec<number>('return document.querySelectorAll("[data-widget]").length')) === 5 || undefined,
    'the dashboard\'s widgets', 30_000, 100);
  await sleep(600);
}

async function fromSidebar(p: Program, company: Company): Promise<void> {
  await openByDoubleClick(p, `[data-slot="app-sidebar"] [data-recent="${company.code}"]`, `/customer/${company.code}`);
}

async function fromSearch(p: Program, company: Company): Promise<void> {
  await p.click('[data-slot="app-sidebar"] [data-route="search-customer"]');
  await waitForElement(p, '[data-search-view]', 'the search page');
  await waitFor(async () => {
    if ((await p.exec<string>('return document.querySelector("[data-search-input]").placeholder')) === 'Εισάγετε επωνυμία...') return true;
    await p.click('[data-mode-switch] [role="switch"]');
    await sleep(300);
    return undefined;
  }, 'the search by name', 20_000, 100);
  await p.click('[data-search-input]');
  await typeInto(p, '[data-search-input]', company.name);
  await pressKey(p, ENTER);
  const row = await waitFor(() => p.exec<number>(`
    const rows = [...document.querySelectorAll('[data-result-row]')];
    return rows.findIndex((r) => r.querySelector('.text-xs')?.textContent.trim() === arguments[0]) + 1 || false;`, [String(company.code)]),
  `${company.name} among the results`, 30_000, 100);
  await openByDoubleClick(p, `[data-result-row]:nth-child(${row}) td`, `/customer/${company.code}`);
}

async function fromDashboard(p: Program, company: Company): Promise<void> {
  await visitDashboard(p);
  const row = await waitFor(() => p.exec<number>(`
    const rows = [...document.querySelectorAll('[data-widget=customer-minutes] [data-customer-row]')];
    return rows.findIndex((r) => r.cells[0]?.textContent.trim() === arguments[0]) + 1 || false;`, [company.name]),
  `${company.name} on the dashboard`, 30_000, 100);
  await openByDoubleClick(p, `[data-widget=customer-minutes] [data-customer-row]:nth-child(${row}) td`, `/customer/${company.code}`);
}

async function everyTab(p: Program, company: Company): Promise<void> {
  for (const [tab, suffix] of TABS) {
    await p.click('[data-slot="tab-switcher"]');
    await waitForElement(p, `[data-slot="tab-panel"] [data-tab="${tab}"]`, 'the tab panel');
    await sleep(300);
    await p.click(`[data-slot="tab-panel"] [data-tab="${tab}"]`);
    await waitForPath(p, `/customer/${company.code}${suffix}`);
    await pressKey(p, ESCAPE);
    await waitFor(async () => !(await exists(p, '[data-slot="tab-panel"]')) || undefined, 'the panel closed', 10_000, 100);
    await sleep(800);
  }
  await waitForElement(p, '#card-0 [data-value]', 'the overview');
}

/** The customer in a window of its own from the sidebar's menu, then that window closed. */
async function customerWindow(p: Program, company: Company): Promise<void> {
  await p.click(`[data-slot="app-sidebar"] [data-recent="${company.code}"] [data-recent-more]`);
  await waitForElement(p, '[data-recent-action="new-window"]', 'the recent customer\'s menu');
  await p.click('[data-recent-action="new-window"]');
  const title = `${company.name} - Tabulexa`;
  await p.waitForWindow(title, 30_000);
  const driver = p.driver!;
  await waitFor(async () => {
    for (const handle of await driver.windowHandles()) {
      await driver.switchToWindow(handle);
      const label = await driver.execute<string | null>('return window.__TABULEXA__ ? window.__TABULEXA__.metadata.currentWindow.label : null');
      if (label && label !== 'main') return true;
    }
    return undefined;
  }, 'the customer window', 30_000, 200);
  await waitForCustomer(p, company);
  await waitForElement(p, '#card-0 [data-value]', 'the cards in the customer window', 60_000);
  await p.click('[data-window-button="close"]').catch((error: Error) => {
    if (!/no such window/.test(error.message)) throw error;
  });
  await waitFor(async () => (await p.windowIds(title)).length === 0 || undefined, 'the customer window closed', 20_000, 200);
  await p.useWindow('main');
}

/** The first card on the export list from its menu, the PDF report saved, the list emptied again. */
async function pdfReport(p: Program, company: Company): Promise<void> {
  await waitForElement(p, '#card-0 [data-value]', 'the overview');
  await rightClick(p, '[data-export-id="card-0"]');
  await waitForElement(p, '[data-export-entry="pick"]', 'the card\'s menu');
  await p.click('[data-export-entry="pick"]');
  await waitForElement(p, '[data-export-id="card-0"][data-export-picked="true"]', 'the card picked');
  const id = (await p.windowIds(MAIN_TITLE))[0];
  await p.tool('xdotool', ['windowactivate', '--sync', id, 'key', 'ctrl+e']);
  await waitForPath(p, `/customer/${company.code}/pdf-export`, 15_000);
  await waitForElement(p, '[data-export-row]', 'the export list');
  const downloads = join(p.dirs.home, 'Downloads');
  const reports = () => (existsSync(downloads) ? readdirSync(downloads).filter((f) => f.endsWith('.pdf')) : []);
  for (const old of reports()) rmSync(join(downloads, old));
  await p.click('[data-testid="export-pdf"]');
  await waitFor(() => {
    const name = reports()[0];
    return (name && readFileSync(join(downloads, name)).subarray(-8).toString('latin1').includes('%%EOF')) || undefined;
  }, 'the PDF report in Downloads', 60_000, 200);
  for (const done of reports()) rmSync(join(downloads, done));
  await p.click('[data-export-row] button[aria-label="remove"]');
  await waitFor(async () => !(await exists(p, '[data-export-row]')) || undefined, 'the export list emptied', 10_000, 100);
}

// --- the figures ----------------------------------------------------------------------------------

type LedgerServer = Awaited<ReturnType<typeof startLedgerServer>>;

/** The statement's reply as the native query command gives it, parsed. */
async function direct(ledger: LedgerServer, sql: string): Promise<unknown> {
  const rows = await ledger.query(sql);
  const firsts = rows.map((row) => Object.values(row)[0]);
  if (firsts.every((v) => typeof v === 'string' || v === null)) return JSON.parse(joinReply(rows));
  return firsts[0];
}

/** The overview's four cards against the period's statement run directly; a difference is returned. */
async function checkCards(p: Program, ledger: LedgerServer, company: Company): Promise<string | null> {
  const period = await p.settle<{ start: never; end: never }>(`
    const app = document.getElementById('app').__vue_app__;
    return JSON.parse(JSON.stringify(app.config.globalProperties.$pinia.state.value.customerStore.period));`);
  if (!period.ok || !period.value) return `the period could not be read: ${JSON.stringify(period.error)}`;
  const rows = await direct(ledger, periodCardsQuery(company.code, period.value.start, period.value.end));
  const expected = basicCards({ cards: rows as never[], fpa: [], ebidta: [[], []], incomeExpenses: [], topOfeiles: [], topUpoxreoseis: [] },
    company.singleEntry).map((card) => [card.id, card.value.replace(/\s+/g, ' ')]);
  const shown = () => p.exec<string[][]>(`return arguments[0].map((id) => [id,
    (document.getElementById(id)?.querySelector('[data-value]')?.textContent ?? '').replace(/\\s+/g, ' ').trim()]);`, [expected.map(([id]) => id)]);
  try {
    await waitFor(async () => JSON.stringify(await shown()) === JSON.stringify(expected) || undefined, 'the cards', 15_000, 200);
    return null;
  } catch {
    return `${company.name}: the page shows ${JSON.stringify(await shown())}, the ledger gives ${JSON.stringify(expected)}`;
  }
}

// --- the day ----------------------------------------------------------------------------------

async function main(): Promise<number> {
  const started = Date.now();
  const probe: Server = createServer((socket) => socket.destroy());
  await new Promise<void>((resolve) => probe.listen(0, '127.0.0.1', () => resolve()));
  const ledger = await startLedgerServer(THIS_YEAR);
  let program: Program | undefined;
  let service: Awaited<ReturnType<typeof startStandInForProgram>> | undefined;
  try {
    service = await startStandInForProgram();
    service.state.collections.set('categories', structuredClone(CATEGORIES));
    const companies: Company[] = (await ledger.query<{ cmpcode: number; cmpname: string; cmpcatg: number }>(
      'SELECT CMPCODE, CMPNAME, CMPCATG FROM dbo.CMP ORDER BY CMPCODE'))
      .map((r) => ({ code: Number(r.cmpcode), name: r.cmpname, singleEntry: Number(r.cmpcatg) === 2 }));
    program = await Program.start({ env: { ...ledgerProgramEnv(), TABULEXA_PROBE_PORT: String((probe.address() as { port: number }).port) } });
    const p = program;
    await p.useWindow('main');
    const mainId = await p.waitForWindow(MAIN_TITLE, 60_000);
    const pid = (await p.windowProperties(mainId)).pid;
    if (!pid) throw new Error('the main window names no process');
    console.log(`A day at the office${SHORT ? ' (short)' : ''}: ${PLAN.customers} customer pages, a reading every ${PLAN.round}`);

    await waitForElement(p, '[data-page="login"]', 'the sign-in page', 60_000);
    await sleep(3000);
    const readings: Reading[] = [read('start (sign-in page)', pid)];
    printReading(readings[0]);
    await signIn(p);

    const mismatches: string[] = [];
    let checked = 0;
    let current: Company | null = null;
    for (let step = 1; step <= PLAN.customers; step++) {
      const company = companies[step % companies.length];
      // the sidebar's recent customers as shown: the current one first once its load has ended
      const recent = await waitFor(async () => {
        const codes = await p.exec<number[]>('return [...document.querySelectorAll(\'[data-slot="app-sidebar"] [data-recent]\')].map((e) => Number(e.getAttribute("data-recent")))');
        return (current === null || codes[0] === current.code) && codes;
      }, 'the recent customers', 10_000, 100);
      await sleep(400);
      const others = recent.filter((code) => code !== current?.code);
      const fromRecent = others[step % Math.max(others.length, 1)];
      const road = step % PLAN.dashboardEvery === 0 ? 'dashboard' : step % 2 === 1 && fromRecent !== undefined ? 'sidebar' : 'search';
      const t0 = Date.now();
      const target = road === 'sidebar' ? companies.find((c) => c.code === fromRecent)! : company;
      if (road === 'sidebar') await fromSidebar(p, target);
      else if (road === 'search') await fromSearch(p, target);
      else await fromDashboard(p, target);
      await waitForPath(p, `/customer/${target.code}`, 30_000);
      await waitForCustomer(p, target);
      await waitForElement(p, '#card-0 [data-value]', 'the overview');
      current = target;

      if (step % PLAN.checkEvery === 0) {
        checked += 1;
        const wrong = await checkCards(p, ledger, target);
        if (wrong) mismatches.push(wrong);
      }
      if (step % PLAN.tabsEvery === 0) await everyTab(p, target);
      if (step % PLAN.pdfEvery === 0) await pdfReport(p, target);
      if (step % PLAN.windowEvery === 0) await customerWindow(p, target);
      if (process.env.SOAK_TRACE) console.error(`step ${step} ${road} ${target.code} ${Date.now() - t0} ms`);
      if (step % PLAN.round === 0) {
        await visitDashboard(p);
        await sleep(3000);
        const reading = read(`after ${step} customer pages (${Math.round((Date.now() - started) / 1000)} s)`, pid);
        readings.push(reading);
        printReading(reading);
      }
    }
    await signOut(p);
    await sleep(3000);
    const end = read('end (sign-in page after signing out)', pid);
    readings.push(end);
    printReading(end);

    const missed = judge(readings);
    if (doubleClicksAgain > 0) console.log(`(${doubleClicksAgain} double clicks that opened nothing were made again)`);
    console.log(`\nfigures: ${checked - mismatches.length} of ${checked} samples of the cards as the ledger gives them`);
    for (const m of mismatches) console.log(`  WRONG ${m}`);
    for (const m of missed) console.log(`  MISSED ${m}`);
    console.log(missed.length === 0 && mismatches.length === 0 ? 'every bound held' : 'a bound was missed');
    return missed.length === 0 && mismatches.length === 0 ? 0 : 1;
  } catch (error) {
    await program?.screenshot('soak-failed').catch(() => undefined);
    throw error;
  } finally {
    await program?.stop();
    await service?.close();
    await ledger.close();
    await new Promise<void>((resolve) => probe.close(() => resolve()));
  }
}

try {
  process.exit(await main());
} catch (error) {
  console.error(error);
  process.exit(2);
}
