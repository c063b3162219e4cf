// Customer row, period cards, monthly EBIDTA, monthly income-expenses, top receivables and payables.
import { activeDialect, type SqlDialect } from '../sql/dialect';
import {
  between, column, companyLines, EBIDTA_EXPENSES, EBIDTA_INCOME, inYear, money, Statement, Sums,
} from '../sql/builder';
import { CMP_COLUMNS, formatSqlValue, type CalendarDate, type CmpColumn } from '../sql/values';

const INTEGER_COLUMNS: ReadonlySet<string> = new Set(['CMPCODE', 'CMPCATG', 'MINUTES']);

/** Every column of the one company row whose `column` equals `value` (single row). */
export function customerRowQuery(
  columnName: CmpColumn | string,
  value: number | string,
  d: SqlDialect = activeDialect(),
): string {
  const name = formatSqlValue('column', columnName, d);
  const literal = INTEGER_COLUMNS.has(columnName)
    ? formatSqlValue('integer', value, d)
    : formatSqlValue('text', String(value), d);
  // PostgreSQL folds the ledger's column names to lower case, so it names them one by one.
  const columns = d.name === 'tsql'
    ? '*'
    : CMP_COLUMNS.map((c) => column(d, c, c)).join(', ');
  return new Statement(d).render(
    `SELECT ${columns}\nFROM CMP\nWHERE ${name} = ${literal}`,
    { single: true, includeNulls: true },
  );
}

const CARD_KEYS = [
  'expenses', 'income', 'turnover', 'total_payroll', 'third_party_payments', 'fpa',
  'apografi_enarksis_ilikon_suskeuasias', 'apografi_liksis_ilikon_suskeuasias', 'ilika_suskeuasias', 'tameio',
] as const;

/** The card measures in the order of CARD_KEYS. */
function cardMeasures(s: Sums): string[] {
  const vat = { of: ['54-02'], except: ['54-02-9'] };
  return [
    s.D('6'), s.C('7'), s.C('70'), s.D('60'), s.D('64-01'), `${s.C(vat)} - ${s.D(vat)}`,
    s.DC('25-00-00'), s.DC('25-00-01'), s.DC('25-01'), s.DC('38'),
  ];
}

/**
 * Two rows: the period, and the same dates one year earlier; null measures for an empty span.
 * One pass over the lines of both spans: they are summed per span membership, account and
 * side, each row's measures are taken from the sums of its span (a line in both spans, when
 * the period is longer than a year, counts in both), and a span without lines gets nulls.
 */
export function periodCardsQuery(
  code: number | string,
  start: CalendarDate,
  end: CalendarDate,
  d: SqlDialect = activeDialect(),
): string {
  const q = new Statement(d);
  const k = q.integer('k', code);
  const from = q.date('start', start);
  const to = q.date('end', end);
  const spans = [between(from, to), between(d.yearBefore(from), d.yearBefore(to))];
  const flags = spans.map((span) => `CASE WHEN ${span} THEN 1 ELSE 0 END`);
  const inSpan = ['t.in_current', 't.in_last'];
  const grouped = `SELECT ${flags[0]} AS in_current, ${flags[1]} AS in_last, t.LCODE AS LCODE, t.CRDB AS CRDB,\n`
    + `      SUM(t.AMOUNT) AS AMOUNT, COUNT(*) AS line_count\n    `
    + `${companyLines(k).replace(/\n/g, '\n    ')} AND ((${spans[0]}) OR (${spans[1]}))\n`
    + `    GROUP BY ${flags[0]}, ${flags[1]}, t.LCODE, t.CRDB`;
  const sums = inSpan.flatMap((flag, i) => [
    `SUM(CASE WHEN ${flag} = 1 THEN t.line_count ELSE 0 END) AS n${i}`,
    ...cardMeasures(new Sums(d, `${flag} = 1`)).map((measure, m) => `${measure} AS m${i}_${m}`),
  ]);
  const pick = (m: number) => `CASE WHEN p.ord = 1 AND c.n0 > 0 THEN c.m0_${m} WHEN p.ord = 2 AND c.n1 > 0 THEN c.m1_${m} END`;
  return q.render(
    `SELECT ${column(d, 'p.label', 'period')},\n  ${CARD_KEYS.map((key, m) => column(d, pick(m), key)).join(',\n  ')}\n`
    + `FROM (\n  SELECT ${sums.join(',\n    ')}\n  FROM (\n    ${grouped}\n  ) t\n) c\n`
    + `CROSS JOIN (VALUES (1, ${d.text('current_year')}), (2, ${d.text('last_year')})) AS p(ord, label)\n`
    + `ORDER BY p.ord`,
    { includeNulls: true },
  );
}

