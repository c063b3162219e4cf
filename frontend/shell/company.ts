// Company codes in notice texts ("CMPCODE-123") replaced by the company's name.
import { activeDialect, type SqlDialect } from '@/data/sql/dialect';
import { companyNameQuery } from '@/data/statements/company';
import { runSqlQuery } from './bridge';

export { companyNameQuery };

export const UNKNOWN_COMPANY = 'Άγνωστο';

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
