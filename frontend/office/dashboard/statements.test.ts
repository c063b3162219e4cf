// @vitest-environment node
// The office-wide statements: their T-SQL against the grammar and our text rules, and their
// PostgreSQL rendering on the fixture ledger, with extra companies and entries where a case needs them.
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { openLedger, type Ledger } from '../../../tests/ledger/ledger';
import { checkTsql } from '../../../tools/sqldump/tsqlCheck';
import { postgres, tsql } from '@/data/sql/dialect';
import {
  customerCategoriesQuery, customerMinutesQuery, customerPerYearQuery, dashboardStatements,
  writesPerCustomerYearQuery, writesPerMonthYearQuery,
} from './statements';

type Row = Record<string, unknown>;

describe('T-SQL text', { timeout: 60_000 }, () => {
  it.each(Object.entries(dashboardStatements))('%s parses and keeps the rules', (_name, build) => {
    expect(checkTsql(build(tsql))).toEqual([]);
  });

  it('declares the place limit at the head and reads the tables by their bare names', () => {
    const sql = writesPerCustomerYearQuery(tsql);
    expect(sql.startsWith('SET NOCOUNT ON;\nDECLARE @topN INT = 5;\n')).toBe(true);
    // the entries are counted per company and year before the names are joined
    expect(sql).toMatch(/FROM ARTS a\s+GROUP BY a\.CMPCODE, YEAR\(a\.CREATEDATE\)\s+\) w\s+INNER JOIN CMP c ON c\.CMPCODE = w\.\[CMPCODE\]/);
    expect(sql).toContain('RANK() OVER (PARTITION BY w.[Year] ORDER BY w.[WriteCount] DESC)');
    for (const build of Object.values(dashboardStatements)) expect(build(tsql)).not.toMatch(/\.dbo\.|INCLUDE_NULL_VALUES|WITHOUT_ARRAY_WRAPPER/);
  });
});

/** Entries of `code` created in `year`-`month`, `count` of them, with ids from `first`. */
const entries = (first: number, code: number, year: number, count: number, month = 3) =>
  `INSERT INTO dbo.ARTS (ARTID, CMPCODE, MDATE, CREATEDATE) SELECT ${first} + g, ${code}, `
  + `make_timestamp(${year}, ${month}, 1, 0, 0, 0), make_timestamp(${year}, ${month}, 1, 0, 0, 0) FROM generate_series(1, ${count}) g;`;

const company = (code: number, name: string) =>
  `INSERT INTO dbo.CMP (CMPCODE, CMPNAME, CMPCATG) VALUES (${code}, '${name}', 3);`;

describe('on the fixture ledger', () => {
  let ledger: Ledger;
  beforeAll(async () => { ledger = await openLedger(); }, 180_000);
  afterAll(async () => { await ledger?.close(); });
  const run = (sql: string) => ledger.run<Row[]>(sql);

  it('counts customers per book type, by book type', async () => {
    expect(await run(customerCategoriesQuery(postgres))).toEqual([
      { category: 2, CustomerCount: 1 },
      { category: 3, CustomerCount: 8 },
    ]);
  });

  it('counts customers per year of FRDATE, newest first, those without one last and without Year', async () => {
    expect(await run(customerPerYearQuery(postgres))).toEqual([
      { Year: 2023, CustomerCount: 1 },
      { Year: 2022, CustomerCount: 1 },
      { Year: 2021, CustomerCount: 1 },
      { Year: 2020, CustomerCount: 1 },
      { CustomerCount: 5 },
    ]);
  });

  it('lists the companies by minutes, most first, those without minutes last', async () => {
    const rows = await run(customerMinutesQuery(postgres));
    expect(rows.slice(0, 3)).toEqual([
      { CMPNAME: "Άλφα Ο'Νηλ Α.Ε.", CMPCODE: 1, MINUTES: 120.5 },
      { CMPNAME: 'Βήτα Απλογραφική', CMPCODE: 2, MINUTES: 10 },
      { CMPNAME: 'Ζήτα Εμπόριο', CMPCODE: 6, MINUTES: 5 },
    ]);
    expect(rows.slice(3, 8).map((r) => r.MINUTES)).toEqual([0, 0, 0, 0, 0]);
    expect(rows[8]).toEqual({ CMPNAME: 'Γάμμα Χωρίς Κινήσεις', CMPCODE: 3 });
  });

  it('ranks the customers of every year by entries created, ties sharing a place', async () => {
    const rows = await run(writesPerCustomerYearQuery(postgres));
    const year = (y?: number) => rows.filter((r) => r.Year === y).map((r) => [r.CMPCODE, r.WriteCount]);
    // the entry without a creation date forms its own group, first
    expect(rows[0]).toEqual({ CMPCODE: 3, CMPNAME: 'Γάμμα Χωρίς Κινήσεις', WriteCount: 1 });
    expect(rows.slice(1).map((r) => r.Year)).toEqual([2020, 2022, 2023, 2024, 2024, 2024, 2024, 2024, 2025, 2025, 2025, 2025, 2025, 2025, 2025]);
    expect(year(2023)).toEqual([[1, 3]]);
    expect(year(2024).slice(0, 2)).toEqual([[1, 3], [2, 2]]);
    // counted by CREATEDATE: entry 112 of company 2 is dated in 2025; four companies tie at the fourth place
    expect(year(2025).slice(0, 3)).toEqual([[1, 13], [6, 12], [2, 8]]);
    expect(year(2025).slice(3).sort()).toEqual([[7, 1], [8, 1], [9, 1], [99990, 1]]);
  });

  it('counts the entries per month of creation, every company, in calendar order', async () => {
    const rows = await run(writesPerMonthYearQuery(postgres));
    expect(rows[0]).toEqual({ value: 1 });
    expect(rows.filter((r) => r.year === 2024)).toEqual([
      { year: 2024, month: 2, value: 1 },
      { year: 2024, month: 3, value: 4 },
      { year: 2024, month: 6, value: 1 },
      { year: 2024, month: 10, value: 1 },
      { year: 2024, month: 12, value: 1 },
    ]);
    const total = rows.reduce((sum, r) => sum + (r.value as number), 0);
    expect(total).toBe((await ledger.run<Row[]>('SELECT json_agg(c) FROM (SELECT COUNT(*) AS n FROM dbo.ARTS) c'))[0].n);
  });
});