/** One row per month of year `year` with lines: month and EBIDTA. */
export function monthlyEbidtaQuery(code: number | string, year: number | string, d: SqlDialect = activeDialect()): string {
  const q = new Statement(d);
  const k = q.integer('k', code);
  const y = q.integer('y', year);
  const january = q.declare('from', 'DATETIME', d.dateFromParts(y, '1', '1'));
  const s = new Sums(d);
  const month = d.monthOf('a.MDATE');
  return q.render(
    `SELECT ${column(d, month, 'month')},\n  `
    + `${column(d, money(`${s.C(EBIDTA_INCOME)} - ${s.D(EBIDTA_EXPENSES)}`), 'EBIDTA')}\n`
    + `${companyLines(k)} AND ${inYear(d, january)}\nGROUP BY ${month}\nORDER BY ${month}`,
    { includeNulls: true },
  );
}

/** One row per month of year `year` with lines: month, income C(7), expenses D(6). */
export function monthlyIncomeExpensesQuery(
  code: number | string,
  year: number | string,
  d: SqlDialect = activeDialect(),
): string {
  const q = new Statement(d);
  const k = q.integer('k', code);
  const y = q.integer('y', year);
  const january = q.declare('from', 'DATETIME', d.dateFromParts(y, '1', '1'));
  const s = new Sums(d);
  const month = d.monthOf('a.MDATE');
  return q.render(
    `SELECT ${column(d, month, 'month')},\n  ${column(d, money(s.C('7')), 'income')},\n  `
    + `${column(d, money(s.D('6')), 'expenses')}\n`
    + `${companyLines(k)} AND ${inYear(d, january)}\nGROUP BY ${month}\nORDER BY ${month}`,
    { includeNulls: true },
  );
}

function topCounterparties(code: number | string, amount: (s: Sums) => string, d: SqlDialect): string {
  const q = new Statement(d);
  const k = q.integer('k', code);
  const s = new Sums(d);
  return q.render(
    `SELECT ${d.top('5')}${column(d, 'c.CUSTNAME', 'title')},\n  ${column(d, money(amount(s)), 'amount')}\n`
    + `${companyLines(k, '\nINNER JOIN CUST c ON c.CUSTID = a.custid')} AND ${k} < 99990\n`
    + `GROUP BY c.CUSTNAME\nORDER BY ${d.order(d.alias('amount'), 'DESC')}${d.limit('5')}`,
    {},
  );
}

/** The five counterparties with the largest D−C(30), over every date. */
export function topReceivablesQuery(code: number | string, d: SqlDialect = activeDialect()): string {
  return topCounterparties(code, (s) => s.DC('30'), d);
}

/** The five counterparties with the largest C−D(50), over every date. */
export function topPayablesQuery(code: number | string, d: SqlDialect = activeDialect()): string {
  return topCounterparties(code, (s) => s.CD('50'), d);
}

export interface SeriesRow {
  year: number;
  month: number;
  EBIDTA: number | null;
  income: number | null;
  expenses: number | null;
}

/**
 * The overview's three monthly series in one pass: one row per month with lines of the years
 * `year` − 1 and `year`: year, month, EBIDTA, income C(7) and expenses D(6), as the monthly
 * statements compute them. `splitSeries` gives the three lists. The lines are summed per
 * posting date, account and side first, and the measures taken from those sums.
 */
