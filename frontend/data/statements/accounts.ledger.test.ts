// @vitest-environment node
// The account statements rendered for PostgreSQL on the fixture ledger, with company 41 added
// (accounts.fixture.ts); the monthly amounts are worked out by hand from its lines.
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { openLedger, type Ledger } from '../../../tests/ledger/ledger';
import { postgresDialect } from '../sql/dialect';
import { accountChildrenQuery, accountMonthlySeriesQuery, accountRootsQuery, type AccountRow } from './accounts';
import { company41 } from './accounts.fixture';

const pg = postgresDialect();


describe('account statements on the fixture ledger', () => {
  let ledger: Ledger;
  beforeAll(async () => { ledger = await openLedger(company41); }, 180_000);
  afterAll(async () => { await ledger?.close(); });

  const codes = (rows: AccountRow[]) => rows.map((r) => r.value);

  describe('roots', () => {
    it.each([
      // 31 has a line without "-", 64 lines of another company only, 99 none
      [41, ['30', '38', '40', '50', '60', '70']],
      [1, ['30', '38', '60', '70']],
      [3, []],
    ])('of company %i are the two-character accounts with lines under them, by code', async (company, expected) => {
      expect(codes(await ledger.run<AccountRow[]>(accountRootsQuery(company, pg)))).toEqual(expected);
    });

    it('carry the code, the company and the description', async () => {
      const [first] = await ledger.run<AccountRow[]>(accountRootsQuery(41, pg));
      expect(first).toEqual({ value: '30', CMPCODE: 41, label: 'Πελάτες' });
    });
  });

  describe('children', () => {
    it.each([
      // 30-01 has no lines, 30-000 is not five characters long
      ['30', ['30-0_', '30-00']],
      ['30-00', ['30-00-00', '30-00-01']],
      // "_" is no wildcard: 30-00-00 and 30-00-01 are not under 30-0_
      ['30-0_', ['30-0_-00']],
      // eight characters give thirteen; 30-00-00-0003 has no lines
      ['30-00-00', ['30-00-00-0001', '30-00-00-0002']],
      ['30-00-00-0001', []],
      ['38-00', []],
    ])('of %s', async (parent, expected) => {
      const rows = await ledger.run<AccountRow[]>(accountChildrenQuery(41, parent, pg));
      expect(codes(rows).sort()).toEqual(expected.sort());
    });
  });

  describe('monthly series', () => {
    const accounts = ['30', '30-00', '30-00-00-0001', '30-0_', '38', '40', '50', '60', '70'];
    const month = (m: number, values: number[]) => ({ month: m, ...Object.fromEntries(accounts.map((a, i) => [a, values[i]])) });

    it('sums each account by its class over the months with lines', async () => {
      const rows = await ledger.run(accountMonthlySeriesQuery(41, 2024, accounts, pg));
      expect(rows).toEqual([
        // 30 nets debits against credits; 70 counts credits only, so the debit of 10 does not lower it
        month(1, [130, 130, 80, 0, 0, 0, 0, 0, 100]),
        // a thirteen-character code matches exactly, not 30-00-00-00011; 60 counts debits only, 50 and 40 C−D;
        // the line of another company's entry counts for nobody
        month(3, [1005, 1005, 0, 0, 0, 50, 300, 200, 0]),
        month(7, [0, 0, 0, 0, 1, 0, 0, 0, 0]),
        // 30-0_ matches its own line only, and 30-00 does not take it
        month(12, [7, 0, 0, 7, 0, 0, 0, 0, 0]),
      ]);
    });

    it('reads one calendar year, and nothing for a year without lines', async () => {
      expect(await ledger.run(accountMonthlySeriesQuery(41, 2023, ['38', '30'], pg))).toEqual([{ month: 5, 38: 1000, 30: 0 }]);
      expect(await ledger.reply(accountMonthlySeriesQuery(41, 2022, ['38'], pg))).toBe('[]');
    });
  });
});
