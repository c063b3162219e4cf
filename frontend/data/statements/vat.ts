// Monthly and quarterly VAT statements of the current year, with the one-period credit carry.
import { activeDialect, type SqlDialect } from '../sql/dialect';
import { column, companyLines, money, Statement, Sums } from '../sql/builder';

export const MONTH_NAMES = [
  'Ιανουάριος', 'Φεβρουάριος', 'Μάρτιος', 'Απρίλιος', 'Μάιος', 'Ιούνιος',
  'Ιούλιος', 'Αύγουστος', 'Σεπτέμβριος', 'Οκτώβριος', 'Νοέμβριος', 'Δεκέμβριος',
];

export const QUARTER_NAMES = ['1ο Τρίμηνο', '2ο Τρίμηνο', '3ο Τρίμηνο', '4ο Τρίμηνο'];

export interface VatRow {
  month: number;
  monthName: string;
  fpa: number;
  isCurrent: 0 | 1;
}

function vatStatement(
  code: number | string,
  year: number | string,
  currentMonth: number | string,
  quarterly: boolean,
  d: SqlDialect,
): string {
  const q = new Statement(d);
  const k = q.integer('k', code);
  const y = q.integer('y', year);
  const m = q.integer('m', currentMonth);
  // Lines of the year and of the period before its first one (December, or October to December).
  const from = q.declare('from', 'DATETIME', d.dateFromParts(`${y} - 1`, quarterly ? '10' : '12', '1'));
  const to = q.declare('to', 'DATETIME', d.dateFromParts(`${y} + 1`, '1', '1'));
  const s = new Sums(d);
  const names = quarterly ? QUARTER_NAMES : MONTH_NAMES;
  const last = names.length;
  const period = (month: string) => (quarterly ? `(${month} - 1) / 3 + 1` : month);
  const linePeriod = period(d.monthOf('a.MDATE'));
  const current = period(m);
  const sell = s.CD(['54-02-70', '54-02-8']);
  const buy = s.DC(['54-02-60', '54-02-1']);
  const values = names.map((name, i) => `(${i + 1}, ${d.text(name)})`).join(', ');
  return q.render(
    `WITH v AS (\n`
    + `  SELECT ${d.yearOf('a.MDATE')} AS vy, ${linePeriod} AS vp, ${money(`${sell} - ${buy}`)} AS balance\n`
    + `  ${companyLines(k)} AND a.MDATE >= ${from} AND a.MDATE < ${to}\n`
    + `  GROUP BY ${d.yearOf('a.MDATE')}, ${linePeriod}\n`
    + `), p AS (\n`
    + `  SELECT n.num, n.name, COALESCE(cur.balance, 0) AS own, COALESCE(prev.balance, 0) AS previous\n`
    + `  FROM (VALUES ${values}) AS n(num, name)\n`
    + `  LEFT JOIN v cur ON cur.vy = ${y} AND cur.vp = n.num\n`
    + `  LEFT JOIN v prev ON (n.num > 1 AND prev.vy = ${y} AND prev.vp = n.num - 1)\n`
    + `    OR (n.num = 1 AND prev.vy = ${y} - 1 AND prev.vp = ${last})\n`
    + `)\n`
    + `SELECT ${column(d, 'p.num', 'month')}, ${column(d, 'p.name', 'monthName')},\n`
    + `  ${column(d, money(`CASE WHEN p.num = ${current} AND p.previous < 0 THEN p.own + p.previous ELSE p.own END`), 'fpa')},\n`
    + `  ${column(d, `CASE WHEN p.num = ${current} THEN 1 ELSE 0 END`, 'isCurrent')}\n`
    + `FROM p\nORDER BY p.num`,
    { includeNulls: true },
  );
}

/** Twelve rows, one per month of `year`; `currentMonth` is the local clock's month. */
export function monthlyVatStatementQuery(
  code: number | string,
  year: number | string,
  currentMonth: number | string,
  d: SqlDialect = activeDialect(),
): string {
  return vatStatement(code, year, currentMonth, false, d);
}

/** Four rows, one per quarter of `year`; `currentMonth` is the local clock's month. */
export function quarterlyVatStatementQuery(
  code: number | string,
  year: number | string,
  currentMonth: number | string,
  d: SqlDialect = activeDialect(),
): string {
  return vatStatement(code, year, currentMonth, true, d);
}