export function monthlySeriesQuery(code: number | string, year: number | string, d: SqlDialect = activeDialect()): string {
  const q = new Statement(d);
  const k = q.integer('k', code);
  const y = q.integer('y', year);
  const january = q.declare('from', 'DATETIME', d.dateFromParts(y, '1', '1'));
  const s = new Sums(d);
  const yearOf = d.yearOf('t.MDATE');
  const month = d.monthOf('t.MDATE');
  return q.render(
    `SELECT ${column(d, yearOf, 'year')}, ${column(d, month, 'month')},\n  `
    + `${column(d, money(`${s.C(EBIDTA_INCOME)} - ${s.D(EBIDTA_EXPENSES)}`), 'EBIDTA')},\n  `
    + `${column(d, money(s.C('7')), 'income')},\n  ${column(d, money(s.D('6')), 'expenses')}\n`
    + `FROM (\n  SELECT a.MDATE AS MDATE, t.LCODE AS LCODE, t.CRDB AS CRDB, SUM(t.AMOUNT) AS AMOUNT\n  `
    + `${companyLines(k).replace(/\n/g, '\n  ')} AND a.MDATE >= ${d.addYears(january, -1)} AND a.MDATE < ${d.addYears(january, 1)}\n`
    + `  GROUP BY a.MDATE, t.LCODE, t.CRDB\n) t\n`
    + `GROUP BY ${yearOf}, ${month}\nORDER BY ${d.order(yearOf, 'ASC')}, ${d.order(month, 'ASC')}`,
    { includeNulls: true },
  );
}

/** The replies of monthlyEbidtaQuery for `year` and `year` − 1 and of monthlyIncomeExpensesQuery for `year`. */
export function splitSeries(rows: readonly SeriesRow[], year: number): [
  { month: number; EBIDTA: number | null }[], { month: number; EBIDTA: number | null }[],
  { month: number; income: number | null; expenses: number | null }[],
] {
  const of = (y: number) => rows.filter((r) => Number(r.year) === y);
  return [
    of(year).map((r) => ({ month: r.month, EBIDTA: r.EBIDTA })),
    of(year - 1).map((r) => ({ month: r.month, EBIDTA: r.EBIDTA })),
    of(year).map((r) => ({ month: r.month, income: r.income, expenses: r.expenses })),
  ];
}

export interface CounterpartyRow {
  title?: string;
  receivable: number;
  payable: number;
  receivable_place: number;
  payable_place: number;
}

/**
 * The top receivables and payables in one pass: every counterparty among the five largest by
 * D−C(30) or by C−D(50) with both amounts and its place in each list. `splitCounterparties`
 * gives the two lists. The lines are summed per entry counterparty first, then per name.
 */
export function topCounterpartiesQuery(code: number | string, d: SqlDialect = activeDialect()): string {
  const q = new Statement(d);
  const k = q.integer('k', code);
  const s = new Sums(d);
  const receivable = money('SUM(p.receivable)');
  const payable = money('SUM(p.payable)');
  const g = (name: string) => `g.${d.alias(name)}`;
  return q.render(
    `SELECT ${['title', 'receivable', 'payable', 'receivable_place', 'payable_place'].map((c) => column(d, g(c), c)).join(', ')}\n`
    + `FROM (\n  SELECT ${column(d, 'c.CUSTNAME', 'title')},\n  ${column(d, receivable, 'receivable')},\n  `
    + `${column(d, payable, 'payable')},\n  `
    + `${column(d, `ROW_NUMBER() OVER (ORDER BY ${receivable} DESC)`, 'receivable_place')},\n  `
    + `${column(d, `ROW_NUMBER() OVER (ORDER BY ${payable} DESC)`, 'payable_place')}\n  `
    + `FROM (\n    SELECT a.custid AS custid, ${s.DC('30')} AS receivable, ${s.CD('50')} AS payable\n    `
    + `${companyLines(k).replace(/\n/g, '\n    ')} AND ${k} < 99990\n    GROUP BY a.custid\n  ) p\n  `
    + `INNER JOIN CUST c ON c.CUSTID = p.custid\n  GROUP BY c.CUSTNAME\n) g\n`
    + `WHERE ${g('receivable_place')} <= 5 OR ${g('payable_place')} <= 5\n`
    + `ORDER BY ${d.order(g('receivable_place'), 'ASC')}`,
    {},
  );
}

/** The replies of topReceivablesQuery and topPayablesQuery: {title, amount}, largest first. */
export function splitCounterparties(rows: readonly CounterpartyRow[]): [
  { title?: string; amount: number }[], { title?: string; amount: number }[],
] {
  const list = (amount: 'receivable' | 'payable') => rows
    .filter((r) => r[`${amount}_place`] <= 5)
    .sort((a, b) => a[`${amount}_place`] - b[`${amount}_place`])
    .map((r) => (r.title === undefined ? { amount: r[amount] } : { title: r.title, amount: r[amount] }));
  return [list('receivable'), list('payable')];
}
