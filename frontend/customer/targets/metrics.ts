// The metrics a target can follow, how their values are written, and the figures of the
// targets tab: current values, goals, progress and achievement.
import type { Target, TargetType } from '@/data/targets';
import type { TargetMetricsRow } from '@/data/statements/targetMetrics';

export type MetricKind = 'percent' | 'euro';
export type MetricField = Exclude<keyof TargetMetricsRow, 'CMPCODE'>;

export interface Metric {
  title: string;
  valueField: MetricField;
  kind: MetricKind;
  /** Options of the goal field: percent with up to two decimals of a point, euros with the accounting sign. */
  formatOptions: Intl.NumberFormatOptions;
  step: number;
}

const PERCENT_FIELD: Intl.NumberFormatOptions = { style: 'percent', maximumFractionDigits: 2 };
const EURO_FIELD: Intl.NumberFormatOptions = { style: 'currency', currency: 'EUR', currencyDisplay: 'symbol', currencySign: 'accounting' };

const percentMetric = (title: string, valueField: MetricField): Metric => ({
  title, valueField, kind: 'percent', formatOptions: PERCENT_FIELD, step: 0.01,
});
const euroMetric = (title: string, valueField: MetricField): Metric => ({
  title, valueField, kind: 'euro', formatOptions: EURO_FIELD, step: 1,
});

export const relationalMetrics: readonly Metric[] = [
  percentMetric('Κύκλος εργασιών', 'yoy_turnover'),
  percentMetric('Αγορές', 'yoy_buy'),
  percentMetric('Έξοδα', 'yoy_expenses'),
  percentMetric('Αποτελέσματα', 'yoy_results'),
];

export const thresholdedMetrics: readonly Metric[] = [
  euroMetric('Κύκλος εργασιών', 'current_year_turnover'),
  euroMetric('Αγορές', 'current_year_buy'),
  euroMetric('Έξοδα', 'current_year_expenses'),
  euroMetric('Αποτελέσματα', 'current_year_results'),
];

export const extraThresholdedMetrics: readonly Metric[] = [
  percentMetric('% Μικτού Κέρδους', 'gross_profit_percent'),
  euroMetric('Ταμείο', 'tameio'),
  euroMetric('Μισθοδοσία', 'total_payroll'),
  euroMetric('Πληρωμές Τρίτων', 'third_party_payments'),
  euroMetric('Κόστος Πωληθέντων', 'cost_of_goods_sold'),
  euroMetric('Μικτό Αποτέλεσμα', 'gross_profit'),
  euroMetric('Αποτέλεσμα Προ Φόρων & Τόκων', 'pre_tax_and_interest_profit'),
  euroMetric('Αποτέλεσμα Προ Φόρων', 'pre_tax_profit'),
];

export const DEFAULT_METRIC = 'Κύκλος εργασιών';
export const DOUBLE_ENTRY = 3;

/** Every metric of a type, whoever looks. */
export function metricTable(type: TargetType): readonly Metric[] {
  return type === 'relational' ? relationalMetrics : [...thresholdedMetrics, ...extraThresholdedMetrics];
}

/** The metrics offered on a tab: the extra thresholded ones need the permission and double-entry books. */
export function offeredMetrics(type: TargetType, canViewAllBookTypes: boolean, bookType: unknown): readonly Metric[] {
  if (type === 'relational') return relationalMetrics;
  return canViewAllBookTypes && Number(bookType) === DOUBLE_ENTRY
    ? [...thresholdedMetrics, ...extraThresholdedMetrics]
    : thresholdedMetrics;
}

/** The metric a title names in a type's table. */
export function metricOf(type: TargetType | string, title: string): Metric | undefined {
  if (type !== 'relational' && type !== 'thresholded') return undefined;
  return metricTable(type).find((m) => m.title === title);
}

const percentText = new Intl.NumberFormat('el-GR', { style: 'percent', minimumFractionDigits: 0, maximumFractionDigits: 2 });
const euroText = new Intl.NumberFormat('el-GR', {
  style: 'currency', currency: 'EUR', minimumFractionDigits: 0, maximumFractionDigits: 2,
});

