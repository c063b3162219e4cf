// A customer as the user opens it (reported, never asserted), in the real program under Xvfb on the
// fixture ledger with one company of LINES journal lines (psqlODBC, PostgreSQL started here, the
// stand-in service). Each pair runs, in an order turned round every other pair:
// - main: a real double click on the company in the sidebar's recent customers, from the support
//   page, to the frame in which its cards and both charts are drawn (timed in the page from the
//   double click's event);
// - window: its "Άνοιγμα σε νέο παράθυρο" in the recent customer's menu, from the menu item's press
//   in the main window to the frame of the new window in which the same is drawn;
// - floor: the statements of that customer's load, the same texts the page builds, sent together through
//   the same driver and server, each in a process of its own on a connection of its own
//   (native_reply); the time until the last of them has its reply.
// Every road's figures are checked against the statements' replies. scripts/bench.sh keeps the
// server (PG_CPUS) and the program (taskset) to halves of the CPUs, as an office's server is a
// machine of its own; on 8 CPUs:
//   PG_CPUS=0-3 TABULEXA_BUILD_DIR=build/test BENCH_PAIRS=7 BENCH_LINES=1000000 \
//     taskset -c 4-7 npx vitest run --config bench/ledger/vitest.config.ts
import { join } from 'node:path';
import pg from 'pg';
import { afterAll, beforeAll, it } from 'vitest';
import { bounded as boundedBy } from '../bounded';
import { buildDir, sleep, waitFor } from '../../tests/e2e/harness';
import { Child } from '../../tests/e2e/harness/process';
import { inApp, pageQueries } from '../../tests/e2e/frontend/app';
import { LEDGER_CONNECTION_STRING, openCustomerPage, startLedgerScene, type LedgerScene } from '../../tests/e2e/frontend/ledger';
import { joinReply } from '../../tests/ledger/ledger';
import { COMPANY, COMPANY_NAME, companyLines } from './company';

(globalThis as Record<string, unknown>).__TABULEXA_SETTINGS__ ??= { SQL_DIALECT: 'postgres', DB_TRUST_SERVER_CERTIFICATE: false };
const { postgres } = await import('../../frontend/data/sql/dialect');
const summary = await import('../../frontend/data/statements/summary');
const { targetMetricsQuery } = await import('../../frontend/data/statements/targetMetrics');

const PAIRS = Number(process.env.BENCH_PAIRS ?? 7);
const LINES = Number(process.env.BENCH_LINES ?? 1_000_000);
const STEP_MS = Number(process.env.BENCH_STEP_MS ?? 120_000);

const median = (v: number[]) => { const s = [...v].sort((a, b) => a - b); return s.length % 2 ? s[s.length >> 1] : (s[s.length / 2 - 1] + s[s.length / 2]) / 2; };
const min = (v: number[]) => Math.min(...v);

function bounded<T>(what: string, work: Promise<T>, ms = STEP_MS): Promise<T> {
  return boundedBy(what, work, ms);
}

/** native_reply: one statement a line, answered "<ms> <bytes>"; `reply` gives the reply text too. */
class Statements {
  private readonly child: Child;
  private seen = 0;
  constructor(env: NodeJS.ProcessEnv) {
    this.child = new Child(join(buildDir, 'bench', 'native_reply'), [LEDGER_CONNECTION_STRING], { env, stdio: ['pipe', 'pipe', 'pipe'] });
  }
  private lines() { return this.child.stdout.split('\n').filter((l) => l.trim() !== ''); }
  run(sql: string): Promise<number> {
    this.child.process.stdin!.write(`${sql.replace(/\n/g, ' ')}\n`);
    return bounded('a statement of the floor', (async () => {
      while (this.lines().length <= this.seen) {
        if (!this.child.running) throw new Error(`native_reply ended: ${this.child.stderr.slice(-2000)}`);
        await new Promise((r) => setTimeout(r, 2));
      }
      const [ms, rest] = this.lines()[this.seen++].split(' ');
      if (ms === 'error') throw new Error(`native_reply: ${rest}`);
      return Number(ms);
    })());
  }
  stop() { this.child.process.stdin?.end(); return this.child.stop(); }
}

