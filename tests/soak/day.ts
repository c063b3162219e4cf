// A day at the office in the real program, with real clicks and typing: sign in, customer pages
// opened from the sidebar's recent customers, the search and the dashboard (every tab of some),
// dashboard visits, customer windows opened and closed, a PDF report now and then, sign out.
// The program's and its WebKit processes' descriptors, threads and PSS (and the part of it that
// is their own memory) are read at the start, after every round and at the end; a sample of the
// cards shown is checked against the same statement run directly on the ledger. Exits non-zero
// when a bound is missed.
//   npx tsx tests/soak/day.ts [--short]      (TABULEXA_BUILD_DIR: the test build, default build/test)
import { existsSync, mkdirSync, readdirSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { createServer, type Server } from 'node:net';
import { join } from 'node:path';

(globalThis as Record<string, unknown>).__TABULEXA_SETTINGS__ ??= { SQL_DIALECT: 'postgres', DB_TRUST_SERVER_CERTIFICATE: false };

const { MAIN_TITLE, Program, sleep, waitFor } = await import('../e2e/harness');
const { startStandInForProgram } = await import('../e2e/frontend/app');
const { ledgerProgramEnv, startLedgerServer } = await import('../e2e/frontend/ledger');
const { joinReply } = await import('../ledger/ledger');
const { periodCardsQuery } = await import('../../frontend/data/statements/summary');
const { basicCards } = await import('../../frontend/customer/overview/overview');
const { holding, members } = await import('./proc');
type Program = Awaited<ReturnType<typeof Program.start>>;
type Holding = NonNullable<ReturnType<typeof holding>>;

const SHORT = process.argv.includes('--short');
/**
 * How the day is made up: the first reading after `firstRound` steps (customer pages), then one
 * every `round`. The short day's first round is two of its rounds long: after ten pages the
 * script heap and the allocators beneath it were still growing to their working size.
 */
const PLAN = SHORT
  ? { customers: 40, firstRound: 20, round: 10, dashboardEvery: 4, windowEvery: 10, pdfEvery: 10, tabsEvery: 8, checkEvery: 5 }
  : { customers: 300, firstRound: 50, round: 50, dashboardEvery: 6, windowEvery: 15, pdfEvery: 20, tabsEvery: 10, checkEvery: 10 };
/**
 * A process's memory as bounded (`keptKiB`) may end the day at most MEMORY_MARGIN above its value
 * after the first round, and be at most IN_DAY_MARGIN above it at any reading in between: the web
 * process's allocators still grow to their working size during the day, later in some runs than
 * in others (its kept memory after 20 and 40 pages of the short day: 97.0 / 106.8, 104.0 / 111.7,
 * 114.5 / 112.1 MiB; after 50 pages of the long day 111-132 MiB, then 122-143 MiB to its end).
 */
const MEMORY_MARGIN = 0.10;
const IN_DAY_MARGIN = 0.30;
/**
 * How long the end reading waits for descriptors and threads to come back: a media player's
 * threads and the descriptors they poll end a while after the player is let go.
 */
const SETTLE_MS = 30_000;

const TABS = [['pnl', '/pnl'], ['kpis', '/kpis'], ['analyze', '/analyze'], ['targets', '/targets'], ['general', '']] as const;
/** Single-entry books have no ratios and no account analysis. */
const DOUBLE_ENTRY_ONLY = new Set<string>(['kpis', 'analyze']);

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

/**
 * A process's figures; `uncollectedKiB`: its own memory before the page's heap was collected;
 * `keptKiB`: what is bounded, its own memory (its PSS less the pages of files, which it shares with
 * the rest of the machine) and, for the web process, less the free cell space its script heap
 * holds (the heap's own reserve: it moved by 10 MiB between readings with the same live cells).
 * `script`: the main window's script heap after that collection, as the engine counts it: its live
 * cells, the cell space it holds, and the memory its cells own beside them (array buffers, strings).
 */
interface Reading {
  label: string;
  at: Map<number, { kind: string; uncollectedKiB?: number; keptKiB: number } & Holding>;
  script?: { liveBytes: number; capacityBytes: number; extraBytes: number; objects: number };
}

function read(label: string, programPid: number, keepMappings = true): Reading {
  const at: Reading['at'] = new Map();
  for (const member of members(programPid)) {
    const figures = holding(member.pid);
    if (figures) at.set(member.pid, { kind: member.kind, keptKiB: figures.ownKiB, ...figures });
  }
  const keep = process.env.TABULEXA_SOAK_SMAPS;  // a folder: each process's mappings at each reading
  if (keep && keepMappings) {
    mkdirSync(keep, { recursive: true });
    for (const [pid, f] of at) {
      try { writeFileSync(`${keep}/${readingCount}-${f.kind}-${pid}`, readFileSync(`/proc/${pid}/smaps`)); } catch { /* gone */ }
    }
    readingCount += 1;
  }
  return { label, at };
}
let readingCount = 0;

/** How long the heap's freed blocks take to go back to the system after a collection. */
const RETURNED_MS = 2000;
/**
 * Held by the page while a reading waits for the web process's memory budget to look at it: with
 * it the process is past the budget's strict threshold (half of 400 MB) whatever it held, and lets
 * go of all it can, as it does by itself now and then over a day.
 */
const BALLAST_MIB = 128;
/** The budget looks at the process every 5 s; its release runs after that look. */
const RELEASED_MS = 8000;

/**
 * A reading of what the processes hold once the web process has let go of what it can: a full
 * collection of the main window's heap (a seam of the test build), then the release the memory
 * budget makes past its strict threshold (compiled code, caches), then another collection. Left
 * to the collector's own timing the figure moved by 100-250 MiB between readings of the same day
 * with nothing held, and with the budget's releases by another 15-20 %, by when the last one had
 * run. The figures before it all are kept beside.
 */
async function readCollected(p: Program, label: string, programPid: number, mainWeb?: number): Promise<Reading> {
  const before = read(label, programPid);
  const collect = async () => {
    const seam = await p.exec<boolean>('if (typeof window.__TABULEXA_COLLECT__ !== "function") return false; window.__TABULEXA_COLLECT__(); return true');
    if (!seam) throw new Error('the page has no collection seam: is this the test build with its web-process extension?');
  };
  await collect();
  await p.exec(`window.__soakBallast = new Uint8Array(${BALLAST_MIB} * 1024 * 1024).fill(1)`);
  await sleep(RELEASED_MS);
  await p.exec('window.__soakBallast = undefined');
  await collect();
  await sleep(RETURNED_MS);
  const after = read(label, programPid);
  for (const [pid, f] of after.at) f.uncollectedKiB = before.at.get(pid)?.ownKiB;
  const heap = JSON.parse(await p.exec<string>('return window.__TABULEXA_HEAP__()')) as
    { heapSize: number; heapCapacity: number; extraMemorySize: number; objectCount: number } | null;
  if (heap) after.script = { liveBytes: heap.heapSize, capacityBytes: heap.heapCapacity, extraBytes: heap.extraMemorySize, objects: heap.objectCount };
  // the main window's process: the only one at the start
  const web = [...after.at].filter(([pid, f]) => f.kind === 'web' && (mainWeb === undefined || pid === mainWeb)).map(([, f]) => f);
  if (heap && web.length === 1) web[0].keptKiB = web[0].ownKiB - Math.max(0, heap.heapCapacity - heap.heapSize) / 1024;
  return after;
}

function printReading(reading: Reading): void {
  const mib = (kib: number) => (kib / 1024).toFixed(1);
  const rows = [...reading.at].map(([pid, f]) =>
    `  ${f.kind.padEnd(8)} ${String(pid).padStart(8)} ${String(f.descriptors).padStart(6)} ${String(f.threads).padStart(8)} ${mib(f.pssKiB).padStart(10)} ${mib(f.ownKiB).padStart(10)} ${mib(f.keptKiB).padStart(9)} ${(f.uncollectedKiB === undefined ? '' : mib(f.uncollectedKiB)).padStart(12)}`);
  const script = reading.script
    ? `\n  main window's script heap: ${mib(reading.script.liveBytes / 1024)} MiB live in ${reading.script.objects} objects, `
      + `${mib(reading.script.capacityBytes / 1024)} MiB held, ${mib(reading.script.extraBytes / 1024)} MiB beside it`
    : '';
  console.log(`${reading.label}\n  ${'process'.padEnd(8)} ${'pid'.padStart(8)} ${'fds'.padStart(6)} ${'threads'.padStart(8)} ${'PSS MiB'.padStart(10)} ${'own MiB'.padStart(10)} ${'kept MiB'.padStart(9)} ${'uncollected'.padStart(12)}\n${rows.join('\n')}${script}`);
}

/**
 * The bounds, against the reading after the first round (the database connections and the
 * workers are at their working size by then): descriptors and threads at the end no more than at
 * the start or then, kept memory at the end at most MEMORY_MARGIN above and after every round
 * in between at most IN_DAY_MARGIN above; no process left over since the start.
 */
function judge(readings: Reading[]): string[] {
  const [start, firstRound] = readings;
  const end = readings[readings.length - 1];
  const missed: string[] = [];
  const count = (r: Reading, kind: string) => [...r.at.values()].filter((f) => f.kind === kind).length;
  for (const kind of ['web', 'network']) {
    if (count(end, kind) > count(start, kind)) missed.push(`${kind} processes: ${count(start, kind)} at the start, ${count(end, kind)} at the end`);
  }
  missed.push(...leftOver(start, firstRound, end));
  for (const [pid, warm] of firstRound?.at ?? []) {
    for (const later of readings.slice(2)) {
      const f = later.at.get(pid);
      const margin = later === end ? MEMORY_MARGIN : IN_DAY_MARGIN;
      if (f && f.keptKiB > warm.keptKiB * (1 + margin)) {
        missed.push(`${warm.kind} ${pid}: kept memory ${(f.keptKiB / 1024).toFixed(1)} MiB ${later.label}, more than ${Math.round(margin * 100)} % above ${(warm.keptKiB / 1024).toFixed(1)} MiB after the first round`);
      }
    }
  }
  return missed;
}

/**
 * The processes of the first round that hold more descriptors or threads at `now` than the most
 * they held at the start or after the first round (the network process's count moves by one
 * between readings as its idle connections come and go).
 */
function leftOver(start: Reading, firstRound: Reading | undefined, now: Reading): string[] {
  const over: string[] = [];
  for (const [pid, warm] of firstRound?.at ?? []) {
    const f = now.at.get(pid);
    if (!f) continue;
    for (const what of ['descriptors', 'threads'] as const) {
      const most = Math.max(warm[what], start.at.get(pid)?.[what] ?? 0);
      if (f[what] > most) over.push(`${warm.kind} ${pid}: ${most} ${what} at the start or after the first round, ${f[what]} at the end`);
    }
  }
  return over;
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

// Every click and key goes through the X server (xdotool), as a user's would: WebDriver's element
// commands would keep a handle on each element they touched, and with it every page left behind.
/** The title of the window the hands work in (the main window unless a customer window is in use). */
let windowTitle = MAIN_TITLE;
const origins = new Map<string, { id: string; x: number; y: number }>();

async function windowOrigin(p: Program): Promise<{ id: string; x: number; y: number }> {
  const known = origins.get(windowTitle);
  if (known) return known;
  const id = await p.waitForWindow(windowTitle, 30_000);
  const { x, y } = await p.windowProperties(id);
  origins.set(windowTitle, { id, x, y });
  return { id, x, y };
}

/** The screen point in the middle of the first match, scrolled into view and at rest. */
async function pointOf(p: Program, css: string): Promise<[number, number]> {
  await waitForElement(p, css, css, 20_000);
  await p.exec('document.querySelector(arguments[0]).scrollIntoView({ block: "center", behavior: "instant" })', [css]);
  let last = '';
  const rect = await waitFor(async () => {
    const now = await p.exec<string>('return JSON.stringify(document.querySelector(arguments[0]).getBoundingClientRect())', [css]);
    const still = now === last;
    last = now;
    return still && (JSON.parse(now) as { left: number; top: number; width: number; height: number });
  }, `${css} at rest`, 10_000, 120);
  const { x, y } = await windowOrigin(p);
  return [Math.round(x + rect.left + rect.width / 2), Math.round(y + rect.top + rect.height / 2)];
}

/** A click (button 1, or 3 for the context menu; twice for a double click) in the middle of an element. */
async function click(p: Program, css: string, options: { button?: 1 | 3; times?: 1 | 2 } = {}): Promise<void> {
  const [x, y] = await pointOf(p, css);
  await p.tool('xdotool', ['mousemove', String(x), String(y), 'sleep', '0.1',
    'click', '--repeat', String(options.times ?? 1), '--delay', '80', String(options.button ?? 1)]);
}

/** Keys on the keyboard of the focused window ("Escape", "Return", "ctrl+e"). */
async function pressKey(p: Program, ...keys: string[]): Promise<void> {
  await p.tool('xdotool', ['key', '--delay', '40', ...keys]);
}

/** Actions made again after they did not take (reported with the figures). */
let doubleClicksAgain = 0;
let typedAgain = 0;

/**
 * Clicks into a field, selects what it holds and types over it; typed again (as a user would)
 * when the field does not show the text, as when a key went to the page before the field had
 * the focus.
 */
async function typeInto(p: Program, css: string, text: string): Promise<void> {
  for (let attempt = 1; ; attempt++) {
    await click(p, css);
    await pressKey(p, 'ctrl+a');
    await p.tool('xdotool', ['type', '--delay', '25', text]);
    try {
      await waitFor(async () => (await p.exec<string>('return document.querySelector(arguments[0]).value', [css])) === text || undefined,
        `${text} typed`, 10_000, 100);
      return;
    } catch (error) {
      if (attempt === 3) throw error;
      typedAgain += 1;
    }
  }
}


/**
 * A double click on a list entry that opens `wanted`; clicked again (as a user would) when the
 * page stays where it was.
 */
async function openByDoubleClick(p: Program, css: string, wanted: string): Promise<void> {
  for (let attempt = 1; ; attempt++) {
    await click(p, css, { times: 2 });
    try {
      await waitForPath(p, wanted, 3000);
      return;
    } catch (error) {
      // The entry gone: the double click took, and the page is on its way.
      if (!(await exists(p, css))) {
        await waitForPath(p, wanted);
        return;
      }
      if (attempt === 3) throw error;
      doubleClicksAgain += 1;
    }
  }
}

interface Company { code: number; name: string; vat: string | null; singleEntry: boolean }

/** Waits until the current window shows this customer's page (its header names it). */
async function waitForCustomer(p: Program, company: Company, timeoutMs = 60_000): Promise<void> {
  await waitFor(async () => (await textOf(p, '[data-slot=customer-name]')) === company.name || undefined,
    `the page of ${company.name}`, timeoutMs, 100);
}

async function signIn(p: Program): Promise<void> {
  const fields = [['[data-page="login"] input[name="email"]', 'maria@papadopoulos.test'],
    ['[data-page="login"] input[name="password"]', 'password123']] as const;
  await waitForElement(p, fields[0][0], 'the sign-in page', 60_000);
  // Both fields checked again before the click: a field the form set up late may have lost its text.
  for (let attempt = 1; ; attempt++) {
    for (const [css, text] of fields) await typeInto(p, css, text);
    const held = await p.exec<string[]>('return arguments[0].map((css) => document.querySelector(css).value)', [fields.map(([css]) => css)]);
    if (held.every((value, i) => value === fields[i][1])) break;
    if (attempt === 3) throw new Error(`the sign-in form holds ${JSON.stringify(held)}`);
    typedAgain += 1;
  }
  await click(p, '[data-page="login"] [data-submit]');
  await waitForPath(p, '/dashboard', 90_000);
  await waitForElement(p, '[data-widget=customer-minutes] [data-customer-row]', 'the dashboard', 60_000);
}

async function signOut(p: Program): Promise<void> {
  await click(p, '[data-slot="user-menu"]');
  await waitForElement(p, '[data-menu-item="sign-out"]', 'the user menu');
  await click(p, '[data-menu-item="sign-out"]');
  await waitForPath(p, '/auth/login', 60_000);
  await waitForElement(p, '[data-page="login"]', 'the sign-in page');
}

/** The dashboard from the sidebar, its clip playing and its widgets drawn. */
async function visitDashboard(p: Program): Promise<void> {
  await click(p, '[data-slot="app-sidebar"] [data-route="dashboard"]');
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
  await click(p, '[data-slot="app-sidebar"] [data-route="search-customer"]');
  await waitForElement(p, '[data-search-view]', 'the search page');
  await waitFor(async () => {
    if ((await p.exec<string>('return document.querySelector("[data-search-input]").placeholder')) === 'Εισάγετε ΑΦΜ...') return true;
    await click(p, '[data-mode-switch] [role="switch"]');
    await sleep(300);
    return undefined;
  }, 'the search by VAT number', 20_000, 100);
  await typeInto(p, '[data-search-input]', company.vat!);
  await pressKey(p, 'Return');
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
  for (const [tab, suffix] of TABS.filter(([tab]) => !company.singleEntry || !DOUBLE_ENTRY_ONLY.has(tab))) {
    await click(p, '[data-slot="tab-switcher"]');
    await waitForElement(p, `[data-slot="tab-panel"] [data-tab="${tab}"]`, 'the tab panel');
    await sleep(300);
    await click(p, `[data-slot="tab-panel"] [data-tab="${tab}"]`);
    await waitForPath(p, `/customer/${company.code}${suffix}`);
    await pressKey(p, 'Escape');
    await waitFor(async () => !(await exists(p, '[data-slot="tab-panel"]')) || undefined, 'the panel closed', 10_000, 100);
    await sleep(800);
  }
  await waitForElement(p, '#card-0 [data-value]', 'the overview');
}

/** The customer in a window of its own from the sidebar's menu, then that window closed. */
async function customerWindow(p: Program, company: Company): Promise<void> {
  await click(p, `[data-slot="app-sidebar"] [data-recent="${company.code}"] [data-recent-more]`);
  await waitForElement(p, '[data-recent-action="new-window"]', 'the recent customer\'s menu');
  await click(p, '[data-recent-action="new-window"]');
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
  windowTitle = title;
  try {
    await click(p, '[data-window-button="close"]');
  } finally {
    windowTitle = MAIN_TITLE;
    origins.delete(title);
  }
  await waitFor(async () => (await p.windowIds(title)).length === 0 || undefined, 'the customer window closed', 20_000, 200);
  await p.useWindow('main');
}

/** The first card on the export list from its menu, the PDF report saved, the list emptied again. */
async function pdfReport(p: Program, company: Company): Promise<void> {
  await waitForElement(p, '#card-0 [data-value]', 'the overview');
  await click(p, '[data-export-id="card-0"]', { button: 3 });
  await waitForElement(p, '[data-export-entry="pick"]', 'the card\'s menu');
  await click(p, '[data-export-entry="pick"]');
  await waitForElement(p, '[data-export-id="card-0"][data-export-picked="true"]', 'the card picked');
  await pressKey(p, 'ctrl+e');
  await waitForPath(p, `/customer/${company.code}/pdf-export`, 15_000);
  await waitForElement(p, '[data-export-row]', 'the export list');
  const downloads = join(p.dirs.home, 'Downloads');
  const reports = () => (existsSync(downloads) ? readdirSync(downloads).filter((f) => f.endsWith('.pdf')) : []);
  for (const old of reports()) rmSync(join(downloads, old));
  await click(p, '[data-testid="export-pdf"]');
  await waitFor(() => {
    const name = reports()[0];
    return (name && readFileSync(join(downloads, name)).subarray(-8).toString('latin1').includes('%%EOF')) || undefined;
  }, 'the PDF report in Downloads', 60_000, 200);
  for (const done of reports()) rmSync(join(downloads, done));
  await click(p, '[data-export-row] button:not(.handle)');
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
  // psqlODBC reaches the private server through PGPORT (no relay on the fixed port)
  const ledger = await startLedgerServer(THIS_YEAR, { relay: false });
  let program: Program | undefined;
  let service: Awaited<ReturnType<typeof startStandInForProgram>> | undefined;
  try {
    // the stand-in's port is fixed by the test settings: wait while another run holds it
    for (const deadline = Date.now() + 600_000; ;) {
      try {
        service = await startStandInForProgram();
        break;
      } catch (error) {
        if ((error as NodeJS.ErrnoException).code !== 'EADDRINUSE' || Date.now() > deadline) throw error;
      }
    }
    service.state.collections.set('categories', structuredClone(CATEGORIES));
    const companies: Company[] = (await ledger.query<{ cmpcode: number; cmpname: string; vat: string | null; cmpcatg: number }>(
      'SELECT CMPCODE, CMPNAME, VAT, CMPCATG FROM dbo.CMP ORDER BY CMPCODE'))
      .map((r) => ({ code: Number(r.cmpcode), name: r.cmpname, vat: r.vat, singleEntry: Number(r.cmpcatg) === 2 }));
    program = await Program.start({ env: { ...ledgerProgramEnv(ledger), TABULEXA_PROBE_PORT: String((probe.address() as { port: number }).port) } });
    const p = program;
    await p.useWindow('main');
    const mainId = await p.waitForWindow(MAIN_TITLE, 60_000);
    const pid = (await p.windowProperties(mainId)).pid;
    if (!pid) throw new Error('the main window names no process');
    console.log(`A day at the office${SHORT ? ' (short)' : ''}: ${PLAN.customers} customer pages, a reading after ${PLAN.firstRound}, then every ${PLAN.round}`);

    await waitForElement(p, '[data-page="login"]', 'the sign-in page', 60_000);
    await sleep(3000);
    const readings: Reading[] = [await readCollected(p, 'start (sign-in page)', pid)];
    printReading(readings[0]);
    const mainWeb = [...readings[0].at].find(([, f]) => f.kind === 'web')?.[0];
    await signIn(p);

    const mismatches: string[] = [];
    let checked = 0;
    let current: Company | null = null;
    for (let step = 1; step <= PLAN.customers; step++) {
      const company = companies[step % companies.length];
      // the sidebar's recent customers as shown: the current one first once its load has ended
      // (and the same for a second: a customer window that has just closed may still change it)
      let seen = '';
      const recent = await waitFor(async () => {
        const codes = await p.exec<number[]>('return [...document.querySelectorAll(\'[data-slot="app-sidebar"] [data-recent]\')].map((e) => Number(e.getAttribute("data-recent")))');
        const same = JSON.stringify(codes) === seen;
        seen = JSON.stringify(codes);
        return same && (current === null || codes[0] === current.code) && codes;
      }, 'the recent customers', 20_000, 1000);
      const others = recent.filter((code) => code !== current?.code);
      const fromRecent = others[step % Math.max(others.length, 1)];
      const road = step % PLAN.dashboardEvery === 0 ? 'dashboard' : step % 2 === 1 && fromRecent !== undefined ? 'sidebar' : 'search';
      // the search goes by VAT number: a company without one is found on another's turn
      const target = road === 'sidebar' ? companies.find((c) => c.code === fromRecent)!
        : road === 'search' && !company.vat ? companies[(step + 1) % companies.length] : company;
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
      if (step >= PLAN.firstRound && (step - PLAN.firstRound) % PLAN.round === 0) {
        await sleep(3000);
        const reading = await readCollected(p, `after ${step} customer pages (${Math.round((Date.now() - started) / 1000)} s)`, pid, mainWeb);
        readings.push(reading);
        printReading(reading);
      }
    }
    await signOut(p);
    await sleep(3000);
    const label = 'end (sign-in page after signing out)';
    // Descriptors and threads are watched until they are back (or the time is up), then read once
    // more after the collection and the release.
    const settleBy = Date.now() + SETTLE_MS;
    const back = (r: Reading) => leftOver(readings[0], readings[1], r).length === 0;
    let end: Reading;
    for (;;) {
      while (Date.now() < settleBy && !back(read(label, pid, false))) await sleep(1000);
      end = await readCollected(p, label, pid, mainWeb);
      if (back(end) || Date.now() >= settleBy) break;
    }
    readings.push(end);
    printReading(end);

    const missed = judge(readings);
    if (doubleClicksAgain > 0) console.log(`(${doubleClicksAgain} double clicks that opened nothing were made again)`);
    if (typedAgain > 0) console.log(`(${typedAgain} texts that did not reach their field were typed again)`);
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
