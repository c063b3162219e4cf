// @vitest-environment node
// The account picker: selection rules as tables, and the picker itself with its statements
// running on the fixture ledger (company 41 of the account statements' fixture).
import { afterAll, beforeAll, beforeEach, describe, expect, it, vi } from 'vitest';
import { createPinia, setActivePinia } from 'pinia';
import { openLedger, type Ledger } from '../../../tests/ledger/ledger';
import { company41 } from '@/data/statements/accounts.fixture';

const env = vi.hoisted(() => ({
  ledger: undefined as unknown as { run(sql: string): Promise<unknown> },
  queries: [] as string[],
  fail: (_sql: string): boolean => false,
  hold: undefined as undefined | ((sql: string) => Promise<void> | undefined),
}));

vi.mock('@/data/sql/dialect', async (importOriginal) => {
  const original = await importOriginal<typeof import('@/data/sql/dialect')>();
  return { ...original, activeDialect: () => original.postgres };
});

vi.mock('@/shell', () => ({
  runSqlQuery: vi.fn(async (query: string) => {
    env.queries.push(query);
    await env.hold?.(query);
    if (env.fail(query)) throw 'Failed to connect to the database using the connection string';
    return env.ledger.run(query);
  }),
  currentWindowLabel: () => 'main',
  getLocalStore: async () => ({ get: async () => undefined, set: async () => {}, save: async () => {} }),
  toast: { success: vi.fn(), info: vi.fn(), warning: vi.fn(), error: vi.fn() },
}));
vi.mock('@/shell/stores/registry', () => ({
  optionalStore: (id: string) => (id === 'databaseSettings' ? { databaseSettings: { database: 'x' } } : undefined),
  lendStore: () => undefined,
}));

import { useCustomerStore, type CmpRow } from '@/data/customerStore';
import {
  accountLabel, checkAccount, filterRoots, loadChildren, pressQuickPicks, shapeSeries, unifySelection,
  useAccountTree, type AccountNode, type ChartSeries,
} from './accountTree';

const node = (value: string, year: number, description = `Λογαριασμός ${value}`): AccountNode =>
  ({ value, CMPCODE: 41, label: accountLabel(value, description), year });
const pairs = (selection: AccountNode[]) => selection.map((e) => `${e.year}:${e.value}`);

describe('selection rules', () => {
  const start = [node('30', 2023), node('38', 2024)];

  it.each([
    ['tick, own year only', start, node('50', 2024), true, false, ['2023:30', '2024:38', '2024:50']],
    ['tick of a pair already chosen', start, node('30', 2023), true, false, ['2023:30', '2024:38']],
    ['tick, every selected year', start, node('30', 2024), true, true, ['2023:30', '2024:38', '2024:30', '2025:30']],
    ['untick, its own year only', [...start, node('38', 2023)], node('38', 2024), false, false, ['2023:30', '2023:38']],
    ['untick, every year', [...start, node('38', 2023)], node('38', 2024), false, true, ['2023:30']],
  ])('%s', (_name, selection, account, ticked, unified, expected) => {
    expect(pairs(checkAccount(selection, account, ticked, unified, [2023, 2024, 2025]))).toEqual(expected);
  });

  const quick = ['30', '38', '70'].map((c) => node(c, 0));
  it.each([
    // a released pick leaves its year only; an account that is no quick pick is never added
    ['off: release 30 in 2023, press 70 and 99', [node('30', 2023), node('30', 2024), node('30-00-00', 2023)], 2023, ['70', '99', '30-00-00'], false,
      ['2024:30', '2023:30-00-00', '2023:70']],
    // the tree's choices are dropped; every pressed pick in every selected year
    ['on: 38 pressed while 30-00-00 was chosen', [node('30-00-00', 2023), node('30-00-00', 2024)], 2024, ['30-00-00', '38'], true,
      ['2023:38', '2024:38']],
  ])('quick picks %s', (_name, selection, year, pressed, unified, expected) => {
    expect(pairs(pressQuickPicks(selection, year, pressed, unified, [2023, 2024], quick))).toEqual(expected);
  });

  it('unifies by first entry of each code, years ascending, dropping years no longer selected', () => {
    const selection = [node('38', 2024), node('30', 2022), node('38', 2023)];
    expect(pairs(unifySelection(selection, [2024, 2023]))).toEqual(['2023:38', '2024:38', '2023:30', '2024:30']);
  });

  it('searches code and label, trimmed and case aside', () => {
    const roots = [node('30', 1, 'Πελάτες'), node('38', 1, 'ΤΑΜΕΙΟ'), node('70', 1, 'Πωλήσεις')];
    expect(filterRoots(roots, '  ταμ ').map((r) => r.value)).toEqual(['38']);
    expect(filterRoots(roots, '0').map((r) => r.value)).toEqual(['30', '70']);
    expect(filterRoots(roots, '   ')).toHaveLength(3);
  });

  it('shapes twelve months per entry, years by first entry, 0 where a month or code is missing', () => {
    const selection = [node('70', 2024), node('30', 2023), node('30', 2024)];
    const rows = new Map([
      [2024, [{ month: 2, 70: 10.5, 30: -3 }, { month: 13, 70: 99 }, { month: 5, 70: 4 }]],
      [2023, []],
    ]) as unknown as Parameters<typeof shapeSeries>[1];
    const series = shapeSeries(selection, rows);
    expect(series.map((s) => s.name)).toEqual([
      `2024 - [70]\u00a0\u00a0\u00a0Λογαριασμός 70`, `2024 - [30]\u00a0\u00a0\u00a0Λογαριασμός 30`, `2023 - [30]\u00a0\u00a0\u00a0Λογαριασμός 30`,
    ]);
    expect(series[0].data).toEqual([0, 10.5, 0, 0, 4, 0, 0, 0, 0, 0, 0, 0]);
    expect(series[1].data).toEqual([0, -3, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0]);
    expect(series[2].data).toEqual(new Array(12).fill(0));
  });

  it('reads a code with dots from the nested object FOR JSON PATH makes of it', () => {
    const rows = new Map([[2024, [{ month: 1, 30: { 10: 5 } }]]]) as unknown as Parameters<typeof shapeSeries>[1];
    expect(shapeSeries([node('30.10', 2024)], rows)[0].data[0]).toBe(5);
  });
});

