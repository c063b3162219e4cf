// Company codes in notice texts ("CMPCODE-123") replaced by the company's name.
import { activeDialect, type SqlDialect } from '@/data/sql/dialect';
import { column, Statement } from '@/data/sql/builder';
import { formatSqlValue } from '@/data/sql/values';
import { runSqlQuery } from './bridge';

export const UNKNOWN_COMPANY = 'Άγνωστο';

/** CMPNAME of at most one company with that code, as one JSON record with nulls included. */
export function companyNameQuery(code: number | string, d: SqlDialect = activeDialect()): string {
  const literal = formatSqlValue('integer', code, d);
  return new Statement(d).render(
    `SELECT ${d.top('1')}${column(d, 'CMPNAME', 'CMPNAME')}\nFROM CMP\nWHERE ${d.column('CMPCODE')} = ${literal}${d.limit('1')}`,
    { single: true, includeNulls: true },
  );
}

export interface ResolvedCompany {
  cmpName: string;
  toBeReplaced: string;
}

type Runner = (query: string, single: boolean) => Promise<unknown>;

/**
 * Finds the first "CMPCODE-" followed by digits in `message` and looks the company up.
 * Nothing when the text holds no code; a failed statement fails the call.
 */
export async function resolveCmpCodeName(
  message: string,
  run: Runner = runSqlQuery,
  d: SqlDialect = activeDialect(),
): Promise<ResolvedCompany | undefined> {
  const match = /CMPCODE-(\d+)/.exec(message);
  if (!match) return undefined;
  const row = (await run(companyNameQuery(match[1], d), true)) as { CMPNAME?: unknown };
  const name = row?.CMPNAME;
  return { cmpName: typeof name === 'string' && name !== '' ? name : UNKNOWN_COMPANY, toBeReplaced: match[0] };
}

/** The message (markup) with the found code replaced by the company's name, which is text and is escaped. */
export function putCompanyName(message: string, found: ResolvedCompany): string {
  const text = found.cmpName.replace(/&/g, '&amp;').replace(/</g, '&lt;').replace(/>/g, '&gt;');
  return message.replace(found.toBeReplaced, () => text);
}
