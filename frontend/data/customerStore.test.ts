// @vitest-environment node
// The customer store against the fixture ledger: its statements run for real on PostgreSQL.
import { beforeEach, describe, expect, it, vi } from 'vitest';
import { createPinia, setActivePinia } from 'pinia';
import type { Ledger } from '../../tests/ledger/ledger';
import { ledgerPerFile } from '../../tests/ledger/perFile';

const env = vi.hoisted(() => ({
  ledger: undefined as unknown as { run(sql: string): Promise<unknown> },
  label: 'main',
  file: new Map<string, unknown>(),
  saves: 0,
  queries: [] as string[],
  failQueries: false,
  hold: undefined as ((query: string) => Promise<void> | undefined) | undefined,
}));

vi.mock('./sql/dialect', async (importOriginal) => {
  const original = await importOriginal<typeof import('./sql/dialect')>();
  const pinned = original.postgresDialect({ now: "TIMESTAMP '2025-06-15 12:00:00'" });
  return { ...original, activeDialect: () => pinned };
});

async function runQuery(query: string): Promise<unknown> {
  env.queries.push(query);
  await env.hold?.(query);
  if (env.failQueries) throw 'Failed to connect to the database using the connection string';
  return env.ledger.run(query);
}

// The early load sends through the bridge itself, the store through the shell's index.
vi.mock('@/shell/bridge', () => ({ runSqlQuery: (query: string) => runQuery(query) }));
vi.mock('@/shell', () => ({
  runSqlQuery: vi.fn((query: string) => runQuery(query)),
  currentWindowLabel: () => env.label,
  getLocalStore: async () => ({
    path: 'store.bin',
    get: async (key: string) => env.file.get(key),
    set: async (key: string, value: unknown) => { env.file.set(key, JSON.parse(JSON.stringify(value))); },
    save: async () => { env.saves += 1; },
  }),
  toast: { success: vi.fn(), info: vi.fn(), warning: vi.fn(), error: vi.fn() },
}));

vi.mock('@/shell/stores/registry', () => ({
  optionalStore: (id: string) => {
    if (id === 'categories') return { getCustomerCategory: (code: number) => (Number(code) === 1 ? { id: 4, name: 'Μεγάλοι' } : null) };
    if (id === 'databaseSettings') return { databaseSettings: { database: (env.ledger as Ledger).database } };
    return undefined;
  },
  lendStore: () => undefined,
}));

import { toast } from '@/shell';
import { useCustomerStore, usesMonthlyVat, type CmpRow } from './customerStore';
import { EARLY_LOAD_KEPT_MS, sendEarlyLoad } from './earlyLoad';

ledgerPerFile((ledger) => { env.ledger = ledger; });

beforeEach(() => {
  vi.useFakeTimers({ now: new Date(2025, 5, 15, 12, 0, 0), toFake: ['Date'] });
  setActivePinia(createPinia());
  env.label = 'main';
  env.file = new Map();
  env.saves = 0;
  env.queries = [];
  env.failQueries = false;
  env.hold = undefined;
  vi.mocked(toast.error).mockClear();
});

