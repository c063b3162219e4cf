// Every statement the front end sends to the accounting database, built with sample values.
import type { SqlDialect } from '../../frontend/data/sql/dialect';
import {
  customerRowQuery, monthlyEbidtaQuery, monthlyIncomeExpensesQuery, monthlySeriesQuery, periodCardsQuery,
  topCounterpartiesQuery, topPayablesQuery, topReceivablesQuery,
} from '../../frontend/data/statements/summary';
import { monthlyVatStatementQuery, quarterlyVatStatementQuery } from '../../frontend/data/statements/vat';
import { entryYearsQuery, yearPnlQuery } from '../../frontend/data/statements/pnl';
import { customerSearchQuery, recentOrOldestCustomersQuery } from '../../frontend/data/statements/lookup';
import { targetMetricsQuery } from '../../frontend/data/statements/targetMetrics';
import { customerRatiosQuery } from '../../frontend/data/statements/ratios';
import { accountChildrenQuery, accountMonthlySeriesQuery, accountRootsQuery } from '../../frontend/data/statements/accounts';
import {
  customerCategoriesQuery, customerMinutesQuery, customerPerYearQuery, writesPerCustomerYearQuery, writesPerMonthYearQuery,
} from '../../frontend/office/dashboard/statements';

export interface SampleStatement {
  name: string;
  build(d: SqlDialect): string;
}

export interface Samples {
  code: number | string;
  codes: (number | string)[];
  database: string;
  term: string;
  year: number;
  month: number;
}

export const ordinarySamples: Samples = {
  code: 1, codes: [1, 2, 6], database: 'Tabulexa', term: 'Άλφα', year: 2025, month: 6,
};

/** Inputs that a careless builder would let change the statement. */
export const hostileSamples: Samples[] = [
  { code: '0001', codes: ['7', 9, '0'], database: 'acc]ting', term: "O'Brien", year: 2024, month: 1 },
  { code: 99990, codes: [99990], database: "Λογιστική'; DROP TABLE CMP; --", term: '];--', year: 2024, month: 12 },
  { code: 2, codes: [2], database: '[x]]', term: "100% '' _ Ο'Νηλ", year: 2023, month: 2 },
];

export function statements(s: Samples): SampleStatement[] {
  const start = { year: s.year, month: 1, day: 1 };
  const end = { year: s.year, month: s.month, day: s.month === 2 ? 29 : 28 };
  return [
    { name: 'customer-row', build: (d) => customerRowQuery('CMPCODE', s.code, d) },
    { name: 'period-cards', build: (d) => periodCardsQuery(s.code, start, end, d) },
    { name: 'monthly-ebidta', build: (d) => monthlyEbidtaQuery(s.code, s.year, d) },
    { name: 'monthly-income-expenses', build: (d) => monthlyIncomeExpensesQuery(s.code, s.year, d) },
    { name: 'top-receivables', build: (d) => topReceivablesQuery(s.code, d) },
    { name: 'top-payables', build: (d) => topPayablesQuery(s.code, d) },
    { name: 'monthly-series', build: (d) => monthlySeriesQuery(s.code, s.year, d) },
    { name: 'top-counterparties', build: (d) => topCounterpartiesQuery(s.code, d) },
    { name: 'monthly-vat', build: (d) => monthlyVatStatementQuery(s.code, s.year, s.month, d) },
    { name: 'quarterly-vat', build: (d) => quarterlyVatStatementQuery(s.code, s.year, s.month, d) },
    { name: 'entry-years', build: (d) => entryYearsQuery(s.code, d) },
    { name: 'year-pnl', build: (d) => yearPnlQuery(s.code, s.year, { month: 1, day: 1 }, { month: s.month, day: 28 }, d) },
    { name: 'customer-search-vat', build: (d) => customerSearchQuery(s.database, true, s.term, 5, d) },
    { name: 'customer-search-name', build: (d) => customerSearchQuery(s.database, false, s.term, '10', d) },
    { name: 'recent-customers', build: (d) => recentOrOldestCustomersQuery(s.database, '5', true, d) },
    { name: 'oldest-customers', build: (d) => recentOrOldestCustomersQuery(s.database, 3, false, d) },
    { name: 'target-metrics', build: (d) => targetMetricsQuery(s.codes, d) },
    { name: 'customer-ratios', build: (d) => customerRatiosQuery(s.code, start, end, d) },
    { name: 'account-roots', build: (d) => accountRootsQuery(s.code, d) },
    { name: 'account-children', build: (d) => accountChildrenQuery(s.code, '30', d) },
    { name: 'account-monthly-series', build: (d) => accountMonthlySeriesQuery(s.code, s.year, ['30', '38-00', '70-00-00-0000'], d) },
    { name: 'dashboard-customer-categories', build: (d) => customerCategoriesQuery(d) },
    { name: 'dashboard-customers-per-year', build: (d) => customerPerYearQuery(d) },
    { name: 'dashboard-customer-minutes', build: (d) => customerMinutesQuery(d) },
    { name: 'dashboard-writes-per-customer-year', build: (d) => writesPerCustomerYearQuery(d) },
    { name: 'dashboard-writes-per-month-year', build: (d) => writesPerMonthYearQuery(d) },
  ];
}
