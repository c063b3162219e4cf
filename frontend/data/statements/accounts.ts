// The chart of accounts of one company (roots, the children of a branch) and the monthly
// amounts of chosen accounts over one calendar year.
import { activeDialect, type SqlDialect } from '../sql/dialect';
import { column, companyLines, inYear, money, Statement } from '../sql/builder';
import { formatSqlValue } from '../sql/values';

/** One account row as the account statements return it (`label` is the bare description). */
export interface AccountRow {
  value: string;
  CMPCODE: number;
  label?: string | null;
}

/** One month of `accountMonthlySeriesQuery`: `month` and one amount per account code. */
export type AccountMonthRow = { month: number } & Record<string, number>;

/** Account codes up to this length are branches; longer ones are leaves. */
export const BRANCH_CODE_LENGTH = 8;

/** The length of the children of an account: 2 → 5 → 8 → 13. */
export function childCodeLength(parent: string): number {
  return parent.length + (parent.length === BRANCH_CODE_LENGTH ? 5 : 3);
}

/** How a line of an account adds to its amount, by the code's first character. */
export type AccountRule = 'DC' | 'CD' | 'D' | 'C';

/**
 * Assets and receivables net debit against credit, liabilities credit against debit, expenses
 * count debits and income credits. Equity (4) and results (8) carry credit balances and are
 * netted like liabilities; any other class nets like an asset.
 */
export function accountRule(code: string): AccountRule {
  switch (code.charAt(0)) {
    case '4': case '5': case '8': return 'CD';
    case '6': return 'D';
    case '7': return 'C';
    default: return 'DC';
  }
}

function accountCode(code: unknown): string {
  if (typeof code !== 'string' || code.trim() === '') throw new Error(`Invalid account code: ${JSON.stringify(code)}`);
  return code;
}

/** `expr` begins with `code`, the LIKE wildcards of the code matched literally. */
function beginsWith(d: SqlDialect, expr: string, code: string): string {
  const escaped = code.replace(/[!%_[]/g, (c) => `!${c}`);
  return `${expr} LIKE ${formatSqlValue('text', `${escaped}%`, d)} ESCAPE ${formatSqlValue('text', '!', d)}`;
}

function length(d: SqlDialect, expr: string): string {
  return d.name === 'tsql' ? `LEN(${expr})` : `LENGTH(${expr})`;
}

function accountColumns(d: SqlDialect): string {
  return [column(d, 'acc.LCODE', 'value'), column(d, 'acc.CMPCODE', 'CMPCODE'), column(d, 'acc.LDESC', 'label')].join(', ');
}

/** The two-character accounts of the company that have journal lines under them, by code. */
export function accountRootsQuery(code: number | string, d: SqlDialect = activeDialect()): string {
  const q = new Statement(d);
  const k = q.integer('k', code);
  const dash = formatSqlValue('text', '-', d);
  return q.render(
    `SELECT ${accountColumns(d)}\nFROM dbo.ACCT acc\n`
    + `WHERE acc.CMPCODE = ${k} AND ${length(d, 'acc.LCODE')} = 2\n`
    + `  AND EXISTS (SELECT 1 FROM dbo.TRNS t WHERE t.CMPCODE = acc.CMPCODE\n`
    // The line's code cut before its first "-" is the root: two characters, then "-".
    + `    AND SUBSTRING(t.LCODE, 1, 2) = acc.LCODE AND SUBSTRING(t.LCODE, 3, 1) = ${dash}`
    + ` AND SUBSTRING(t.LCODE, 1, 1) <> ${dash} AND SUBSTRING(t.LCODE, 2, 1) <> ${dash})\n`
    + `ORDER BY ${d.order(d.alias('value'), 'ASC')}`,
    {},
  );
}

/** The accounts one level under `parent` that have journal lines under them, in no set order. */
export function accountChildrenQuery(code: number | string, parent: string, d: SqlDialect = activeDialect()): string {
  const account = accountCode(parent);
  const q = new Statement(d);
  const k = q.integer('k', code);
  const size = formatSqlValue('integer', childCodeLength(account), d);
  return q.render(
    `SELECT ${accountColumns(d)}\nFROM dbo.ACCT acc\n`
    + `WHERE acc.CMPCODE = ${k} AND ${beginsWith(d, 'acc.LCODE', account)} AND ${length(d, 'acc.LCODE')} = ${size}\n`
    + `  AND EXISTS (SELECT 1 FROM dbo.TRNS t WHERE t.CMPCODE = acc.CMPCODE\n`
    + `    AND SUBSTRING(t.LCODE, 1, ${length(d, 'acc.LCODE')}) = acc.LCODE)`,
    {},
  );
}

/** The condition that a line belongs to the account: the exact code for a leaf, else its prefix. */
function lineOf(d: SqlDialect, code: string): string {
  return code.length > BRANCH_CODE_LENGTH
    ? `t.LCODE = ${formatSqlValue('text', code, d)}`
    : beginsWith(d, 't.LCODE', code);
}

function amountOf(d: SqlDialect, code: string): string {
  const line = lineOf(d, code);
  const signed = {
    DC: 'CASE WHEN t.CRDB = 0 THEN t.AMOUNT WHEN t.CRDB = 1 THEN -t.AMOUNT ELSE 0 END',
    CD: 'CASE WHEN t.CRDB = 1 THEN t.AMOUNT WHEN t.CRDB = 0 THEN -t.AMOUNT ELSE 0 END',
    D: 'CASE WHEN t.CRDB = 0 THEN t.AMOUNT ELSE 0 END',
    C: 'CASE WHEN t.CRDB = 1 THEN t.AMOUNT ELSE 0 END',
  }[accountRule(code)];
  return money(`SUM(CASE WHEN ${line} THEN ${signed} ELSE 0 END)`);
}

/**
 * One row per month of `year` in which the company has journal lines: `month` and, for every
 * distinct code of `accounts`, the month's amount of that account in a column named by the code.
 */
export function accountMonthlySeriesQuery(
  code: number | string,
  year: number | string,
  accounts: readonly string[],
  d: SqlDialect = activeDialect(),
): string {
  const codes = [...new Set(accounts.map(accountCode))];
  if (codes.length === 0) throw new Error('No account to sum');
  const q = new Statement(d);
  const k = q.integer('k', code);
  const y = q.integer('y', year);
  const january = q.declare('from', 'DATETIME', d.dateFromParts(y, '1', '1'));
  const month = d.monthOf('a.MDATE');
  const sums = codes.map((c) => column(d, amountOf(d, c), c));
  return q.render(
    `SELECT ${column(d, month, 'month')},\n  ${sums.join(',\n  ')}\n`
    + `${companyLines(k)} AND ${inYear(d, january)}\nGROUP BY ${month}\nORDER BY ${month}`,
    {},
  );
}
