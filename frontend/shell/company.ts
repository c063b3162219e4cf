// Company codes in notice texts ("CMPCODE-123") replaced by the company's name.
import { runSqlQuery } from './bridge';
import { lentService } from './stores/lentServices';

export const UNKNOWN_COMPANY = 'Άγνωστο';

export interface ResolvedCompany {
  cmpName: string;
  toBeReplaced: string;
}

type Runner = (query: string, single: boolean) => Promise<unknown>;
type Statement = (code: string) => string;

// The statement is the data layer's; it is looked up when a code is found.
const lentCompanyNameQuery: Statement = (code) => lentService('companyNameQuery')(code);

/**
 * Finds the first "CMPCODE-" followed by digits in `message` and looks the company up.
 * Nothing when the text holds no code; a failed statement fails the call.
 */
export async function resolveCmpCodeName(
  message: string,
  run: Runner = runSqlQuery,
  query: Statement = lentCompanyNameQuery,
): Promise<ResolvedCompany | undefined> {
  const match = /CMPCODE-(\d+)/.exec(message);
  if (!match) return undefined;
  const row = (await run(query(match[1]), true)) as { CMPNAME?: unknown };
  const name = row?.CMPNAME;
  return { cmpName: typeof name === 'string' && name !== '' ? name : UNKNOWN_COMPANY, toBeReplaced: match[0] };
}

/** The message (markup) with the found code replaced by the company's name, which is text and is escaped. */
export function putCompanyName(message: string, found: ResolvedCompany): string {
  const text = found.cmpName.replace(/&/g, '&amp;').replace(/</g, '&lt;').replace(/>/g, '&gt;');
  return message.replace(found.toBeReplaced, () => text);
}