describe('loadCustomer', () => {
  it('loads a double-entry customer with its eight statements and records it', async () => {
    const store = useCustomerStore();
    await store.loadCustomer('1', 'CMPCODE');
    // the row, then four: cards, the monthly series, the counterparties, target metrics (no VAT for double entry)
    expect(env.queries).toHaveLength(5);
    expect(store.customer).toMatchObject({ CMPCODE: 1, CMPCATG: 3 });
    const data = store.customerData!;
    expect(data.cards.map((r) => [r.period, r.turnover])).toEqual([['current_year', 806.45], ['last_year', 500]]);
    expect(data.fpa).toEqual([]);
    expect(data.ebidta.map((rows) => rows.length)).toEqual([6, 3]);
    expect(data.incomeExpenses[0]).toEqual({ month: 1, income: 806.45, expenses: 0 });
    expect(data.topOfeiles.slice(0, 2)).toEqual([{ title: 'Πελάτης Τέσσερα', amount: 999 }, { title: 'Πελάτης Ένα', amount: 800 }]);
    expect(data.topUpoxreoseis[0]).toEqual({ title: 'Προμηθευτής Ένα', amount: 620 });
    expect(store.targetMetrics).toMatchObject({ CMPCODE: 1, current_year_turnover: 806.45 });
    expect(store.customerCategory).toEqual({ id: 4, name: 'Μεγάλοι' });
    expect(env.file.get('recentCustomers')).toEqual([store.customer]);
    expect(env.saves).toBe(1);
  });

  it('gives a single-entry customer the VAT statement and no counterparty lists', async () => {
    const store = useCustomerStore();
    await store.loadCustomer(2);
    const data = store.customerData!;
    expect(data.fpa).toHaveLength(12); // FRDATE 1 January 2023: the monthly statement
    expect(data.fpa[5]).toEqual({ month: 6, monthName: 'Ιούνιος', fpa: -150, isCurrent: 1 });
    expect(data.topOfeiles).toEqual([]);
    expect(data.topUpoxreoseis).toEqual([]);
    expect(store.customerCategory).toBeNull();
  });

  it.each([
    ['2022-12-31T00:00:00', false], ['2023-01-01T00:00:00', true], ['2024-06-01T10:00:00', true],
    [null, false], [undefined, false], ['not a date', false],
  ])('FRDATE %j selects the monthly statement: %s', (frdate, monthly) => {
    expect(usesMonthlyVat(frdate)).toBe(monthly);
  });

  it('fails for a missing customer, or an unreachable database, leaving the shown one', async () => {
    const error = vi.spyOn(console, 'error').mockImplementation(() => undefined);
    const store = useCustomerStore();
    await store.loadCustomer(1);
    const shown = store.customer;
    await expect(store.loadCustomer(404)).rejects.toThrow('Failed to load customer data');
    env.failQueries = true;
    await expect(store.loadCustomer(2)).rejects.toThrow('Failed to load customer data');
    expect(store.customer).toBe(shown);
    expect(error).toHaveBeenCalledWith('Error loading customer:', expect.anything());
    await expect(store.loadCustomer('1x')).rejects.toThrow('Failed to load customer data');
    error.mockRestore();
  });

  it('a load overtaken by a later one writes nothing, whichever finishes last', async () => {
    const store = useCustomerStore();
    await store.loadCustomer(6);
    // The first load's statements are answered only once the second load has finished.
    let release!: () => void;
    const held = new Promise<void>((resolve) => { release = resolve; });
    env.hold = (query) => (query.includes('FROM CMP') ? undefined : held);
    const sent = env.queries.length;
    const first = store.loadCustomer(1);
    await vi.waitFor(() => expect(env.queries.length).toBeGreaterThan(sent + 1));
    env.hold = undefined;
    await store.loadCustomer(2);
    release();
    await first;
    expect([store.customer?.CMPCODE, store.customerData?.fpa.length, store.targetMetrics?.CMPCODE]).toEqual([2, 12, 2]);
    expect(store.recentCustomers.map((c) => c.CMPCODE)).toEqual([2, 6]);
    expect((env.file.get('recentCustomers') as CmpRow[]).map((c) => c.CMPCODE)).toEqual([2, 6]);
  });

  it('a call for the customer and period under way joins it; another period, or a call after it, loads anew', async () => {
    env.label = 'window-2';
    const store = useCustomerStore();
    const told: number[] = [];
    await Promise.all([store.loadCustomer('1'), store.loadCustomer(1, 'CMPCODE', (row) => told.push(row.CMPCODE))]);
    expect([env.queries.length, told, store.customer?.CMPCODE]).toEqual([5, [1], 1]);
    store.period = { start: { year: 2025, month: 3, day: 1 }, end: { year: 2025, month: 6, day: 15 } };
    const [cards] = [store.customerData?.cards];
    await Promise.all([store.loadCustomer(1), store.loadCustomer(1)]);
    expect(env.queries).toHaveLength(10);
    expect(store.customerData?.cards).not.toEqual(cards);
    await store.loadCustomer(1);
    expect(env.queries).toHaveLength(15);
  });

  it('shows the figures, and tells the caller and a joined call, before the target metrics are in', async () => {
    const store = useCustomerStore();
    await store.loadCustomer(6);
    let release!: () => void;
    const held = new Promise<void>((resolve) => { release = resolve; });
    env.hold = (query) => (query.includes('cur_turnover') ? held : undefined);
    const told: string[] = [];
    const loading = store.loadCustomer(1, 'CMPCODE', () => told.push('caller'));
    const joined = store.loadCustomer(1, 'CMPCODE', () => told.push('joined'));
    await vi.waitFor(() => expect(told).toEqual(['caller', 'joined']));
    expect([store.customer?.CMPCODE, store.customerData?.cards.length, store.targetMetrics]).toEqual([1, 2, null]);
    release();
    await Promise.all([loading, joined]);
    expect(store.targetMetrics).toMatchObject({ CMPCODE: 1, current_year_turnover: 806.45 });
  });

  it('leaves the recent list alone in a customer window', async () => {
    env.label = 'window-2';
    const store = useCustomerStore();
    await store.loadCustomer(1);
    expect(store.recentCustomers).toEqual([]);
    expect(env.file.size).toBe(0);
    expect(env.saves).toBe(0);
  });

  // The row's reply is held: what goes out before it, and what the load shows once it is in.
  it.each([
    ['a double-entry customer the recent list knows', 1, { CMPCODE: 1, CMPCATG: 3 }, 5, 5],
    ['a single-entry customer the recent list knows', 2, { CMPCODE: 2, CMPCATG: 2, FRDATE: '2023-01-01T00:00:00' }, 5, 5],
    ['a single-entry customer the recent list holds as double-entry', 2, { CMPCODE: 2, CMPCATG: 3 }, 5, 6],
    ['a double-entry customer the recent list holds with quarterly VAT', 1, { CMPCODE: 1, CMPCATG: 2, FRDATE: null }, 5, 6],
    ['a customer the recent list does not know', 2, null, 4, 5],
  ])('%s', async (_name, code, recent, sentBeforeRow, sent) => {
    const plain = useCustomerStore();
    await plain.loadCustomer(code);
    const figures = JSON.stringify([plain.customer, plain.customerData, plain.targetMetrics]);
    setActivePinia(createPinia());
    env.queries = [];
    const store = useCustomerStore();
    if (recent) store.recentCustomers = [recent];
    let release!: () => void;
    const row = new Promise<void>((resolve) => { release = resolve; });
    env.hold = (query) => (query.includes('FROM CMP') ? row : undefined);
    const loading = store.loadCustomer(code);
    await vi.waitFor(() => expect(env.queries.length).toBeGreaterThanOrEqual(sentBeforeRow));
    await new Promise((resolve) => setTimeout(resolve, 50));
    expect(env.queries).toHaveLength(sentBeforeRow);
    expect(store.customerData).toBeNull();
    release();
    await loading;
    expect(env.queries).toHaveLength(sent);
    expect(JSON.stringify([store.customer, store.customerData, store.targetMetrics])).toBe(figures);
  });

  // A window that opens on a customer sent its load early; what the store's load then sends itself.
  it.each([
    ['a double-entry customer', 1, () => undefined, 0],
    ['a single-entry customer', 2, () => undefined, 0],
    ['another period', 1, (store: ReturnType<typeof useCustomerStore>) => {
      store.period = { start: { year: 2025, month: 3, day: 1 }, end: { year: 2025, month: 6, day: 15 } };
    }, 5],
    ['a load taken up too late', 1, () => { vi.setSystemTime(Date.now() + EARLY_LOAD_KEPT_MS + 1); }, 5],
  ])('an early load of %s', async (_name, code, meanwhile, ownStatements) => {
    env.label = 'window-1';
    const plain = useCustomerStore();
    await plain.loadCustomer(code);
    const figures = JSON.stringify([plain.customer, plain.customerData, plain.targetMetrics]);
    setActivePinia(createPinia());
    env.queries = [];
    // The row and the three that need only the code go out at once, the book type's one after the row.
    let release!: () => void;
    const row = new Promise<void>((resolve) => { release = resolve; });
    env.hold = (query) => (query.includes('FROM CMP') ? row : undefined);
    sendEarlyLoad(String(code));
    expect(env.queries).toHaveLength(4);
    env.hold = undefined;
    release();
    await vi.waitFor(() => expect(env.queries).toHaveLength(5));
    const store = useCustomerStore();
    meanwhile(store);
    await store.loadCustomer(String(code));
    expect(env.queries).toHaveLength(5 + ownStatements);
    if (ownStatements === 0) expect(JSON.stringify([store.customer, store.customerData, store.targetMetrics])).toBe(figures);
    // Taken once: the next load sends its own.
    await store.loadCustomer(String(code));
    expect(env.queries).toHaveLength(10 + ownStatements);
  });

  it('tells the caller the customer is shown before it is recorded among the recent ones', async () => {
    const store = useCustomerStore();
    const seen: unknown[] = [];
    await store.loadCustomer(1, 'CMPCODE', (row) => seen.push([row.CMPCODE, store.customerData !== null, env.saves]));
    expect(seen).toEqual([[1, true, 0]]);
    expect(env.saves).toBe(1);
  });
});