describe('the picker on the ledger', () => {
  let ledger: Ledger;
  beforeAll(async () => {
    ledger = await openLedger(company41);
    env.ledger = ledger;
  }, 180_000);
  afterAll(async () => { await ledger?.close(); });

  let reports: ChartSeries[][];
  const picker = async (company = 41) => {
    setActivePinia(createPinia());
    useCustomerStore().customer = { CMPCODE: company, CMPNAME: 'Ανάλυση', CMPCATG: 3 } as CmpRow;
    const tree = useAccountTree((series) => reports.push(series));
    await tree.start();
    return tree;
  };
  const last = () => reports[reports.length - 1];

  beforeEach(() => {
    reports = [];
    env.queries = [];
    env.fail = () => false;
    env.hold = undefined;
    vi.spyOn(console, 'error').mockImplementation(() => {});
  });

  it('starts with the years, the roots and the quick picks among them', async () => {
    const tree = await picker();
    expect(tree.availableYears.value).toEqual([2023, 2024]);
    expect(tree.roots.value.map((r) => r.value)).toEqual(['30', '38', '40', '50', '60', '70']);
    expect(tree.quickPicks.value.map((r) => [r.value, r.label])).toEqual(
      [['30', 'Πελάτες'], ['38', 'Ταμείο'], ['50', 'Προμηθευτές'], ['60', 'Αμοιβές προσωπικού'], ['70', 'Πωλήσεις']]
        .map(([c, d]) => [c, accountLabel(c, d)]),
    );
    tree.setSelectedYears([2024, 2023]);
    expect(tree.selectedYears.value).toEqual([2023, 2024]);
    expect(tree.rootsOf(2023)[0]).toMatchObject({ value: '30', year: 2023, loaded: false, open: false });
  });

  it('in unified mode gives one series per year from statements with the single column 30', async () => {
    const tree = await picker();
    tree.setSelectedYears([2023, 2024]);
    await tree.setUnified(true);
    expect(reports).toEqual([]); // nothing selected yet: no recomputation
    env.queries = [];
    await tree.check(true, tree.rootsOf(2024)[0]);
    expect(env.queries).toHaveLength(2);
    for (const sql of env.queries) expect(sql.match(/ AS "[^"]+"/g)).toEqual([' AS "month"', ' AS "30"']);
    expect(last().map((s) => s.name)).toEqual([`2023 - ${accountLabel('30', 'Πελάτες')}`, `2024 - ${accountLabel('30', 'Πελάτες')}`]);
    expect(last()[0].data).toEqual(new Array(12).fill(0)); // 2023 has lines, none of 30
    expect(last()[1].data).toEqual([130, 0, 1005, 0, 0, 0, 0, 0, 0, 0, 0, 7]);
    await tree.check(false, tree.rootsOf(2023)[0]);
    expect(last()).toEqual([]);
  });

  it('keeps a removed year\'s series, and drops them with the card\'s clearing', async () => {
    const tree = await picker();
    tree.setSelectedYears([2023, 2024]);
    await tree.press(2023, ['38']);
    await tree.press(2024, ['70']);
    expect(last().map((s) => s.data.reduce((a, b) => a + b, 0))).toEqual([1000, 100]);
    tree.removeYear(2023);
    expect(tree.selection.value).toHaveLength(2);
    tree.setSelectedYears([2023, 2024]);
    expect(tree.pressed(2023)).toEqual(['38']);
    await tree.clearYear(2023);
    expect(last().map((s) => s.name)).toEqual([`2024 - ${accountLabel('70', 'Πωλήσεις')}`]);
  });

  it('shares the search text across years in unified mode; the clear icon empties one card', async () => {
    const tree = await picker();
    tree.setSelectedYears([2023, 2024]);
    tree.type(2023, 'ταμ');
    expect(tree.shownRoots(2023).map((r) => r.value)).toEqual(['38']);
    expect(tree.shownRoots(2024)).toHaveLength(6);
    await tree.setUnified(true);
    expect(tree.searches).toEqual({ 2023: 'ταμ', 2024: 'ταμ' });
    tree.type(2024, '7');
    expect(tree.searches).toEqual({ 2023: '7', 2024: '7' });
    tree.clearSearch(2024);
    expect(tree.searches).toEqual({ 2023: '7', 2024: '' });
  });

  it('ends with the series of the latest selection when answers come back out of order', async () => {
    const tree = await picker();
    tree.setSelectedYears([2024]);
    let release!: () => void;
    const gate = new Promise<void>((resolve) => { release = resolve; });
    env.hold = (sql) => (sql.includes('AS "30"') ? gate : undefined);
    const first = tree.check(true, tree.rootsOf(2024)[0]); // 30, held back
    const second = tree.check(true, tree.rootsOf(2024)[1]); // 30 and 38, held back as well
    await tree.check(false, tree.rootsOf(2024)[0]); // 38 alone, answered at once
    release();
    await Promise.all([first, second]);
    await tree.settled();
    expect(reports.map((r) => r.map((s) => s.name))).toEqual([[`2024 - ${accountLabel('38', 'Ταμείο')}`]]);
  });

  it('leaves the chart, the years and the roots as they were when their statements fail', async () => {
    env.fail = () => true;
    const tree = await picker();
    expect([tree.availableYears.value, tree.roots.value]).toEqual([[], []]);
    env.fail = () => false;
    const ok = await picker();
    ok.setSelectedYears([2024]);
    await ok.press(2024, ['70']);
    env.fail = (sql) => sql.includes('AS "38"');
    await ok.press(2024, ['70', '38']);
    expect(reports).toHaveLength(1);
    expect(console.error).toHaveBeenCalled();
  });

  it('loads a branch\'s children with its year on every opening and closing; a failure keeps them', async () => {
    const tree = await picker();
    tree.setSelectedYears([2024]);
    const root = tree.rootsOf(2024)[0];
    await loadChildren(root, true);
    expect(root).toMatchObject({ open: true, loaded: true, loading: false });
    expect(root.children!.map((c) => [c.value, c.year, c.label]).sort()).toEqual([
      ['30-00', 2024, accountLabel('30-00', 'Πελάτες εσωτερικού')], ['30-0_', 2024, accountLabel('30-0_', 'Πελάτες με παύλα')],
    ]);
    env.fail = () => true;
    await loadChildren(root, false);
    expect(root).toMatchObject({ open: false, loaded: true });
    expect(root.children).toHaveLength(2);
    env.fail = () => false;
    const leafParent = tree.rootsOf(2024).find((r) => r.value === '38')!;
    await loadChildren(leafParent, true);
    expect(leafParent).toMatchObject({ open: true, loaded: false });
    expect(leafParent.children).toBeUndefined();
  });
});
