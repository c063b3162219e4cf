// What the dashboard cards draw, worked out from the store's rows.
import type {
  CustomerCategoryRow, CustomerPerYearRow, WritesPerCustomerYearRow, WritesPerMonthYearRow,
} from '../store';

export const MONTHS = ['Ιαν', 'Φεβ', 'Μαρ', 'Απρ', 'Μαϊ', 'Ιουν', 'Ιουλ', 'Αυγ', 'Σεπ', 'Οκτ', 'Νοε', 'Δεκ'];

export const BAR_COLOURS = [
  '#3B82F6', '#8B5CF6', '#10B981', '#F59E0B', '#EF4444', '#06B6D4', '#84CC16', '#F97316',
  '#EC4899', '#6366F1', '#14B8A6', '#F59E0B', '#8B5CF6', '#10B981', '#3B82F6',
];

/** The distinct years of the rows, ascending; rows without a year offer none. */
export function yearsOffered<T>(rows: readonly T[], year: (row: T) => number | undefined): number[] {
  const years = new Set<number>();
  for (const row of rows) {
    const y = year(row);
    if (typeof y === 'number') years.add(y);
  }
  return [...years].sort((a, b) => a - b);
}

/** Twelve monthly counts of `year`, January first; rows outside 1-12 are skipped, a missing value counts 0. */
export function monthSeries(rows: readonly WritesPerMonthYearRow[], year: number): number[] {
  const values = new Array<number>(12).fill(0);
  for (const row of rows) {
    if (row.year !== year || typeof row.month !== 'number' || !Number.isInteger(row.month) || row.month < 1 || row.month > 12) continue;
    values[row.month - 1] = row.value ?? 0;
  }
  return values;
}

export const sum = (values: readonly number[]): number => values.reduce((total, v) => total + v, 0);

const percent = new Intl.NumberFormat('el-GR', { style: 'percent', minimumFractionDigits: 0, maximumFractionDigits: 2 });

export interface BookStats {
  total: number;
  /** The change between the two newest years, as a ratio (1 is 100 %). */
  change: number;
  absoluteChange: number;
  changeText: string;
  absoluteText: string;
  rising: boolean;
}

export function bookStats(customerCategories: readonly CustomerCategoryRow[], currentPreviousYear: readonly CustomerPerYearRow[]): BookStats {
  const total = sum(customerCategories.map((r) => r.CustomerCount ?? 0));
  let change = 1;
  let absoluteChange = 0;
  if (currentPreviousYear.length >= 2) {
    const current = currentPreviousYear[0].CustomerCount ?? 0;
    const old = currentPreviousYear[1].CustomerCount ?? 0;
    change = old === 0 ? 1 : (current - old) / old;
    absoluteChange = current - old;
  } else if (currentPreviousYear.length === 1) {
    absoluteChange = currentPreviousYear[0].CustomerCount ?? 0;
  }
  return {
    total,
    change,
    absoluteChange,
    changeText: percent.format(change),
    absoluteText: absoluteChange >= 0 ? `(+${absoluteChange})` : `(-${Math.abs(absoluteChange)})`,
    rising: change >= 0,
  };
}

const plural = (n: number, one: string, many: string) => `${n} ${n === 1 ? one : many}`;

/**
 * Minutes written as days, hours and minutes joined with " και "; a value that is not a whole
 * number is rounded to the nearest minute, and a row without minutes gives "-".
 */
export function minutesText(minutes: number | null | undefined): string {
  if (typeof minutes !== 'number' || !Number.isFinite(minutes)) return '-';
  const m = Math.max(0, Math.round(minutes));
  const days = Math.floor(m / 1440);
  const hours = Math.floor((m % 1440) / 60);
  const rest = m % 60;
  const parts: string[] = [];
  if (days > 0) parts.push(plural(days, 'μέρα', 'μέρες'));
  if (hours > 0) parts.push(plural(hours, 'ώρα', 'ώρες'));
  if (rest > 0 || parts.length === 0) parts.push(plural(rest, 'λεπτό', 'λεπτά'));
  return parts.join(' και ');
}

/** The rows of one year, in rank order. */
export function writersOfYear(rows: readonly WritesPerCustomerYearRow[], year: number): WritesPerCustomerYearRow[] {
  return rows.filter((r) => r.Year === year);
}

/** The x-axis labels of the customers-per-year chart: the years in row order, "-" for customers without one. */
export function yearLabels(rows: readonly CustomerPerYearRow[]): string[] {
  return rows.map((r) => (typeof r.Year === 'number' ? String(r.Year) : '-'));
}
