// @vitest-environment node
// The customer search on the fixture ledger: the customer store's statements run on the
// in-process PostgreSQL through the native query command.
import { afterAll, beforeAll, beforeEach, describe, expect, it, vi } from 'vitest';
import { createPinia, setActivePinia } from 'pinia';
import { nextTick } from 'vue';
import { FakeNative } from '@/shell/native/testing/fakeNative';
import { useCategoriesStore, type Category } from '@/shell/stores/categories';
import { useDatabaseSettingsStore } from '@/auth/databaseSettings';
import { openLedger, type Ledger } from '../../../tests/ledger/ledger';
import { useCustomerSearch } from './search';

const shown = vi.hoisted(() => ({ success: vi.fn(), info: vi.fn(), warning: vi.fn(), error: vi.fn() }));
vi.mock('vue-sonner', async (original) => ({ ...(await original<object>()), toast: shown }));
vi.mock('@/data/sql/dialect', async (original) => {
  const real = await original<typeof import('@/data/sql/dialect')>();
  const pg = real.postgresDialect();
  return { ...real, activeDialect: () => pg };
});

let ledger: Ledger;
let native: FakeNative;

beforeAll(async () => {
  ledger = await openLedger();
  (globalThis as { window?: unknown }).window ??= globalThis;
}, 120_000);
afterAll(async () => { await ledger?.close(); });

const category = (id: number, name: string, customers: Category['customers']): Category =>
  ({ id, office_id: 1, name, color: '#123456', description: null, show_in_dashboard: false, customers });

beforeEach(() => {
  native = new FakeNative('main').install();
  native.on('execute_sql_query', ({ query }) => ledger.reply(query));
  setActivePinia(createPinia());
  useDatabaseSettingsStore().databaseSettings.database = ledger.database;
  useCategoriesStore().categories = [category(1, 'Πρώτη', [6]), category(2, 'Δεύτερη', [{ CMPCODE: 6 }, 1])];
  for (const spy of Object.values(shown)) spy.mockClear();
  vi.spyOn(console, 'error').mockImplementation(() => undefined);
});

const toasts = () => Object.entries(shown).flatMap(([kind, spy]) => spy.mock.calls.map((c) => [kind, ...c]));
const queries = () => native.callsOf('execute_sql_query');

describe('searching', () => {
  it.each([
    // a tax number matches every VAT that contains it; at most five rows
    ['VAT', '0999999', 5],
    ['VAT', '99999995', [5]],
    // the term is kept as typed: leading zeros stay
    ['VAT', '00', []],
    ['name', 'Άλφα', [1]],
    ['name', "Ο'Νηλ", [1]],
    ['name', '100', [5]],
    // hostile text stays inside the literal: nothing matches and the table is still there
    ['name', "x'; DELETE FROM dbo.CMP; --", []],
    ['name', "']]); DROP TABLE dbo.CMP; --", []],
  ] as const)('%s "%s"', async (mode, typed, expected) => {
    const s = useCustomerSearch();
    if (mode === 'name') s.toggleMode();
    s.term.value = typed;
    await s.search();
    if (typeof expected === 'number') expect(s.results.value).toHaveLength(expected);
    else expect(s.results.value.map((r) => r.CMPCODE)).toEqual(expected);
    const n = s.results.value.length;
    expect(toasts()).toEqual(n === 0
      ? [['error', 'Δεν βρέθηκαν αποτελέσματα', { description: 'Δοκιμάστε με διαφορετικό όρο αναζήτησης' }]]
      : [['success', `Βρέθηκαν ${n} αποτελέσματα`, undefined]]);
    expect(await ledger.run('SELECT json_agg(c) FROM (SELECT COUNT(*) AS n FROM dbo.CMP) c')).toEqual([{ n: 9 }]);
  });

  it('reads the columns the table shows, nulls included', async () => {
    const s = useCustomerSearch();
    s.term.value = '099999992';
    await s.search();
    expect(s.results.value).toEqual([{ CMPCODE: 2, CMPNAME: 'Βήτα Απλογραφική', VAT: '099999992', CMPCATG: 2, DIAKTITL: null, LASTLOGON: '2025-05-01T00:00:00' }]);
  });

  it('does nothing while the term is empty', async () => {
    const s = useCustomerSearch();
    await s.search();
    expect([queries().length, toasts()]).toEqual([0, []]);
  });

  it('a refused statement: the error toast, and the results stay', async () => {
    const s = useCustomerSearch();
    s.term.value = '099999991';
    await s.search();
    native.on('execute_sql_query', () => { throw 'Failed to connect to the database using the connection string'; });
    s.term.value = '0999';
    await s.search();
    expect(s.results.value.map((r) => r.CMPCODE)).toEqual([1]);
    expect(toasts().at(-1)).toEqual(['error', 'Σφάλμα αναζήτησης', { description: 'Παρακαλώ δοκιμάστε ξανά' }]);
  });

  it('empties the results when the term is deleted, and the term and results when the mode flips', async () => {
    const s = useCustomerSearch();
    s.term.value = '0999999';
    await s.search();
    s.term.value = '';
    await nextTick();
    expect(s.results.value).toEqual([]);

    s.term.value = '0999999';
    await s.search();
    s.toggleMode();
    expect([s.byVat.value, s.term.value, s.results.value]).toEqual([false, '', []]);
  });

  it('keeps the reply of the latest search when two overlap', async () => {
    const s = useCustomerSearch();
    let releaseFirst!: () => void;
    const held = new Promise<void>((resolve) => { releaseFirst = resolve; });
    native.on('execute_sql_query', async ({ query }) => {
      if ((query as string).includes('%099999991%')) await held;
      return ledger.reply(query);
    });
    s.term.value = '099999991';
    const first = s.search();
    s.term.value = '099999996';
    await s.search();
    releaseFirst();
    await first;
    expect(s.results.value.map((r) => r.CMPCODE)).toEqual([6]);
  });
});

describe('the recent and oldest lists', () => {
  it('loads the recent list, then the oldest, five each; a customer in several categories takes the first', async () => {
    const s = useCustomerSearch();
    await s.loadLists();
    expect(queries().map((q) => (q.query as string).includes('DESC'))).toEqual([true, false]);
    expect(s.recent.value.map((r) => r.CMPCODE)).toEqual([6, 1, 2, 7, 9]);
    expect(s.recent.value[0]).toMatchObject({ title: 'Ζήτα Εμπόριο', subtitle: '2025-06-10T00:00:00', CMPCATG: 3 });
    expect(s.recent.value.map((r) => r.category?.name ?? null)).toEqual(['Πρώτη', 'Δεύτερη', null, null, null]);
    // never processed first, then the earliest
    expect(s.oldest.value.map((r) => r.CMPCODE).slice(2)).toEqual([5, 99990, 9]);
  });

  it('a count change reloads that list alone', async () => {
    const s = useCustomerSearch();
    await s.loadLists();
    await s.setCount('oldest', '10');
    expect(queries()).toHaveLength(3);
    expect([s.oldest.value.length, s.recent.value.length, s.recentCount.value]).toEqual([9, 5, '5']);
    await s.setCount('recent', '3');
    expect(s.recent.value.map((r) => r.CMPCODE)).toEqual([6, 1, 2]);
  });

  it('a list that cannot be loaded comes back empty, without a toast', async () => {
    native.on('execute_sql_query', () => { throw 'Login failed'; });
    const s = useCustomerSearch();
    await s.loadLists();
    expect([s.recent.value, s.oldest.value, toasts()]).toEqual([[], [], []]);
  });
});