describe('recent customers', () => {
  const row = (code: number): CmpRow => ({ CMPCODE: code, CMPNAME: `c${code}` });

  it('moves a reopened customer to the front and keeps at most five', async () => {
    const store = useCustomerStore();
    for (const code of [1, 2, 3, 4, 5]) {
      store.customer = row(code);
      await store.storeRecentCustomer();
    }
    store.customer = { ...row(3), CMPNAME: 'fresh' };
    await store.storeRecentCustomer();
    expect(store.recentCustomers.map((c) => c.CMPCODE)).toEqual([3, 5, 4, 2, 1]);
    expect(store.recentCustomers[0].CMPNAME).toBe('fresh');
    store.customer = row(6);
    await store.storeRecentCustomer();
    expect(store.recentCustomers.map((c) => c.CMPCODE)).toEqual([6, 3, 5, 4, 2]);
    expect(env.file.get('recentCustomers')).toEqual(store.recentCustomers);
    await store.removeRecentCustomer('5');
    await store.removeRecentCustomer(404);
    expect((env.file.get('recentCustomers') as CmpRow[]).map((c) => c.CMPCODE)).toEqual([6, 3, 4, 2]);
    expect(env.saves).toBe(9);
  });

  it('keeps each user to the list left by that user, and forgets it at sign-out', async () => {
    const store = useCustomerStore();
    await store.loadRecentCustomers(1);
    await store.loadCustomer(1);
    expect(env.file.get('recentCustomersOwner')).toBe('1');
    store.forgetUser();
    expect([store.recentCustomers, store.customer, store.customerData]).toEqual([[], null, null]);
    await store.loadRecentCustomers(2);
    expect(store.recentCustomers).toEqual([]);
    store.forgetUser();
    await store.loadRecentCustomers(1);
    expect(store.recentCustomers.map((c) => c.CMPCODE)).toEqual([1]);
  });

  it('loads the stored list, and keeps the list when the key is missing', async () => {
    const store = useCustomerStore();
    await store.loadRecentCustomers();
    expect(store.recentCustomers).toEqual([]);
    env.file.set('recentCustomers', [row(9)]);
    await store.loadRecentCustomers();
    expect(store.recentCustomers).toEqual([row(9)]);
  });
});

