// Target metrics of a list of companies: this year to date against the same span a year earlier.
import { activeDialect, type SqlDialect } from '../sql/dialect';
import { between, column, money, Statement, Sums } from '../sql/builder';
import { formatSqlValue } from '../sql/values';

export interface TargetMetricsRow {
  CMPCODE: number;
  yoy_turnover: number;
  yoy_expenses: number;
  yoy_buy: number;
  yoy_results: number;
  current_year_turnover: number;
  last_year_turnover: number;
  current_year_expenses: number;
  last_year_expenses: number;
  current_year_buy: number;
  last_year_buy: number;
  current_year_results: number;
  last_year_results: number;
  gross_profit_percent: number;
  tameio: number;
  total_payroll: number;
  third_party_payments: number;
  cost_of_goods_sold: number;
  gross_profit: number;
  pre_tax_and_interest_profit: number;
  pre_tax_profit: number;
}

/**
 * One row per listed code that has journal lines. The codes are checked integers; the
 * spans come from the database server's clock. Callers answer an empty list themselves.
 *
 * Only the lines of the two spans are summed (a date range the database can seek); a listed
 * company whose lines all lie outside them gets its row of zeros through a test for any line.
 */
export function targetMetricsQuery(codes: ReadonlyArray<number | string>, d: SqlDialect = activeDialect()): string {
  const list = formatSqlValue('integerList', codes, d);
  const q = new Statement(d);
  const now = q.declare('now', 'DATETIME', d.now());
  const cs = q.declare('cs', 'DATETIME', d.dateFromParts(d.yearOf(now), '1', '1'));
  const ls = q.declare('ls', 'DATETIME', d.yearBefore(cs));
  const le = q.declare('le', 'DATETIME', d.yearBefore(now));
  const cur = new Sums(d, between(cs, now));
  const last = new Sums(d, between(ls, le));
  // Per company: each sum under its name.
  const sums: [string, string][] = [
    ['cur_turnover', cur.C('70')],
    ['last_turnover', last.C('70')],
    ['cur_expenses', cur.D('6')],
    ['last_expenses', last.D('6')],
    ['cur_buy', cur.DC('2')],
    ['last_buy', last.DC('2')],
    ['cur_results', `${cur.C('7')} - ${cur.D('6')}`],
    ['last_results', `${last.C('7')} - ${last.D('6')}`],
    ['payroll', cur.D('60')],
    ['pack_open', cur.DC('25-00-00')],
    ['pack_close', cur.DC('25-00-01')],
    ['pack_materials', cur.DC('25-01')],
    ['cash', cur.DC('38')],
    ['cogs', cur.D('2')],
    ['common', cur.C('71')],
    ['fees', cur.D('64-01')],
    ['credit_int', cur.C('72')],
    ['debt_int', cur.D('65')],
  ];
  const yoy = (c: string, l: string) => money(`CASE WHEN ${l} = 0 THEN 0 ELSE (${c} - ${l}) / ${l} END`);
  const out = [
    column(d, 's.code', 'CMPCODE'),
    column(d, yoy('s.cur_turnover', 's.last_turnover'), 'yoy_turnover'),
    column(d, yoy('s.cur_expenses', 's.last_expenses'), 'yoy_expenses'),
    column(d, yoy('s.cur_buy', 's.last_buy'), 'yoy_buy'),
    column(d, yoy('s.cur_results', 's.last_results'), 'yoy_results'),
    column(d, money('s.cur_turnover'), 'current_year_turnover'),
    column(d, money('s.last_turnover'), 'last_year_turnover'),
    column(d, money('s.cur_expenses'), 'current_year_expenses'),
    column(d, money('s.last_expenses'), 'last_year_expenses'),
    column(d, money('s.cur_buy'), 'current_year_buy'),
    column(d, money('s.last_buy'), 'last_year_buy'),
    column(d, money('s.cur_results'), 'current_year_results'),
    column(d, money('s.last_results'), 'last_year_results'),
    column(d, money('CASE WHEN s.cur_turnover = 0 THEN 0 ELSE (s.cur_turnover - (s.payroll + s.pack_open + '
      + 's.pack_materials - s.pack_close)) / s.cur_turnover END'), 'gross_profit_percent'),
    column(d, money('s.cash'), 'tameio'),
    column(d, money('s.payroll'), 'total_payroll'),
    column(d, money('s.fees'), 'third_party_payments'),
    column(d, money('s.cogs'), 'cost_of_goods_sold'),
    column(d, money('s.cur_turnover - s.cogs'), 'gross_profit'),
    column(d, money('s.cur_turnover - s.cogs + s.common - s.cur_expenses'), 'pre_tax_and_interest_profit'),
    column(d, money('s.cur_turnover - s.cogs + s.common + s.credit_int - s.cur_expenses - s.debt_int'), 'pre_tax_profit'),
  ];
  const listed = codes.map((code) => `(${formatSqlValue('integer', code, d)})`).join(', ');
  return q.render(
    `WITH spans AS (\n  SELECT ${['a.CMPCODE AS code', ...sums.map(([name, sum]) => `${sum} AS ${name}`)].join(',\n    ')}\n  FROM TRNS t\n  INNER JOIN ARTS a ON a.ARTID = t.ARTID\n`
    + `  WHERE a.CMPCODE IN (${list}) AND t.CMPCODE = a.CMPCODE\n`
    + `    AND ((${between(cs, now)}) OR (${between(ls, le)}))\n  GROUP BY a.CMPCODE\n),\n`
    + `listed AS (\n  SELECT DISTINCT v.code FROM (VALUES ${listed}) AS v(code)\n),\n`
    + `s AS (\n  SELECT l.code,\n    ${sums.map(([name]) => `COALESCE(p.${name}, 0) AS ${name}`).join(',\n    ')}\n`
    + `  FROM listed l\n  LEFT JOIN spans p ON p.code = l.code\n`
    + `  WHERE p.code IS NOT NULL OR EXISTS (\n    SELECT 1 FROM TRNS t\n    INNER JOIN ARTS a ON a.ARTID = t.ARTID\n`
    + `    WHERE a.CMPCODE = l.code AND t.CMPCODE = l.code\n  )\n)\n`
    + `SELECT ${out.join(',\n  ')}\nFROM s`,
    { includeNulls: true },
  );
}
