// Calendar dates (year, month 1-12, day; no time, no zone) for the period picker: month grids
// with weeks from Sunday, el-GR texts, and picking a range by its two days.
import type { CalendarDate } from '@/data/sql/values';
import type { Period } from '@/data/customerStore';

export type Day = CalendarDate;

const LOCALE = 'el-GR';

const asDate = (d: Day) => new Date(d.year, d.month - 1, d.day);
const fromDate = (date: Date): Day => ({ year: date.getFullYear(), month: date.getMonth() + 1, day: date.getDate() });

export function compareDays(a: Day, b: Day): number {
  return a.year - b.year || a.month - b.month || a.day - b.day;
}

export const sameDay = (a: Day | undefined, b: Day | undefined) => !!a && !!b && compareDays(a, b) === 0;

export function today(now = new Date()): Day {
  return fromDate(now);
}

/** 1 January of the current year to today. */
export function yearToDate(now = new Date()): Period {
  return { start: { year: now.getFullYear(), month: 1, day: 1 }, end: today(now) };
}

/** The first day of the month `by` months after the month of `d`. */
export function shiftMonth(d: Day, by: number): Day {
  return fromDate(new Date(d.year, d.month - 1 + by, 1));
}

export interface GridDay {
  date: Day;
  inMonth: boolean;
}

/** The weeks (Sunday to Saturday) that hold the days of the month of `month`. */
export function monthWeeks(month: Day): GridDay[][] {
  const first = new Date(month.year, month.month - 1, 1);
  const start = new Date(month.year, month.month - 1, 1 - first.getDay());
  const weeks: GridDay[][] = [];
  for (let cursor = start; ; ) {
    const week: GridDay[] = [];
    for (let i = 0; i < 7; i++) {
      const date = fromDate(cursor);
      week.push({ date, inMonth: date.month === month.month && date.year === month.year });
      cursor = new Date(cursor.getFullYear(), cursor.getMonth(), cursor.getDate() + 1);
    }
    weeks.push(week);
    if (cursor.getFullYear() * 12 + cursor.getMonth() > month.year * 12 + month.month - 1) break;
  }
  return weeks;
}

const monthFormat = new Intl.DateTimeFormat(LOCALE, { month: 'long', year: 'numeric' });
const mediumFormat = new Intl.DateTimeFormat(LOCALE, { dateStyle: 'medium' });
const fullFormat = new Intl.DateTimeFormat(LOCALE, { dateStyle: 'full' });

/** The full month name and the year, e.g. "Ιανουάριος 2026". */
export const monthHeading = (month: Day) => monthFormat.format(asDate(month));

/** Narrow week-day names from Sunday. */
export const WEEKDAY_HEADINGS: readonly string[] = Array.from({ length: 7 }, (_, i) =>
  new Intl.DateTimeFormat(LOCALE, { weekday: 'narrow' }).format(new Date(2023, 0, 1 + i)));

export const mediumDate = (d: Day) => mediumFormat.format(asDate(d));
export const fullDate = (d: Day) => fullFormat.format(asDate(d));

/** The period button's text: both days, the start alone while no end is chosen, or the invitation. */
export function periodText(range: { start?: Day; end?: Day } | null | undefined): string {
  if (!range?.start) return 'Επιλογή ημερομηνίας';
  return range.end ? `${mediumDate(range.start)} - ${mediumDate(range.end)}` : mediumDate(range.start);
}

export function withinBounds(d: Day, lowest: Day, highest: Day): boolean {
  return compareDays(d, lowest) >= 0 && compareDays(d, highest) <= 0;
}

/** A range being picked: the range in force, and the first day of a new one once it is picked. */
export interface RangeSelection {
  range: Period;
  anchor: Day | null;
}

/** The range to draw: the new start alone while the second day is awaited. */
export function shownRange(selection: RangeSelection): { start: Day; end?: Day } {
  return selection.anchor ? { start: selection.anchor } : selection.range;
}

/** Picks a day: the first starts a new range, the second completes it (the earlier of the two is the start). */
export function pickDay(selection: RangeSelection, day: Day): { selection: RangeSelection; completed?: Period } {
  if (!selection.anchor) return { selection: { range: selection.range, anchor: day } };
  const [start, end] = compareDays(selection.anchor, day) <= 0 ? [selection.anchor, day] : [day, selection.anchor];
  const range = { start, end };
  return { selection: { range, anchor: null }, completed: range };
}

/** Gives up a range being picked; the range in force stays. */
export function cancelPick(selection: RangeSelection): RangeSelection {
  return { range: selection.range, anchor: null };
}