describe('profit and loss, lookups, metrics', () => {
  it.each([
    // year, unified, expected turnover: the period is 1 March to 15 June
    [2025, false, 0], // the current year always takes the period's months and days
    [2024, false, 500], // an earlier year takes the whole year
    [2024, true, 300], // unified: 1 March to 15 June 2024
  ])('year %i unified %s', async (year, unified, turnover) => {
    const store = useCustomerStore();
    await store.loadCustomer(1);
    store.period = { start: { year: 2025, month: 3, day: 1 }, end: { year: 2025, month: 6, day: 15 } };
    expect(await store.loadPnlForYear(year, unified)).toMatchObject({ year, turnover });
  });

  it('rejects a period end that the year does not have', async () => {
    const store = useCustomerStore();
    await store.loadCustomer(1);
    store.period = { start: { year: 2024, month: 1, day: 1 }, end: { year: 2024, month: 2, day: 29 } };
    expect(await store.loadPnlForYear(2024, true)).toMatchObject({ year: 2024, turnover: 200 });
    await expect(store.loadPnlForYear(2023, true)).rejects.toBeTruthy();
  });

  it('answers the recent and oldest lists with categories, and [] when the database fails', async () => {
    const error = vi.spyOn(console, 'error').mockImplementation(() => undefined);
    const store = useCustomerStore();
    const recent = await store.loadRecentOrOldestCustomersFromDatabase('3');
    expect(recent.map((r) => [r.CMPCODE, r.category])).toEqual([[6, null], [1, { id: 4, name: 'Μεγάλοι' }], [2, null]]);
    env.failQueries = true;
    expect(await store.loadRecentOrOldestCustomersFromDatabase()).toEqual([]);
    expect(error).toHaveBeenCalledWith('Error loading recent/oldest customers:', expect.anything());
    error.mockRestore();
  });

  it('searches by name and by VAT, and passes failures on', async () => {
    const store = useCustomerStore();
    expect((await store.searchCustomer(false, "Ο'Ν")).map((r) => r.CMPCODE)).toEqual([1]);
    expect(await store.searchCustomer(true, '')).toHaveLength(5);
    expect(await store.getYears(1)).toEqual([{ year: 2023 }, { year: 2024 }, { year: 2025 }]);
    await expect(store.searchCustomer(true, 'x', -1)).rejects.toThrow();
  });

  it('answers an empty code list without a statement', async () => {
    const store = useCustomerStore();
    expect(await store.getTargetMetrics([])).toEqual([]);
    expect(env.queries).toEqual([]);
    expect((await store.getTargetMetrics([1, 5])).map((r) => r.CMPCODE).sort()).toEqual([1, 5]);
  });
});

describe('getCustomerKPIs', () => {
  it('refuses single-entry customers with a notice and no statement', async () => {
    const store = useCustomerStore();
    await store.loadCustomer(2);
    env.queries = [];
    await store.getCustomerKPIs();
    expect(toast.error).toHaveBeenCalledWith('Αδυναμία υπολογισμού των KPIs', {
      description: 'Η παρακολούθηση των KPIs δεν είναι διαθέσιμη για πελάτες με απλογραφικά βιβλία.',
    });
    expect(env.queries).toEqual([]);
    expect(store.kpis).toEqual([]);
  });

  it('fills the catalogue for the period, and keeps it when the statement fails', async () => {
    const store = useCustomerStore();
    await store.loadCustomer(1);
    await store.getCustomerKPIs();
    const items = store.kpis.flatMap((g) => g.items);
    expect(items).toHaveLength(17);
    expect(items.find((k) => k.key === 'current_ratio')!.value).toBe(1.61);
    expect(items.find((k) => k.key === 'debt_coverage_ratio')!.value).toBe(18.66);
    const before = store.kpis;
    env.failQueries = true;
    await expect(store.getCustomerKPIs()).rejects.toBe('Failed to connect to the database using the connection string');
    expect(store.kpis).toBe(before);
  });
});
