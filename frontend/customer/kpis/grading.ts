// Value texts, grades and gauge fills of the ratio cards.
import { OPEN_BAND_MAX, type AssessmentRange, type KpiDefinition } from '@/data/kpiDefinitions';

export type BadgeStyle = 'destructive' | 'warning' | 'secondary' | 'success' | 'info' | 'default' | 'outline';

export const NOT_AVAILABLE = 'Μη Διαθέσιμο';
export const UNCLASSIFIED = 'Μη Κατηγοριοποιημένο';
export const NO_VALUE = 'Μ/Δ';

const UNCLASSIFIED_BAR = 'oklch(55.1% .027 264.364)';
const MUTED_BAR = 'var(--muted)';

/** Band colour → bar colour and badge style. */
export const COLOR_MAP: Record<string, { bar: string; badge: BadgeStyle }> = {
  red: { bar: 'var(--destructive)', badge: 'destructive' },
  orange: { bar: 'var(--warning)', badge: 'warning' },
  yellow: { bar: 'oklch(79.5% .184 86.047)', badge: 'secondary' },
  green: { bar: 'var(--success)', badge: 'success' },
  blue: { bar: 'var(--info)', badge: 'info' },
  indigo: { bar: 'oklch(58.5% .233 277.117)', badge: 'default' },
};

/** The theme colour named after a badge style (the left edge of a band in the explanation panel). */
export function badgeColorVariable(badge: BadgeStyle): string {
  return badge === 'default' ? 'var(--primary)' : `var(--${badge})`;
}

export interface KpiGradeView {
  label: string;
  badge: BadgeStyle;
  bar: string;
  /** Gauge fill, a whole number 0 to 100. */
  percentage: number;
  level: string;
}

type GradedItem = Pick<KpiDefinition, 'type' | 'unit'> & {
  assessmentRanges?: readonly AssessmentRange[] | null;
  value?: unknown;
};

/** The value as a decimal number, or NaN when it is absent or unreadable. */
export function kpiNumber(value: unknown): number {
  if (typeof value === 'number') return Number.isFinite(value) ? value : Number.NaN;
  if (typeof value === 'string' && value.trim() !== '') return Number(value);
  return Number.NaN;
}

/** `value` with `places` decimals, halves rounded upwards on the decimal digits (23.45 → "23.5"). */
export function fixed(value: number, places: number): string {
  const text = String(value);
  if (/e/i.test(text)) return value.toFixed(places);
  const rounded = Number(`${Math.round(Number(`${text}e${places}`))}e-${places}`);
  return (Object.is(rounded, -0) ? 0 : rounded).toFixed(places);
}

/** "23.5%", "45 ημέρες", "1.85", "6.20 φορές"; "Μ/Δ" without a number. */
export function kpiValueText(item: GradedItem): string {
  const v = kpiNumber(item.value);
  if (Number.isNaN(v)) return NO_VALUE;
  switch (item.type) {
    case 'percentage':
      return `${fixed(v * 100, 1)}%`;
    case 'days':
      return `${fixed(v, 0)} ${item.unit}`;
    case 'ratio':
      return item.unit === 'x' ? fixed(v, 2) : `${fixed(v, 2)} ${item.unit}`;
    default:
      return fixed(v, 2);
  }
}

function clamp(n: number): number {
  return Math.min(100, Math.max(0, n));
}

/** The grade beside "Αξιολόγηση" and the gauge fill. */
export function kpiGrade(item: GradedItem): KpiGradeView {
  const ranges = item.assessmentRanges;
  const v = kpiNumber(item.value);
  if (!ranges || ranges.length === 0 || Number.isNaN(v)) {
    return { label: NOT_AVAILABLE, badge: 'secondary', bar: MUTED_BAR, percentage: 0, level: 'unknown' };
  }
  const x = item.type === 'percentage' ? v * 100 : v;
  const band = ranges.find((r) => r.min <= x && x < r.max);
  const colors = band ? COLOR_MAP[band.color] : undefined;
  if (!band || !colors) {
    return { label: UNCLASSIFIED, badge: 'outline', bar: UNCLASSIFIED_BAR, percentage: 0, level: 'unknown' };
  }
  let fill: number;
  if (item.type === 'percentage') {
    fill = clamp(v * 100);
  } else {
    const lo = ranges[0].min;
    const last = ranges[ranges.length - 1];
    const hi = last.max === OPEN_BAND_MAX ? last.min : last.max;
    fill = hi > lo ? clamp(((v - lo) / (hi - lo)) * 100) : 50;
  }
  return { label: band.label, badge: colors.badge, bar: colors.bar, percentage: Math.round(fill), level: band.level };
}

/** "<title>-<customer name>": the PNG name of a ratio card. */
export function kpiDownloadName(title: string, customerName: string | null | undefined): string {
  return `${title}-${customerName ?? ''}`;
}
