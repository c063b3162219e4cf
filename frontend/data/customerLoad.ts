// The statements of a customer's load: those that need only the code, sent together, and the one
// the customer's book type adds. Pure of stores, so that a window can send them before the
// store's code is in.
import type { CalendarDate } from './sql/values';
import type { CmpRow, Period, Row } from './customerStore';
import { monthlySeriesQuery, periodCardsQuery, topCounterpartiesQuery, type CounterpartyRow, type SeriesRow } from './statements/summary';
import { monthlyVatStatementQuery, quarterlyVatStatementQuery, type VatRow } from './statements/vat';
import { targetMetricsQuery, type TargetMetricsRow } from './statements/targetMetrics';

/** How a statement is sent (`runSqlQuery`). */
export type RunQuery = <T>(query: string, single?: boolean) => Promise<T>;

function calendarDate(date: Date): CalendarDate {
  return { year: date.getFullYear(), month: date.getMonth() + 1, day: date.getDate() };
}

export function defaultPeriod(now = new Date()): Period {
  return { start: { year: now.getFullYear(), month: 1, day: 1 }, end: calendarDate(now) };
}

/** True when the date text lies on or after 1 January 2023, local time; unreadable dates are not. */
export function usesMonthlyVat(frdate: unknown): boolean {
  if (typeof frdate !== 'string' && !(frdate instanceof Date)) return false;
  const date = frdate instanceof Date ? frdate : new Date(frdate);
  if (Number.isNaN(date.getTime())) return false;
  return date.getTime() >= new Date(2023, 0, 1).getTime();
}

/** The VAT statement of a single-entry customer for the year, monthly or quarterly by `frdate`. */
export function vatStatementQuery(code: number | string, frdate: unknown, year: number): string {
  const month = new Date().getMonth() + 1;
  return usesMonthlyVat(frdate) ? monthlyVatStatementQuery(code, year, month) : quarterlyVatStatementQuery(code, year, month);
}

export interface FigureReplies {
  cards: Promise<Row[]>;
  series: Promise<SeriesRow[]>;
  metrics: Promise<TargetMetricsRow[]>;
}

/**
 * The statements that need only the code, sent together: the period's cards, the three monthly
 * series (one pass over the two years' lines) and the target metrics.
 */
export function sendFigureStatements(run: RunQuery, code: number | string, period: Period, year: number): FigureReplies {
  return {
    cards: run<Row[]>(periodCardsQuery(code, period.start, period.end)),
    series: run<SeriesRow[]>(monthlySeriesQuery(code, year)),
    metrics: run<TargetMetricsRow[]>(targetMetricsQuery([code])),
  };
}

export type BookReply = [VatRow[], CounterpartyRow[]];

/** What a customer's book type adds: the VAT statement (single entry) or the counterparty lists. */
export function bookStatement(run: RunQuery, row: CmpRow, code: number | string, year: number): { kind: string; run: () => Promise<BookReply> } {
  if (row.CMPCATG === 2) {
    return {
      kind: usesMonthlyVat(row.FRDATE) ? 'monthly-vat' : 'quarterly-vat',
      run: () => run<VatRow[]>(vatStatementQuery(code, row.FRDATE, year)).then((fpa): BookReply => [fpa, []]),
    };
  }
  return { kind: 'counterparties', run: () => run<CounterpartyRow[]>(topCounterpartiesQuery(code)).then((rows): BookReply => [[], rows]) };
}

/** The row of a customer reply; a reply without a row (no such customer) fails the load. */
export function customerRow(reply: CmpRow | [], column: string, value: number | string): CmpRow {
  const row = Array.isArray(reply) ? undefined : reply;
  if (!row || row.CMPCODE === undefined || row.CMPCODE === null) throw new Error(`no customer with ${column} ${value}`);
  return row;
}
