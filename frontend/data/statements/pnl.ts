// Entry years and the profit and loss of one year's span.
import { activeDialect, type SqlDialect } from '../sql/dialect';
import { between, column, companyLines, Statement, Sums } from '../sql/builder';

/** The distinct years of the company's entry headers, ascending. */
export function entryYearsQuery(code: number | string, d: SqlDialect = activeDialect()): string {
  const q = new Statement(d);
  const k = q.integer('k', code);
  return q.render(
    `SELECT DISTINCT ${column(d, d.yearOf('a.MDATE'), 'year')}\nFROM ARTS a\nWHERE a.CMPCODE = ${k}\n`
    + `ORDER BY ${d.order(d.alias('year'), 'ASC')}`,
    {},
  );
}

export interface MonthDay {
  month: number | string;
  day: number | string;
}

/** Profit and loss over start..end, both placed in `year` (single row; none for an empty span). */
export function yearPnlQuery(
  code: number | string,
  year: number | string,
  start: MonthDay,
  end: MonthDay,
  d: SqlDialect = activeDialect(),
): string {
  const q = new Statement(d);
  const k = q.integer('k', code);
  const y = q.integer('y', year);
  const sm = q.integer('sm', start.month);
  const sd = q.integer('sd', start.day);
  const em = q.integer('em', end.month);
  const ed = q.integer('ed', end.day);
  const from = q.declare('from', 'DATETIME', d.dateFromParts(y, sm, sd));
  const to = q.declare('to', 'DATETIME', d.dateFromParts(y, em, ed));
  const s = new Sums(d);
  const year_ = d.yearOf('a.MDATE');
  return q.render(
    `WITH b AS (\n  SELECT ${year_} AS yr, ${s.C('70')} AS turnover, ${s.D('2')} AS cogs, ${s.C('71')} AS common,\n`
    + `    ${s.D('6')} AS opex, ${s.D('66')} AS amort, ${s.C('79')} AS other_in, ${s.D('69')} AS other_out,\n`
    + `    ${s.C('72')} AS credit_int, ${s.D('65')} AS debt_int\n`
    + `  ${companyLines(k)} AND ${between(from, to)}\n  GROUP BY ${year_}\n)\n`
    + `SELECT ${[
      column(d, 'yr', 'year'),
      column(d, 'turnover', 'turnover'),
      column(d, 'cogs', 'cost_of_goods_sold'),
      column(d, 'turnover - cogs', 'gross_profit'),
      column(d, 'common', 'common_turnover'),
      column(d, 'turnover - cogs + common', 'gross_profit_and_common_turnover'),
      column(d, 'opex', 'operating_expenses'),
      column(d, 'amort', 'amortization'),
      column(d, 'other_in', 'other_turnover'),
      column(d, 'other_out', 'other_expenses_damages'),
      column(d, 'credit_int', 'credit_interest'),
      column(d, 'debt_int', 'debt_interest'),
      column(d, 'turnover - cogs + common - opex', 'pre_tax_and_interest_profit'),
      column(d, 'turnover - cogs + common + credit_int - opex - debt_int', 'pre_tax_profit'),
    ].join(',\n  ')}\nFROM b`,
    { single: true, includeNulls: true },
  );
}