interface Drawn { at: number; late: boolean; frame: number; data: number; page: number }
/** Where a road's time went, per pair: [road, phase, ms]. */
const phases: [string, string, number][] = [];

let scene: LedgerScene;
let floor: Statements[] = [];
/** The statements of one load, and the figures their replies give. */
let statements: string[] = [];
let expected = '';
const program = () => scene.program;
const { has } = pageQueries(program);

// In a page: the figures its store holds for the shown customer, as one text to compare.
const FIGURES = `
  const s = store('customerStore');
  const d = s.customerData;
  return JSON.stringify({ code: s.customer && s.customer.CMPCODE, cards: d && d.cards, ebidta: d && d.ebidta,
    incomeExpenses: d && d.incomeExpenses, topOfeiles: d && d.topOfeiles, topUpoxreoseis: d && d.topUpoxreoseis,
    metrics: s.targetMetrics });`;

// In a page: a watcher that resolves with the time (ms since the epoch's high-resolution origin)
// of the first frame in which the customer's name, every card's value and both charts' series
// are drawn, of the first with the page's spinner (the frame mounted, its load begun) and of the
// first with the figures in the customer store. Its
// \`late\` is true when all was drawn already as it started.
const DRAWN = `
  const name = arguments[0];
  const drawn = () => {
    const header = document.querySelector('[data-slot=customer-name]');
    if (!header || header.textContent.trim() !== name) return false;
    const cards = [...document.querySelectorAll('[data-view=general] [data-value]')];
    if (cards.length < 4 || cards.some((c) => c.textContent.trim() === '')) return false;
    return ['first-chart', 'ebidta-chart'].every((id) => document.querySelector('#' + id + ' .apexcharts-series path'));
  };
  const late = drawn();
  const now = () => performance.timeOrigin + performance.now();
  const figures = () => {
    const app = document.getElementById('app') && document.getElementById('app').__vue_app__;
    const store = app && app.config.globalProperties.$pinia._s.get('customerStore');
    return !!(store && store.customerData);
  };
  let frame, data;
  window.__benchDrawn = new Promise((resolve) => {
    const check = () => {
      if (frame === undefined && document.querySelector('[data-slot=customer-loading]')) frame = now();
      if (data === undefined && figures()) data = now();
      if (drawn()) resolve({ at: now(), late, frame: frame ?? now(), data: data ?? now(), page: performance.timeOrigin });
      else requestAnimationFrame(check);
    };
    requestAnimationFrame(check);
  });`;

/** The figures the statements' own replies give (run directly on the server), as FIGURES gives them. */
async function statementFigures(year: number): Promise<string> {
  const JSON_TYPES = new Set([114, 3802]);
  const client = new pg.Client({
    host: '127.0.0.1', port: Number(scene.ledger.env.PGPORT), user: 'tabulexa', password: 'tabulexa', database: 'ledger',
    types: { getTypeParser: ((oid: number, format?: string) => (JSON_TYPES.has(oid) ? (v: string) => v : pg.types.getTypeParser(oid, format as 'text'))) as typeof pg.types.getTypeParser },
  });
  await client.connect();
  try {
    const [row, cards, series, counterparties, metrics] = await Promise.all(
      statements.map(async (sql) => JSON.parse(joinReply((await client.query<Record<string, unknown>>(sql)).rows)) as never));
    const [ebidtaNow, ebidtaBefore, incomeExpenses] = summary.splitSeries(series, year);
    const [topOfeiles, topUpoxreoseis] = summary.splitCounterparties(counterparties);
    return JSON.stringify({
      code: (row as { CMPCODE: number }).CMPCODE, cards, ebidta: [ebidtaNow, ebidtaBefore], incomeExpenses, topOfeiles, topUpoxreoseis,
      metrics: (metrics as unknown[])[0],
    });
  } finally {
    await client.end();
  }
}

