// The companies of a customer category, for the dashboard's category lists.
import { activeDialect, type SqlDialect } from '../sql/dialect';
import { column, Statement } from '../sql/builder';
import { formatSqlValue } from '../sql/values';

/** The companies with the given codes: CMPCODE, CMPNAME, LASTLOGON, in the database's order. */
export function categoryCustomersQuery(codes: ReadonlyArray<number | string>, d: SqlDialect = activeDialect()): string {
  const list = formatSqlValue('integerList', codes, d);
  const columns = ['CMPCODE', 'CMPNAME', 'LASTLOGON'].map((c) => column(d, c, c));
  return new Statement(d).render(`SELECT ${columns.join(', ')}\nFROM CMP\nWHERE ${d.column('CMPCODE')} IN (${list})`, {});
}
