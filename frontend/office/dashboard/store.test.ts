// @vitest-environment node
// The dashboard store on the fixture ledger: its statements answered by the in-process
// PostgreSQL through the native query command, the categories through the real categories store.
import { afterAll, afterEach, beforeAll, beforeEach, describe, expect, it, vi } from 'vitest';
import { createPinia, setActivePinia } from 'pinia';
import { FakeNative } from '@/shell/native/testing/fakeNative';
import { nextTick } from 'vue';
import { useCategoriesStore, type Category } from '@/shell/stores/categories';
import { useUserStore, type User } from '@/shell/stores/user';
import { openLedger, type Ledger } from '../../../tests/ledger/ledger';
import { useDashboardStore } from './store';

vi.mock('@/data/sql/dialect', async (original) => {
  const real = await original<typeof import('@/data/sql/dialect')>();
  const pg = real.postgresDialect();
  return { ...real, activeDialect: () => pg };
});

let ledger: Ledger;
let singleYear: Ledger;
let native: FakeNative;

beforeAll(async () => {
  [ledger, singleYear] = await Promise.all([openLedger(), openLedger("UPDATE dbo.CMP SET FRDATE = '2024-05-05';")]);
  // The page API lives on `window`; the ledgers' databases must start before it exists.
  (globalThis as { window?: unknown }).window ??= globalThis;
}, 120_000);
afterAll(async () => { await Promise.all([ledger?.close(), singleYear?.close()]); });

const seed = (): Category[] => [
  { id: 1, office_id: 7, name: 'Μεγάλοι', color: '#112233', description: null, show_in_dashboard: true, customers: [1, { CMPCODE: 6 }, 404] },
  { id: 2, office_id: 7, name: 'Κρυφή', color: '#445566', description: null, show_in_dashboard: false, customers: [2] },
  { id: 3, office_id: 7, name: 'Κενή', color: '#778899', description: null, show_in_dashboard: true, customers: [] },
];

/** Statements whose text contains `marker` are refused with `message`. */
function refuse(marker: string, message = 'Invalid column name'): void {
  native.on('execute_sql_query', ({ query }) => {
    if ((query as string).includes(marker)) throw message;
    return ledger.reply(query);
  });
}

const queries = () => native.callsOf('execute_sql_query');

beforeEach(() => {
  native = new FakeNative('main').install();
  native.on('execute_sql_query', ({ query }) => ledger.reply(query));
  setActivePinia(createPinia());
  useCategoriesStore().categories = seed();
  vi.spyOn(console, 'error').mockImplementation(() => undefined);
});
afterEach(() => { vi.restoreAllMocks(); vi.useRealTimers(); });

describe('a full load', () => {
  it('fills every list from the ledger and the dashboard categories, then records the time', async () => {
    const store = useDashboardStore();
    const loading = store.fetchDashboardData();
    expect([store.isLoading, store.isLoadingCharts, store.isLoadingCategories, store.isAnyLoading]).toEqual([true, true, true, true]);
    expect(store.videoName).toMatch(/^\/video\/accounting[1-5]\.mp4$/);
    expect(store.imageName).toMatch(/^\/images\/accountant[1-3]\.png$/);
    await loading;

    expect([store.isLoading, store.isLoadingCharts, store.isLoadingCategories, store.isAnyLoading]).toEqual([false, false, false, false]);
    expect([store.hasLoaded, store.error]).toEqual([true, null]);
    expect(store.lastFetchTime).toBeInstanceOf(Date);
    expect(store.lastFetchTimeFormatted).toBe(store.lastFetchTime!.toLocaleString('el-GR'));
    expect(store.lastFetchTimeFormatted).toMatch(/^\d{1,2}\/\d{1,2}\/\d{4}, \d{1,2}:\d{2}:\d{2} (π|μ)\.μ\.$/);
    expect(store.customerCategories).toEqual([{ category: 2, CustomerCount: 1 }, { category: 3, CustomerCount: 8 }]);
    expect(store.customerPerYear.map((r) => r.Year)).toEqual([2023, 2022, 2021, 2020, undefined]);
    expect(store.currentPreviousYear).toEqual([{ Year: 2023, CustomerCount: 1 }, { Year: 2022, CustomerCount: 1 }]);
    expect(store.customerMinutes).toHaveLength(9);
    expect(store.writesPerCustomerYear.filter((r) => r.Year === 2025)).toHaveLength(7);
    expect(store.writesPerMonthYear.length).toBeGreaterThan(10);
    // the marked categories, with their codes read as companies (404 has no company row)
    expect(store.categories.map((c) => [c.name, c.customers.map((r) => r.CMPCODE).sort()])).toEqual([['Μεγάλοι', [1, 6]], ['Κενή', []]]);
    expect(Object.keys(store.categories[0].customers[0]).sort()).toEqual(['CMPCODE', 'CMPNAME', 'LASTLOGON']);
    expect(queries()).toHaveLength(6);
  });

  it('with a single year of FRDATE keeps one row as the current and previous years', async () => {
    native.on('execute_sql_query', ({ query }) => singleYear.reply(query));
    const store = useDashboardStore();
    await store.fetchDashboardData();
    expect(store.currentPreviousYear).toEqual([{ Year: 2024, CustomerCount: 9 }]);
  });

  it('succeeds on a database without companies or entries, every list empty', async () => {
    native.on('execute_sql_query', () => '[]');
    useCategoriesStore().categories = [];
    const store = useDashboardStore();
    await store.fetchDashboardData();
    expect(store.hasLoaded).toBe(true);
    for (const list of [store.customerCategories, store.customerPerYear, store.currentPreviousYear, store.customerMinutes,
      store.writesPerCustomerYear, store.writesPerMonthYear, store.categories]) expect(list).toEqual([]);
  });
});

