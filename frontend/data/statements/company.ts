// The name of one company, for the company codes in notice texts.
import { activeDialect, type SqlDialect } from '../sql/dialect';
import { column, Statement } from '../sql/builder';
import { formatSqlValue } from '../sql/values';

/** CMPNAME of at most one company with that code, as one JSON record with nulls included. */
export function companyNameQuery(code: number | string, d: SqlDialect = activeDialect()): string {
  const literal = formatSqlValue('integer', code, d);
  return new Statement(d).render(
    `SELECT ${d.top('1')}${column(d, 'CMPNAME', 'CMPNAME')}\nFROM CMP\nWHERE ${d.column('CMPCODE')} = ${literal}${d.limit('1')}`,
    { single: true, includeNulls: true },
  );
}
