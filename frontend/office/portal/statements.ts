// The portal's company lookups on CMP, named bare (the connection's database).
import { activeDialect, type SqlDialect } from '../../data/sql/dialect';
import { column, Statement } from '../../data/sql/builder';
import { formatSqlValue, type CmpColumn } from '../../data/sql/values';

/** Every company with the columns the registration wizard offers; null columns left out. */
export function officeClientsQuery(d: SqlDialect = activeDialect()): string {
  const columns = ['CMPCODE', 'CMPNAME', 'EMAIL', 'VAT'].map((c) => column(d, c, c));
  return new Statement(d).render(`SELECT ${columns.join(', ')}\nFROM CMP`, {});
}

/** What a lookup by name reads: the code for a push, the name to title a window, the address to answer a request. */
export type ClientLookup = 'push' | 'window' | 'request';

const LOOKUP_COLUMNS: Record<ClientLookup, CmpColumn[]> = {
  push: ['CMPCODE'],
  window: ['CMPCODE', 'CMPNAME'],
  request: ['CMPCODE', 'EMAIL'],
};

/** The first company whose CMPNAME equals `name`, letter case aside, as one object (an empty list when none). */
export function clientByNameQuery(name: string, lookup: ClientLookup, d: SqlDialect = activeDialect()): string {
  const one = formatSqlValue('integer', 1, d);
  const columns = LOOKUP_COLUMNS[lookup].map((c) => column(d, c, c));
  return new Statement(d).render(
    `SELECT ${d.top(one)}${columns.join(', ')}\nFROM CMP\nWHERE ${d.caseless('CMPNAME')} = ${d.caseless(formatSqlValue('text', name, d))}${d.limit(one)}`,
    { includeNulls: true, single: true },
  );
}