describe('overlapping loads', () => {
  it('a forced load overtaken by a later one stores none of its lists', async () => {
    const store = useDashboardStore();
    let release!: () => void;
    const held = new Promise<void>((resolve) => { release = resolve; });
    native.on('execute_sql_query', async ({ query }) => { await held; return singleYear.reply(query); });
    const first = store.fetchDashboardData(true);
    await vi.waitFor(() => expect(queries().length).toBeGreaterThanOrEqual(5));
    native.on('execute_sql_query', ({ query }) => ledger.reply(query));
    await store.fetchDashboardData(true);
    const fresh = JSON.stringify([store.customerPerYear, store.currentPreviousYear]);
    release();
    await first;
    expect(JSON.stringify([store.customerPerYear, store.currentPreviousYear])).toBe(fresh);
    expect(store.customerPerYear.length).toBeGreaterThan(1);
  });
});

describe('loading once', () => {
  it('skips a second call without force, media included; a forced call draws new media and reloads', async () => {
    const store = useDashboardStore();
    const random = vi.spyOn(Math, 'random').mockReturnValue(0);
    await store.fetchDashboardData();
    expect([store.videoName, store.imageName]).toEqual(['/video/accounting1.mp4', '/images/accountant1.png']);
    const first = store.lastFetchTime;

    random.mockReturnValue(0.99);
    await store.fetchDashboardData();
    expect([store.videoName, store.imageName]).toEqual(['/video/accounting1.mp4', '/images/accountant1.png']);
    expect(queries()).toHaveLength(6);

    await store.forceRefresh();
    expect([store.videoName, store.imageName]).toEqual(['/video/accounting5.mp4', '/images/accountant3.png']);
    expect(queries()).toHaveLength(12);
    expect(store.lastFetchTime).not.toBe(first);
  });

  it('a forced call draws new media even when the load then fails', async () => {
    const store = useDashboardStore();
    vi.spyOn(Math, 'random').mockReturnValue(0);
    await store.fetchDashboardData();
    vi.spyOn(Math, 'random').mockReturnValue(0.5);
    refuse('MINUTES');
    await store.fetchDashboardData(true);
    expect([store.videoName, store.imageName, store.hasLoaded]).toEqual(['/video/accounting3.mp4', '/images/accountant2.png', false]);
  });
});