/** A value in its metric's format, with 0 to 2 decimals. */
export function formatMetricValue(kind: MetricKind, value: number): string {
  return kind === 'percent' ? percentText.format(value) : euroText.format(value);
}

/** A number read from a record; null when it holds none. */
export function readNumber(value: unknown): number | null {
  if (value === null || value === undefined || value === '') return null;
  const number = typeof value === 'number' ? value : Number(value);
  return Number.isFinite(number) ? number : null;
}

/** The metrics row's value at a field; null without a row or a readable value. */
export function currentValue(row: Partial<TargetMetricsRow> | null | undefined, field: string): number | null {
  if (!row) return null;
  return readNumber((row as Record<string, unknown>)[field]);
}

/** A relational current value as points with exactly two decimals ("12.00"). */
export function relationalCurrentText(value: number): string {
  return (value * 100).toFixed(2);
}

/** A relational goal as points rounded to at most two decimals ("-15", "7", "12.5"). */
export function relationalGoalText(value: number): string {
  const points = Math.round(value * 100 * 100) / 100;
  return String(Object.is(points, -0) ? 0 : points);
}

/**
 * How close a thresholded target is to its goal, 0 to 100: full when the goal is 0 or the test
 * passes; otherwise the ratio of the nearer to the farther of current value and goal when they
 * lie on the same side of zero, and empty when they do not.
 */
export function thresholdProgress(current: number | null, goal: number | null, isSmaller: boolean): number {
  if (goal === 0) return 100;
  if (current === null || goal === null) return 0;
  const achieved = isSmaller ? current <= goal : current >= goal;
  if (achieved) return 100;
  if (Math.sign(current) !== Math.sign(goal) || current === 0) return 0;
  const ratio = Math.abs(current) < Math.abs(goal) ? current / goal : goal / current;
  return Math.min(100, Math.max(0, ratio * 100));
}

export interface Achievement {
  achieved: number;
  total: number;
  percent: number;
}

/** Achieved and total targets of a type, and the share achieved in percent. */
export function achievement(targets: readonly Target[], type: TargetType): Achievement {
  const ofType = targets.filter((t) => t.type === type);
  const achieved = ofType.filter((t) => t.currently_achieved === true).length;
  return { achieved, total: ofType.length, percent: ofType.length === 0 ? 0 : (achieved / ofType.length) * 100 };
}

/** Targets of a type following a metric title, in list order. */
export function targetsShown(targets: readonly Target[], type: TargetType, title: string): Target[] {
  return targets.filter((t) => t.type === type && t.name === title);
}

/** Targets of a type; for one metric title when given. */
export function countOf(targets: readonly Target[], type: TargetType, title?: string): number {
  return targets.filter((t) => t.type === type && (title === undefined || t.name === title)).length;
}

const createdText = new Intl.DateTimeFormat('el-GR', {
  year: 'numeric', month: 'long', day: 'numeric', hour: '2-digit', minute: '2-digit',
});
const dayText = new Intl.DateTimeFormat('el-GR', { day: 'numeric', month: 'long', year: 'numeric' });

/** A calendar day text "YYYY-MM-DD" as a local date; null when unreadable. */
export function parseDay(text: unknown): Date | null {
  if (typeof text !== 'string') return null;
  const match = /^(\d{4})-(\d{2})-(\d{2})/.exec(text);
  if (!match) return null;
  const date = new Date(Number(match[1]), Number(match[2]) - 1, Number(match[3]));
  return Number.isNaN(date.getTime()) ? null : date;
}

/** A target's creation time as its card shows it; empty when it has none. */
export function formatCreated(value: unknown): string {
  if (typeof value !== 'string' && !(value instanceof Date)) return '';
  const date = new Date(value);
  return Number.isNaN(date.getTime()) ? '' : createdText.format(date);
}

/** A notification's start day as its card shows it; the text as it stands when unreadable. */
export function formatNotifyFrom(value: unknown): string {
  const day = parseDay(value);
  return day ? dayText.format(day) : String(value ?? '');
}