beforeAll(async () => {
  const year = new Date().getFullYear();
  scene = await startLedgerScene({ extraSql: `${companyLines(LINES, `TIMESTAMP '${year - 2}-01-01'`)}; ANALYZE;` });
  await program().useWindow('main');
  await openCustomerPage(program(), COMPANY);
  await waitFor(async () => (await inApp<boolean>(program(), 'return !!store("customerStore").customerData;')) || undefined, 'the first load', STEP_MS, 100);
  // The statements of a double-entry customer's load, as the page builds them for today.
  const now = new Date();
  const period = { start: { year, month: 1, day: 1 }, end: { year, month: now.getMonth() + 1, day: now.getDate() } };
  statements = [
    summary.customerRowQuery('CMPCODE', COMPANY, postgres),
    summary.periodCardsQuery(COMPANY, period.start, period.end, postgres),
    summary.monthlySeriesQuery(COMPANY, year, postgres),
    summary.topCounterpartiesQuery(COMPANY, postgres),
    targetMetricsQuery([COMPANY], postgres),
  ];
  expected = await statementFigures(year);
  await checkFigures('the first load');
  const env = { ...process.env, ...scene.program.env };
  floor = statements.map(() => new Statements(env));
  for (const [i, sql] of statements.entries()) await floor[i].run(sql);  // each opens its connection
  await waitFor(() => has(`[data-recent="${COMPANY}"]`).then((v) => v || undefined), 'the company among the recent customers', 10_000, 100);
}, 1_800_000);

afterAll(async () => {
  for (const s of floor) await s.stop();
  await scene?.stop();
});

/** The statements together, each on its own process and connection: the last one's time. */
async function floorRoad(): Promise<number> {
  const times = await Promise.all(statements.map((sql, i) => floor[i].run(sql)));
  return Math.max(...times);
}

async function leaveCustomer(): Promise<void> {
  await program().useWindow('main');
  await inApp(program(), 'await router.push("/support");');
  await waitFor(() => has('[data-slot=customer-page]').then((v) => !v || undefined), 'the customer page left', 10_000, 50);
  await sleep(300);
}

/** The page's figures against the statements' replies; the target metrics, which the overview does not draw, may follow it. */
async function checkFigures(where: string): Promise<void> {
  let shown = '';
  await waitFor(async () => (shown = await inApp<string>(program(), FIGURES)) === expected || undefined, 'the figures', STEP_MS, 50)
    .catch(() => { throw new Error(`${where}: the page's figures differ from the statements'\n${shown}\n${expected}`); });
}

async function mainRoad(): Promise<number> {
  await leaveCustomer();
  await program().exec(`
    window.__benchClick = undefined;
    document.addEventListener('dblclick', (e) => { window.__benchClick = performance.timeOrigin + e.timeStamp; }, { capture: true, once: true });
    ${DRAWN}`, [COMPANY_NAME]);
  await program().doubleClick(`[data-recent="${COMPANY}"] span.truncate`);
  const drawn = await bounded('the customer drawn in the main window', program().settle<Drawn & { click: number }>(
    'const r = await window.__benchDrawn; return { ...r, click: window.__benchClick };'));
  if (!drawn.ok) throw new Error(`main window: ${JSON.stringify(drawn.error)}`);
  const { at, late, click, frame, data } = drawn.value!;
  if (late || click === undefined) throw new Error('main window: the road could not be timed');
  await checkFigures('main window');
  phases.push(['main', 'double click -> the page\'s spinner', frame - click], ['main', 'the spinner -> the figures in the store', data - frame],
    ['main', 'the figures in the store -> drawn', at - data]);
  return at - click;
}

const windowOfCompany = () => inApp<string | null>(program(), `
  const w = store('windowStore');
  return Object.keys(w.windows).find((l) => w.windows[l].url.endsWith('/customer/' + arguments[0])) ?? null;`, [COMPANY]);