describe('ranking with ties at the limit', () => {
  let ledger: Ledger;
  // 2030: counts 9, 8, 7, 6, 5, 5, 4, plus 20 entries of a code without a company;
  // 2031: counts 9, 7, 7, 5, 5, 5.
  const counts2030 = [9, 8, 7, 6, 5, 5, 4];
  const counts2031 = [9, 7, 7, 5, 5, 5];
  const extra = [
    ...counts2030.map((n, i) => company(2000 + i, `Εταιρεία ${i}`) + entries(10_000 + i * 100, 2000 + i, 2030, n)),
    entries(20_000, 4242, 2030, 20),
    ...counts2031.map((n, i) => company(3000 + i, `Εταιρία ${i}`) + entries(30_000 + i * 100, 3000 + i, 2031, n, 7)),
  ].join('\n');
  beforeAll(async () => { ledger = await openLedger(extra); }, 180_000);
  afterAll(async () => { await ledger?.close(); });

  it.each([
    [2030, [[2000, 9], [2001, 8], [2002, 7], [2003, 6], [2004, 5], [2005, 5]]],
    [2031, [[3000, 9], [3001, 7], [3002, 7], [3003, 5], [3004, 5], [3005, 5]]],
  ])('%i keeps every customer ranked up to fifth', async (year, expected) => {
    const rows = await ledger.run<Row[]>(writesPerCustomerYearQuery(postgres));
    const kept = rows.filter((r) => r.Year === year).map((r) => [r.CMPCODE, r.WriteCount]);
    // equal counts come in the database's order: compare them as sets of one count
    expect(kept.map(([, n]) => n)).toEqual(expected.map(([, n]) => n));
    expect(kept.map(([c]) => c).sort()).toEqual(expected.map(([c]) => c).sort());
  });

  it('counts the months of the added years', async () => {
    const rows = await ledger.run<Row[]>(writesPerMonthYearQuery(postgres));
    expect(rows.filter((r) => (r.year as number) >= 2030)).toEqual([
      { year: 2030, month: 3, value: 44 + 20 },
      { year: 2031, month: 7, value: 38 },
    ]);
  });
});

describe('on an empty ledger', () => {
  let ledger: Ledger;
  beforeAll(async () => { ledger = await openLedger('DELETE FROM dbo.TRNS; DELETE FROM dbo.ARTS; DELETE FROM dbo.CMP;'); }, 180_000);
  afterAll(async () => { await ledger?.close(); });

  it.each(Object.entries(dashboardStatements))('%s replies an empty array', async (_name, build) => {
    expect(await ledger.reply(build(postgres))).toBe('[]');
  });
});
