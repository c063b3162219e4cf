// @vitest-environment node
// The T-SQL of the account statements, with ordinary and hostile account codes.
import { describe, expect, it } from 'vitest';
import { tsql } from '../sql/dialect';
import { checkTsql, scan } from '../../../tools/sqldump/tsqlCheck';
import { accountChildrenQuery, accountMonthlySeriesQuery, accountRootsQuery } from './accounts';

const hostile = ["30'; DROP TABLE TRNS; --", '3%_[x]', '30]] --', 'Ο\'Νηλ'];

const cases: [string, string][] = [
  ['roots', accountRootsQuery(1, tsql)],
  ['roots of a code given as text', accountRootsQuery('0001', tsql)],
  ['children of 30-00', accountChildrenQuery(1, '30-00', tsql)],
  ['monthly series', accountMonthlySeriesQuery(1, 2024, ['30', '30-00-00-0001', '50', '60', '70', '40'], tsql)],
  ...hostile.map((code): [string, string] => [`children of ${code}`, accountChildrenQuery(1, code, tsql)]),
  ['monthly series of hostile codes', accountMonthlySeriesQuery('7', '2024', hostile, tsql)],
];

describe('account statements in T-SQL', { timeout: 60_000 }, () => {
  it.each(cases)('%s parses and keeps the rules', (_name, sql) => {
    expect(checkTsql(sql)).toEqual([]);
  });

  it('carries hostile codes only inside literals and bracketed names', () => {
    for (const [, sql] of cases) expect(scan(sql).code).not.toMatch(/DROP|Νηλ|--/);
  });

  it('matches LIKE wildcards of a code literally and quotes it as a column name', () => {
    const sql = accountMonthlySeriesQuery(1, 2024, ['3%_[x]', '30]] --'], tsql);
    expect(sql).toContain("t.LCODE LIKE N'3!%!_![x]%' ESCAPE N'!'");
    expect(sql).toContain('AS [3%_[x]]]');
    expect(sql).toContain('AS [30]]]] --]');
    expect(accountChildrenQuery(1, '30-0_', tsql)).toContain("acc.LCODE LIKE N'30-0!_%' ESCAPE N'!' AND LEN(acc.LCODE) = 8");
  });

  it('writes one column per distinct code and an exact match for a leaf', () => {
    const sql = accountMonthlySeriesQuery(1, 2024, ['30', '30', '30-00-00-0001'], tsql);
    expect(sql.match(/AS \[30\]/g)).toHaveLength(1);
    expect(sql).toContain("t.LCODE = N'30-00-00-0001'");
    expect(sql).toContain('DECLARE @y INT = 2024;');
  });

  it.each([
    ['a company code with a letter', () => accountRootsQuery('1a', tsql)],
    ['a negative year', () => accountMonthlySeriesQuery(1, -2024, ['30'], tsql)],
    ['no account', () => accountMonthlySeriesQuery(1, 2024, [], tsql)],
    ['an empty code', () => accountChildrenQuery(1, ' ', tsql)],
    ['a code that is not text', () => accountMonthlySeriesQuery(1, 2024, [30 as unknown as string], tsql)],
  ])('refuses %s before building', (_name, build) => {
    expect(build).toThrow();
  });
});
