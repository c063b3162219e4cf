// Customer search and the most / least recently updated customers, over the table named in full.
import { activeDialect, LIKE_ESCAPE, type SqlDialect } from '../sql/dialect';
import { column, Statement } from '../sql/builder';
import { formatSqlValue } from '../sql/values';

function companies(database: string, d: SqlDialect): string {
  return `${formatSqlValue('identifier', database, d)}.dbo.CMP`;
}

/** The first `count` companies whose VAT (or name) contains `term`, taken literally, letter case aside. */
export function customerSearchQuery(
  database: string,
  byVat: boolean,
  term: string,
  count: number | string,
  d: SqlDialect = activeDialect(),
): string {
  const n = formatSqlValue('integer', count, d);
  const pattern = formatSqlValue('contains', term, d);
  const columns = ['CMPCODE', 'CMPNAME', 'VAT', 'CMPCATG', 'DIAKTITL', 'LASTLOGON'].map((c) => column(d, c, c));
  return new Statement(d).render(
    `SELECT ${d.top(n)}${columns.join(', ')}\nFROM ${companies(database, d)}\n`
    + `WHERE ${d.caseless(byVat ? 'VAT' : 'CMPNAME')} LIKE ${d.caseless(pattern)} ESCAPE ${d.text(LIKE_ESCAPE)}${d.limit(n)}`,
    { includeNulls: true },
  );
}

/** The first `count` companies by LASTLOGON, latest first when `recentFirst`. */
export function recentOrOldestCustomersQuery(
  database: string,
  count: number | string,
  recentFirst: boolean,
  d: SqlDialect = activeDialect(),
): string {
  const n = formatSqlValue('integer', count, d);
  return new Statement(d).render(
    `SELECT ${d.top(n)}${column(d, 'CMPNAME', 'title')}, ${column(d, 'CMPCATG', 'CMPCATG')}, `
    + `${column(d, 'LASTLOGON', 'subtitle')}, ${column(d, 'CMPCODE', 'CMPCODE')}\n`
    + `FROM ${companies(database, d)}\nORDER BY ${d.order('LASTLOGON', recentFirst ? 'DESC' : 'ASC')}${d.limit(n)}`,
    { includeNulls: true },
  );
}