describe('a failed load', () => {
  it.each([
    ['one of the five statements', 'RANK()', 'Invalid column name'],
    ['a category statement', ' IN (', 'Connection lost'],
  ])('after %s keeps the error, the earlier rows and time, and loads again on the next call', async (_name, marker, message) => {
    const store = useDashboardStore();
    await store.fetchDashboardData();
    const before = JSON.stringify([store.customerCategories, store.customerPerYear, store.currentPreviousYear,
      store.customerMinutes, store.writesPerCustomerYear, store.writesPerMonthYear, store.categories]);
    const time = store.lastFetchTime;

    refuse(marker, message);
    await store.forceRefresh();
    expect([store.error, store.hasLoaded, store.lastFetchTime, store.isLoading, store.isAnyLoading]).toEqual([message, false, time, false, false]);
    expect(JSON.stringify([store.customerCategories, store.customerPerYear, store.currentPreviousYear,
      store.customerMinutes, store.writesPerCustomerYear, store.writesPerMonthYear, store.categories])).toBe(before);
    expect(console.error).toHaveBeenCalledWith('Error loading dashboard data:', message);

    native.on('execute_sql_query', ({ query }) => ledger.reply(query));
    const sent = queries().length;
    await store.fetchDashboardData();
    expect([store.error, store.hasLoaded]).toEqual([null, true]);
    expect(queries().length).toBe(sent + 6);
  });

  it('stores the half that succeeded: the statements run to their end when the categories fail', async () => {
    const store = useDashboardStore();
    refuse(' IN (');
    await store.fetchDashboardData();
    expect(store.error).toBe('Invalid column name');
    expect(store.customerCategories).toHaveLength(2);
    expect(store.categories).toEqual([]);
  });

  it('a reply that is not JSON fails the chart data and stores none of the five', async () => {
    const store = useDashboardStore();
    native.on('execute_sql_query', ({ query }) => (/month/i.test(query as string) ? '[{"year": 20' : ledger.reply(query)));
    await store.fetchDashboardData();
    expect(store.error).toBeInstanceOf(SyntaxError);
    expect(store.customerCategories).toEqual([]);
    expect(store.categories).toHaveLength(2);
    await expect(store.fetchChartData()).rejects.toBeInstanceOf(SyntaxError);
  });
});

describe('staleness', () => {
  it.each([
    ['before any load', null, 0, undefined, true],
    ['at exactly 30 minutes', 0, 30 * 60_000, undefined, false],
    ['one second after 30 minutes', 0, 30 * 60_000 + 1000, undefined, true],
    ['at five minutes, asked for 5', 0, 5 * 60_000, 5, false],
    ['five minutes and a second later, asked for 5', 0, 5 * 60_000 + 1000, 5, true],
  ])('%s', (_name, loadedAt, elapsed, minutes, stale) => {
    vi.useFakeTimers({ now: new Date(2025, 5, 15, 12, 0, 0), toFake: ['Date'] });
    const store = useDashboardStore();
    if (loadedAt !== null) store.lastFetchTime = new Date();
    vi.setSystemTime(Date.now() + elapsed);
    expect(store.isDataStale(minutes)).toBe(stale);
  });

  it('refreshIfStale loads only stale data', async () => {
    const store = useDashboardStore();
    await store.refreshIfStale();
    expect(queries()).toHaveLength(6);
    await store.refreshIfStale();
    expect(queries()).toHaveLength(6);
    store.lastFetchTime = new Date(Date.now() - 31 * 60_000);
    await store.refreshIfStale();
    expect(queries()).toHaveLength(12);
  });
});

describe('clearing', () => {
  it('clearCache forgets the load and keeps the data; clearAllData empties everything', async () => {
    const store = useDashboardStore();
    await store.fetchDashboardData();
    store.clearCache();
    expect([store.hasLoaded, store.lastFetchTime, store.error, store.lastFetchTimeFormatted]).toEqual([false, null, null, null]);
    expect(store.customerMinutes).toHaveLength(9);

    store.clearAllData();
    expect([store.videoName, store.imageName, store.hasLoaded, store.lastFetchTime]).toEqual(['', '', false, null]);
    for (const list of [store.customerCategories, store.customerPerYear, store.currentPreviousYear, store.customerMinutes,
      store.writesPerCustomerYear, store.writesPerMonthYear, store.categories]) expect(list).toEqual([]);
  });
});

describe('signing out', () => {
  it('empties the store once nobody is signed in, so the next session loads afresh', async () => {
    const users = useUserStore();
    users.setUser({ token: 't', user: { id: 1, name: 'Μαρία', permission_names: [] } as unknown as User });
    const store = useDashboardStore();
    await store.fetchDashboardData();
    await users.logout(true);
    await nextTick();
    expect([store.hasLoaded, store.customerMinutes, store.categories, store.videoName]).toEqual([false, [], [], '']);
  });
});
