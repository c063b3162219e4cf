// A customer's load sent by a window that opens on the customer's overview, before the store's
// code is in: the row and the statements that need only the code at once, the book type's one as
// soon as the row is in. The store's next load takes the replies over when it is for the same
// customer, period and year, instead of sending the statements again.
import { runSqlQuery } from '@/shell/bridge';
import type { CmpRow, Period } from './customerStore';
import { bookStatement, customerRow, defaultPeriod, sendFigureStatements, type BookReply, type FigureReplies } from './customerLoad';
import { customerRowQuery } from './statements/summary';

export interface EarlyLoad extends FigureReplies {
  row: Promise<CmpRow | []>;
  book: Promise<BookReply>;
}

/** A load not taken over by then is not taken at all: its replies may be out of date. */
export const EARLY_LOAD_KEPT_MS = 30_000;

let sent: { key: string; load: EarlyLoad; at: number } | undefined;

/** What a load by code is for: the customer, the period and the year of its monthly series. */
export function loadKey(code: number | string, period: Period, year: number): string {
  return JSON.stringify([String(code), period, year]);
}

/** The key of customer `code`'s load for the default period of `now`. */
export function earlyLoadKey(code: string, now = new Date()): string {
  return loadKey(code, defaultPeriod(now), now.getFullYear());
}

/** Sends the statements of customer `code`'s load for the default period of `now`. */
export function newEarlyLoad(code: string, now = new Date()): EarlyLoad {
  const period = defaultPeriod(now);
  const year = now.getFullYear();
  const row = runSqlQuery<CmpRow | []>(customerRowQuery('CMPCODE', code), true);
  const load: EarlyLoad = {
    row,
    ...sendFigureStatements(runSqlQuery, code, period, year),
    book: row.then((reply) => bookStatement(runSqlQuery, customerRow(reply, 'CMPCODE', code), code, year).run()),
  };
  // Whoever takes the load waits on these; until then a failure is not reported twice.
  for (const reply of Object.values(load) as Promise<unknown>[]) reply.catch(() => undefined);
  return load;
}

/** Keeps `load` for this window's next load of `key`. */
export function keepEarlyLoad(key: string, load: EarlyLoad, now = new Date()): void {
  sent = { key, load, at: now.getTime() };
}

/** Sends the load of customer `code` for the default period of `now`. */
export function sendEarlyLoad(code: string, now = new Date()): void {
  keepEarlyLoad(earlyLoadKey(code, now), newEarlyLoad(code, now), now);
}

/** The load sent for `key`, once, if sent within EARLY_LOAD_KEPT_MS; a load sent for anything else is dropped. */
export function takeEarlyLoad(key: string, now = Date.now()): EarlyLoad | undefined {
  const taken = sent;
  sent = undefined;
  return taken?.key === key && now - taken.at <= EARLY_LOAD_KEPT_MS ? taken.load : undefined;
}