async function windowRoad(): Promise<number> {
  await leaveCustomer();
  await program().click(`[data-recent="${COMPANY}"] [data-recent-more]`);
  await waitFor(() => has('[data-recent-action=new-window]').then((v) => v || undefined), 'the recent customer\'s menu', 10_000, 50);
  await program().exec(`
    window.__benchPress = undefined;
    document.addEventListener('pointerdown', (e) => {
      if (e.target.closest && e.target.closest('[data-recent-action=new-window]')) window.__benchPress = performance.timeOrigin + e.timeStamp;
    }, { capture: true });`);
  await program().click('[data-recent-action=new-window]');
  const press = await program().exec<number | undefined>('return window.__benchPress;');
  if (press === undefined) throw new Error('new window: the press was not seen');
  const label = await waitFor(async () => (await windowOfCompany()) ?? undefined, 'the new window\'s slot', 10_000, 20);
  await program().useWindow(label, 30_000);
  await waitFor(async () => (await program().exec<boolean>('return !!(document.getElementById("app") && document.getElementById("app").__vue_app__)')) || undefined,
    'the new window\'s application', 30_000, 5);
  await program().exec(DRAWN, [COMPANY_NAME]);
  const drawn = await bounded('the customer drawn in the new window', program().settle<Drawn>('return await window.__benchDrawn;'));
  if (!drawn.ok) throw new Error(`new window: ${JSON.stringify(drawn.error)}`);
  const { at, late, frame, data, page } = drawn.value!;
  if (late) throw new Error('new window: drawn before the watcher started; the road could not be timed');
  await checkFigures('new window');
  phases.push(['window', 'press -> the page\'s start', page - press], ['window', 'the page\'s start -> its spinner', frame - page],
    ['window', 'the spinner -> the figures in the store', data - frame], ['window', 'the figures in the store -> drawn', at - data]);
  await program().click('[data-window-button=close]').catch(() => undefined);
  await program().useWindow('main');
  await waitFor(async () => (await windowOfCompany()) === null || undefined, 'the new window gone', 30_000, 100);
  return at - press;
}

it(`a customer of ${LINES.toLocaleString('en')} lines opened from the recent customers, ${PAIRS} pairs`, async () => {
  const roads: Record<string, () => Promise<number>> = { main: mainRoad, window: windowRoad, floor: floorRoad };
  const times: Record<string, number[]> = { main: [], window: [], floor: [] };
  for (const name of Object.keys(roads)) await roads[name]();  // one warm-up of each
  phases.length = 0;
  for (let p = 0; p < PAIRS; p++) {
    const order = p % 2 ? ['floor', 'window', 'main'] : ['main', 'window', 'floor'];
    for (const name of order) times[name].push(await roads[name]());
  }
  const ratio = (a: string) => times[a].map((t, i) => t / times.floor[i]);
  const rows: [string, number[], string][] = [
    ['main window: double click -> cards and charts drawn', times.main, 'ms'],
    ['new window: menu item -> cards and charts drawn', times.window, 'ms'],
    [`the ${statements.length} statements alone, together (native_reply)`, times.floor, 'ms'],
    ['main window / statements (pairs, goal <= 1.3)', ratio('main'), 'x'],
    ['new window / statements (pairs, goal <= 1.3)', ratio('window'), 'x'],
  ];
  const byPhase = new Map<string, number[]>();
  for (const [road, phase, ms] of phases) {
    const name = `${road === 'main' ? 'main window' : 'new window'}: ${phase}`;
    byPhase.set(name, [...(byPhase.get(name) ?? []), ms]);
  }
  for (const [name, v] of byPhase) rows.push([name, v, 'ms']);
  const lines = [`${`customer ${COMPANY}, ${LINES.toLocaleString('en')} lines, ${PAIRS} pairs`.padEnd(58)}      min   median`];
  for (const [name, v, unit] of rows) {
    const digits = unit === 'ms' ? 0 : 2;
    lines.push(`  ${name.padEnd(56)} ${min(v).toFixed(digits).padStart(8)} ${median(v).toFixed(digits).padStart(8)} ${unit}`);
  }
  console.log(lines.join('\n'));
}, 3_600_000);
