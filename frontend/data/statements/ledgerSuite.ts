// Every statement rendered for PostgreSQL and run on the fixture ledger; expected values are
// worked out by hand from the ledger's lines. Run on PGlite and on a PostgreSQL server.
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import type { Ledger } from '../../../tests/ledger/ledger';
import { postgresDialect } from '../sql/dialect';
import {
  customerRowQuery, monthlyEbidtaQuery, monthlyIncomeExpensesQuery, monthlySeriesQuery, periodCardsQuery,
  splitCounterparties, splitSeries, topCounterpartiesQuery, topPayablesQuery, topReceivablesQuery,
  type CounterpartyRow, type SeriesRow,
} from './summary';
import { monthlyVatStatementQuery, quarterlyVatStatementQuery } from './vat';
import { entryYearsQuery, yearPnlQuery } from './pnl';
import { customerSearchQuery, recentOrOldestCustomersQuery } from './lookup';
import { targetMetricsQuery } from './targetMetrics';
import { customerRatiosQuery } from './ratios';

const pg = postgresDialect();
const at = (moment: string) => postgresDialect({ now: `TIMESTAMP '${moment}'` });
const date = (year: number, month: number, day: number) => ({ year, month, day });


export function ledgerSuite(name: string, open: () => Promise<Ledger>): void {
  describe(name, () => {
    let ledger: Ledger;
    beforeAll(async () => { ledger = await open(); }, 180_000);
    afterAll(async () => { await ledger?.close(); });

    type Row = Record<string, unknown>;
    const run = <T = Row[]>(sql: string) => ledger.run<T>(sql);

    describe('customer row', () => {
      it('reads every column of the company, in order, nulls included', async () => {
        const row = await run<Row>(customerRowQuery('CMPCODE', '1', pg));
        expect(Object.keys(row)).toEqual(['CMPCODE', 'CMPNAME', 'VAT', 'CMPCATG', 'DIAKTITL', 'LASTLOGON', 'FRDATE', 'MINUTES', 'EMAIL']);
        expect(row).toMatchObject({ CMPCODE: 1, CMPNAME: "Άλφα Ο'Νηλ Α.Ε.", CMPCATG: 3, LASTLOGON: '2025-06-01T09:30:00', MINUTES: 120.5 });
        expect((await run<Row>(customerRowQuery('CMPCODE', 3, pg))).VAT).toBeNull();
      });

      it('replies an empty array for a company that does not exist', async () => {
        expect(await ledger.reply(customerRowQuery('CMPCODE', 404, pg))).toBe('[]');
      });
    });

    describe('period cards', () => {
      const keys = ['period', 'expenses', 'income', 'turnover', 'total_payroll', 'third_party_payments', 'fpa',
        'apografi_enarksis_ilikon_suskeuasias', 'apografi_liksis_ilikon_suskeuasias', 'ilika_suskeuasias', 'tameio'];

      it('compares the period with the same dates one year earlier', async () => {
        const rows = await run(periodCardsQuery(1, date(2025, 1, 1), date(2025, 6, 15), pg));
        expect(rows.map((r) => Object.keys(r))).toEqual([keys, keys]);
        // 54-02-90 stays out of fpa, 54-02-00 counts; the 16 June sale and the other companies' lines stay out.
        expect(rows[0]).toEqual({
          period: 'current_year', expenses: 540, income: 871.45, turnover: 806.45, total_payroll: 300,
          third_party_payments: 100, fpa: 84.55, apografi_enarksis_ilikon_suskeuasias: 40,
          apografi_liksis_ilikon_suskeuasias: 10, ilika_suskeuasias: 20, tameio: 1443,
        });
        // The last-year span ends on 15 June 2024 inclusive; selected lines that match nothing give 0.
        expect(rows[1]).toEqual({
          period: 'last_year', expenses: 100, income: 500, turnover: 500, total_payroll: 100,
          third_party_payments: 0, fpa: 0, apografi_enarksis_ilikon_suskeuasias: 0,
          apografi_liksis_ilikon_suskeuasias: 0, ilika_suskeuasias: 0, tameio: 200,
        });
      });

      it.each([
        // start on 29 February 2024: the year before starts on 28 February 2023 (33 + 44, not 44)
        [date(2024, 2, 29), date(2024, 12, 31), 500, 77],
        // end on 29 February 2024: that day's line counts; the year before ends on 28 February 2023
        [date(2023, 3, 1), date(2024, 2, 29), 244, 33],
      ])('shifts %o..%o a year back with 29 February as 28 February', async (start, end, current, last) => {
        const rows = await run(periodCardsQuery(1, start, end, pg));
        expect(rows.map((r) => r.turnover)).toEqual([current, last]);
      });

      it('counts a line in both rows when the period is longer than a year', async () => {
        // 2024-01-01..2025-06-15 against 2023-01-01..2024-06-15: the first half of 2024 is in both
        const rows = await run(periodCardsQuery(1, date(2024, 1, 1), date(2025, 6, 15), pg));
        expect(rows.map((r) => [r.period, r.turnover])).toEqual([['current_year', 1306.45], ['last_year', 577]]);
      });

      // The second row is the first row of the period a year earlier: each row reads its own span alone.
      it.each([
        [1, date(2025, 1, 1), date(2025, 6, 15)],
        [1, date(2024, 1, 1), date(2025, 6, 15)],
        [1, date(2023, 3, 1), date(2024, 2, 28)],
        [1, date(2023, 1, 1), date(2023, 12, 31)],
        [2, date(2025, 1, 1), date(2025, 12, 31)],
        [5, date(2021, 1, 1), date(2021, 12, 31)],
        [6, date(2026, 1, 1), date(2026, 2, 1)],
        [3, date(2022, 1, 1), date(2022, 12, 31)],
      ])('company %i, %o..%o: the year-earlier row is the earlier period\'s own row', async (code, start, end) => {
        const earlier = (day: typeof start) => date(day.year - 1, day.month, day.day);
        const [, last] = await run(periodCardsQuery(code, start, end, pg));
        const [own] = await run(periodCardsQuery(code, earlier(start), earlier(end), pg));
        expect(JSON.stringify({ ...last, period: 'current_year' })).toBe(JSON.stringify(own));
      });

      it('gives null measures for spans without lines, with the period still set', async () => {
        const rows = await run(periodCardsQuery(1, date(2022, 1, 1), date(2022, 12, 31), pg));
        expect(rows[0]).toEqual({ period: 'current_year', ...Object.fromEntries(keys.slice(1).map((k) => [k, null])) });
        expect(rows[1].period).toBe('last_year');
        expect(rows[1].tameio).toBeNull();
      });
    });

    describe('monthly EBIDTA and income-expenses', () => {
      it.each([
        // 64-15, 65-01 and 66 are not subtracted; 72 is not income; May has lines but no measure
        [2025, [[1, 806.45], [2, -300], [3, -100], [4, 60], [5, 0], [6, 999]]],
        [2024, [[2, 200], [3, -100], [6, 300]]],
        [2021, []],
      ])('EBIDTA of %i, one row per month with lines', async (year, expected) => {
        const rows = await run(monthlyEbidtaQuery(1, year, pg));
        expect(rows).toEqual(expected.map(([month, EBIDTA]) => ({ month, EBIDTA })));
      });

      it('income C(7) and expenses D(6) per month', async () => {
        const rows = await run(monthlyIncomeExpensesQuery(1, 2025, pg));
        expect(rows).toEqual([
          { month: 1, income: 806.45, expenses: 0 },
          { month: 2, income: 0, expenses: 300 },
          { month: 3, income: 0, expenses: 225 },
          { month: 4, income: 65, expenses: 15 },
          { month: 5, income: 0, expenses: 0 },
          { month: 6, income: 999, expenses: 0 },
        ]);
      });
    });

    describe('top receivables and payables', () => {
      it('groups by counterparty name and keeps the five largest', async () => {
        const rows = await run(topReceivablesQuery(6, pg));
        // the unnamed counterparty has no title; two counterparties named alike form one row;
        // the entry whose counterparty is unknown is left out
        expect(rows).toEqual([
          { amount: 1000 },
          { title: 'Πελάτης Α', amount: 525 },
          { title: 'Πελάτης Β', amount: 400 },
          { title: "Ο'Κόνορ & Σία [Αθήνα]", amount: 300 },
          { title: 'Πελάτης Δ', amount: 200 },
        ]);
      });

      it('fills the places with zero balances when few are positive; ties are the database\'s choice', async () => {
        const rows = await run(topPayablesQuery(6, pg));
        expect(rows).toHaveLength(5);
        expect(rows.slice(0, 2)).toEqual([{ title: 'Προμηθευτής Α', amount: 800 }, { title: 'Προμηθευτής Β', amount: 300 }]);
        expect(rows.slice(2).map((r) => r.amount)).toEqual([0, 0, 0]);
      });

      it.each([[99990], [3], [404]])('answers no rows for company %i', async (code) => {
        expect(await ledger.reply(topReceivablesQuery(code, pg))).toBe('[]');
        expect(await ledger.reply(topPayablesQuery(code, pg))).toBe('[]');
      });
    });

    describe('one pass for several lists', () => {
      it.each([[1, 2025], [1, 2024], [2, 2025], [6, 2025], [3, 2022], [404, 2025], [1, 2021]])(
        'company %i in %i: the monthly series are those of the monthly statements, keys and values alike',
        async (code, year) => {
          const split = splitSeries(await run<SeriesRow[]>(monthlySeriesQuery(code, year, pg)), year);
          const alone = [
            await run(monthlyEbidtaQuery(code, year, pg)), await run(monthlyEbidtaQuery(code, year - 1, pg)),
            await run(monthlyIncomeExpensesQuery(code, year, pg)),
          ];
          expect(JSON.stringify(split)).toBe(JSON.stringify(alone));
        },
      );

      /** The rows above the last place's amount exactly, and how many share the last amount. */
      const settled = (rows: Row[]) => {
        const last = rows.at(-1)?.amount;
        return { above: rows.filter((r) => r.amount !== last).map((r) => JSON.stringify(r)), atLast: rows.filter((r) => r.amount === last).length };
      };

      it.each([[6], [1], [2], [99990], [3], [404]])('company %i: the counterparties are those of the two top lists', async (code) => {
        const [receivables, payables] = splitCounterparties(await run<CounterpartyRow[]>(topCounterpartiesQuery(code, pg)));
        const [r, p] = [await run(topReceivablesQuery(code, pg)), await run(topPayablesQuery(code, pg))];
        // equal amounts take the last places in the database's order
        expect([settled(receivables), settled(payables)]).toEqual([settled(r), settled(p)]);
        expect([receivables.map((x) => x.amount), payables.map((x) => x.amount)]).toEqual([r.map((x) => x.amount), p.map((x) => x.amount)]);
      });
    });

    describe('VAT statements', () => {
      const monthly = async (month: number) => (await run<{ month: number; fpa: number; isCurrent: number }[]>(
        monthlyVatStatementQuery(2, 2025, month, pg)));

      it('lists twelve named months, 0 for months without lines', async () => {
        const rows = await monthly(3);
        expect(rows.map((r) => r.month)).toEqual([1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12]);
        expect(rows[0]).toEqual({ month: 1, monthName: 'Ιανουάριος', fpa: 500, isCurrent: 0 });
        expect(rows[11]).toEqual({ month: 12, monthName: 'Δεκέμβριος', fpa: 0, isCurrent: 0 });
        // 54-02-90 and 54-02-20 count in neither term; 54-02-85 is VAT on sales
        expect(rows.map((r) => r.fpa)).toEqual([500, -300, 700, 200, -100, -50, 80, 0, 0, 0, 0, 0]);
        expect(rows.map((r) => r.isCurrent)).toEqual([0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0]);
      });

      it.each([
        [1, 400], // December's credit (54-02-15 is VAT on purchases) carries into January
        [3, 700], // February's credit carries into March
        [5, -100], // April's positive balance does not carry
        [7, 30], // only the month just before carries, not May's credit
        [8, 0],
      ])('in month %i the current row carries the previous credit: %d', async (month, fpa) => {
        const rows = await monthly(month);
        expect(rows[month - 1]).toMatchObject({ fpa, isCurrent: 1 });
      });

      it.each([
        [2, [1130, 50, 80, 0], 1], // quarter 4 of the year before (October 30, December -200 + 100) carries
        [5, [1200, 50, 80, 0], 2],
        [12, [1200, 50, 80, 0], 4],
      ])('quarterly in month %i', async (month, fpa, current) => {
        const rows = await run<Row[]>(quarterlyVatStatementQuery(2, 2025, month, pg));
        expect(rows.map((r) => r.monthName)).toEqual(['1ο Τρίμηνο', '2ο Τρίμηνο', '3ο Τρίμηνο', '4ο Τρίμηνο']);
        expect(rows.map((r) => r.fpa)).toEqual(fpa);
        expect(rows.map((r) => r.isCurrent)).toEqual([1, 2, 3, 4].map((q) => (q === current ? 1 : 0)));
      });
    });

    describe('profit and loss', () => {
      it('lists the years of the entry headers, a header without date as an object without year', async () => {
        expect(await run(entryYearsQuery(1, pg))).toEqual([{ year: 2023 }, { year: 2024 }, { year: 2025 }]);
        expect(await run(entryYearsQuery(3, pg))).toEqual([{}, { year: 2022 }]);
        expect(await run(entryYearsQuery(404, pg))).toEqual([]);
      });

      it('computes one year in key order', async () => {
        const row = await run<Row>(yearPnlQuery(1, 2025, { month: 1, day: 1 }, { month: 12, day: 31 }, pg));
        expect(Object.entries(row)).toEqual(Object.entries({
          year: 2025, turnover: 1805.45, cost_of_goods_sold: 570, gross_profit: 1235.45, common_turnover: 50,
          gross_profit_and_common_turnover: 1285.45, operating_expenses: 540, amortization: 60, other_turnover: 10,
          other_expenses_damages: 15, credit_interest: 5, debt_interest: 25, pre_tax_and_interest_profit: 745.45,
          pre_tax_profit: 725.45,
        }));
      });

      it('applies months and days within the asked year', async () => {
        const row = await run<Row>(yearPnlQuery(1, 2025, { month: 3, day: 1 }, { month: '6', day: '15' }, pg));
        expect(row).toMatchObject({ turnover: 0, common_turnover: 50, operating_expenses: 240, pre_tax_and_interest_profit: -190, pre_tax_profit: -210 });
      });

      it.each([
        [1, 2025, 12, 1, 1, 31], // a span across the year end is empty
        [3, 2022, 1, 1, 12, 31], // headers without lines
      ])('replies [] for company %i in %i from %i/%i to %i/%i', async (code, year, sm, sd, em, ed) => {
        expect(await ledger.reply(yearPnlQuery(code, year, { month: sm, day: sd }, { month: em, day: ed }, pg))).toBe('[]');
      });

      it('fails when the end date does not exist in the year', async () => {
        await expect(ledger.reply(yearPnlQuery(1, 2025, { month: 1, day: 1 }, { month: 2, day: 29 }, pg))).rejects.toThrow();
      });
    });

    describe('customer lookups', () => {
      const search = (byVat: boolean, term: string, n: number | string = 5) =>
        run(customerSearchQuery(ledger.database, byVat, term, n, pg));

      it.each([
        [false, "Ο'Ν", [1]],
        [false, '100%', [5]],
        [false, 'Θήτα_', [8]],
        // pattern characters are taken literally
        [false, '_', [8]],
        [false, '%', [5]],
        [false, 'Ψ%λ', []],
        [false, '\\', []],
        [false, '[Άα]', []],
        // letter case aside, accents counted, as the office's Greek_CI_AS collation compares
        [false, 'ζήτα', [6]],
        [false, 'ΖΉΤΑ ΕΜΠΌΡΙΟ', [6]],
        [false, 'χωρίς', [3]],
        [false, 'ΧΩΡΊΣ', [3]],
        [false, 'θήτα_έ', [8]],
        [false, 'ζητα', []],
        [false, 'ΖΗΤΑ', []],
        [true, '_', []],
        [true, '0999%', []],
        [true, '9999999', [1, 2, 5, 6, 7]], // the first five in the database's order
        [true, '099999990', [99990]],
        [true, 'nothing', []],
      ])('by VAT %s, term %s', async (byVat, term, codes) => {
        const rows = await search(byVat, term);
        expect(rows.map((r) => r.CMPCODE).sort((a, b) => Number(a) - Number(b))).toEqual(codes);
      });

      it('returns the six columns and never finds a null VAT', async () => {
        const rows = await search(true, '', 10);
        expect(rows).toHaveLength(8);
        expect(rows.map((r) => r.CMPCODE)).not.toContain(3);
        expect(Object.keys(rows[0])).toEqual(['CMPCODE', 'CMPNAME', 'VAT', 'CMPCATG', 'DIAKTITL', 'LASTLOGON']);
      });

      it('orders by last update, missing dates first when earliest first', async () => {
        const recent = await run(recentOrOldestCustomersQuery(ledger.database, '3', true, pg));
        expect(recent).toEqual([
          { title: 'Ζήτα Εμπόριο', CMPCATG: 3, subtitle: '2025-06-10T00:00:00', CMPCODE: 6 },
          { title: "Άλφα Ο'Νηλ Α.Ε.", CMPCATG: 3, subtitle: '2025-06-01T09:30:00', CMPCODE: 1 },
          { title: 'Βήτα Απλογραφική', CMPCATG: 2, subtitle: '2025-05-01T00:00:00', CMPCODE: 2 },
        ]);
        const oldest = await run(recentOrOldestCustomersQuery(ledger.database, 3, false, pg));
        expect(oldest.slice(0, 2).map((r) => r.CMPCODE).sort()).toEqual([3, 8]);
        expect(oldest[2]).toMatchObject({ CMPCODE: 5, subtitle: '2020-01-01T00:00:00' });
        const all = await run(recentOrOldestCustomersQuery(ledger.database, 10, true, pg));
        expect(all.slice(-2).map((r) => r.subtitle)).toEqual([null, null]);
      });
    });

    describe('target metrics', () => {
      const june = at('2025-06-15 12:00:00');

      it('computes this year to date against the same span a year earlier', async () => {
        const rows = await run(targetMetricsQuery([1], june));
        expect(rows).toHaveLength(1);
        expect(Object.entries(rows[0])).toEqual(Object.entries({
          CMPCODE: 1, yoy_turnover: 0.61, yoy_expenses: 4.4, yoy_buy: 0, yoy_results: -0.17,
          current_year_turnover: 806.45, last_year_turnover: 500, current_year_expenses: 540, last_year_expenses: 100,
          current_year_buy: 570, last_year_buy: 0, current_year_results: 331.45, last_year_results: 400,
          gross_profit_percent: 0.57, tameio: 1443, total_payroll: 300, third_party_payments: 100,
          cost_of_goods_sold: 570, gross_profit: 236.45, pre_tax_and_interest_profit: -253.55, pre_tax_profit: -273.55,
        }));
      });

      it.each([
        // company, key, value
        [7, 'yoy_turnover', -1], // nothing this year against 100 last year
        [7, 'yoy_results', 0], // last year's results were exactly 0
        [8, 'yoy_results', -0.5], // -50 against -100: the divisor keeps its sign
        [8, 'yoy_expenses', -0.5],
        [9, 'yoy_turnover', 0.12], // a rise of 12.4 % in whole-percent steps
      ])('company %i: %s is %d', async (code, key, value) => {
        const [row] = await run(targetMetricsQuery([code], june));
        expect(row[key]).toBe(value);
      });

      it('gives a row of zeros for lines outside both spans and no row without lines', async () => {
        const rows = await run(targetMetricsQuery(['5', 3, 404, 1], june));
        expect(rows.map((r) => r.CMPCODE).sort()).toEqual([1, 5]);
        const five = rows.find((r) => r.CMPCODE === 5)!;
        expect(Object.values(five).slice(1).every((v) => v === 0)).toBe(true);
      });

      it('on 29 February ends the last-year span on 28 February', async () => {
        const [row] = await run(targetMetricsQuery([1], at('2024-02-29 10:00:00')));
        expect(row).toMatchObject({ current_year_turnover: 200, last_year_turnover: 33, yoy_turnover: 5.06 });
      });

      // The statement reads only the lines of its two spans; the same sums over every line of the
      // companies (the spans are tested inside each sum) give the same rows, keys and values.
      it.each([
        '2025-06-15 12:00:00', '2025-06-16 00:00:00', '2025-01-01 00:00:00', '2024-06-15 00:00:00',
        '2024-02-29 10:00:00', '2023-12-31 00:00:00', '2021-06-01 00:00:00',
      ])('now %s: the rows are those of the sums over every line', async (moment) => {
        const sql = targetMetricsQuery([1, 2, 3, 5, 6, 7, 8, 9, 99990, 404], at(moment));
        const everyLine = sql.replace(/\n\s*AND \(\(a\.MDATE[^\n]*/, '');
        expect(everyLine).not.toBe(sql);
        const byCode = (rows: Row[]) => JSON.stringify([...rows].sort((x, y) => Number(x.CMPCODE) - Number(y.CMPCODE)));
        expect(byCode(await run(sql))).toBe(byCode(await run(everyLine)));
      });
    });

    describe('ratios', () => {
      it('computes the seventeen ratios over the period', async () => {
        const row = await run<Row>(customerRatiosQuery(1, date(2025, 1, 1), date(2025, 6, 15), pg));
        expect(Object.entries(row)).toEqual(Object.entries({
          current_ratio: 1.61, quick_ratio: 1.26, cash_to_debt_ratio: 0.89,
          gross_profit_margin: 0.29, ebidta_margin: 0.58, clean_profit_margin: 0.36,
          accounts_receivable_turnover_ratio: 2, days_sales_outstanding: 83, days_payables_outstanding: 166,
          return_on_assets: -0.05, return_on_equity: -0.09, operating_return_on_assets: 0.13,
          total_assets_turnover_ratio: 0.31, receivables_turnover_ratio: 1.61,
          debt_to_assets_ratio: 0.57, current_assets_to_total_assets: 1, debt_coverage_ratio: 18.66,
        }));
      });

      describe('day counts', () => {
        // Company 4711, 1-7 March 2025 (7 days): receivables 200.01 (average 100.005) against sales of 7.00,
        // payables 100.05 against purchases of 14.00. Dividing first would give 100.0049999… and 50.0249999….
        beforeAll(async () => {
          await ledger.reply(`INSERT INTO dbo.ARTS (ARTID, CMPCODE, MDATE, CREATEDATE, custid)
            VALUES (47110001, 4711, TIMESTAMP '2025-03-02', TIMESTAMP '2025-03-02', NULL)`);
          await ledger.reply(`INSERT INTO dbo.TRNS (ARTID, CMPCODE, LCODE, CRDB, AMOUNT) VALUES
            (47110001, 4711, '30-00-0001', 0, 200.01), (47110001, 4711, '70-00-0000', 1, 7.00),
            (47110001, 4711, '50-00-0001', 1, 100.05), (47110001, 4711, '20-00-0000', 0, 14.00)`);
        });

        it.each([
          ['days_sales_outstanding', 100.01],
          ['days_payables_outstanding', 50.03],
        ])('%s multiplies by the days before dividing: %d', async (key, value) => {
          const row = await run<Row>(customerRatiosQuery(4711, date(2025, 3, 1), date(2025, 3, 7), pg));
          expect(row[key]).toBe(value);
        });
      });

      it('gives every ratio null for a company without lines', async () => {
        const row = await run<Row>(customerRatiosQuery(3, date(2025, 1, 1), date(2025, 6, 15), pg));
        expect(Object.keys(row)).toHaveLength(17);
        expect(Object.values(row).every((v) => v === null)).toBe(true);
      });

      it('with lines only before the period keeps the receivables and equity ratios at 0', async () => {
        const row = await run<Row>(customerRatiosQuery(1, date(2026, 1, 1), date(2026, 3, 31), pg));
        const zero = ['accounts_receivable_turnover_ratio', 'receivables_turnover_ratio', 'return_on_equity'];
        for (const [key, value] of Object.entries(row)) expect([key, value]).toEqual([key, zero.includes(key) ? 0 : null]);
      });
    });
  });
}
