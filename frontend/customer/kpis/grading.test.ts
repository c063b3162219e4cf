import { describe, expect, it } from 'vitest';
import { kpiDefinitions, type AssessmentRange } from '@/data/kpiDefinitions';
import { fixed, kpiGrade, kpiValueText, NO_VALUE, NOT_AVAILABLE, UNCLASSIFIED } from './grading';

const item = (key: string) => {
  const found = kpiDefinitions.flatMap((g) => g.items).find((i) => i.key === key);
  if (!found) throw new Error(key);
  return found;
};
const withValue = (key: string, value: unknown) => ({ ...item(key), value });

describe('ratio value text', () => {
  it.each([
    ['gross_profit_margin', 0.2345, '23.5%'],
    ['gross_profit_margin', -0.05, '-5.0%'],
    ['gross_profit_margin', 0.3, '30.0%'],
    ['days_sales_outstanding', 44.5, '45 ημέρες'],
    ['days_sales_outstanding', 44.49, '44 ημέρες'],
    ['current_ratio', 1.2, '1.20'],
    ['current_ratio', 1.85, '1.85'],
    ['current_ratio', 1.005, '1.01'],
    ['total_assets_turnover_ratio', 6.2, '6.20 φορές'],
    ['current_ratio', '2.5', '2.50'],
    ['current_ratio', null, NO_VALUE],
    ['current_ratio', undefined, NO_VALUE],
    ['current_ratio', 'abc', NO_VALUE],
    ['current_ratio', '', NO_VALUE],
  ])('%s of %s reads %s', (key, value, text) => {
    expect(kpiValueText(withValue(key, value))).toBe(text);
  });

  it('writes two decimals for a type it does not know', () => {
    expect(kpiValueText({ type: 'other' as never, unit: 'x', value: 3 })).toBe('3.00');
  });

  it.each([
    [23.45, 1, '23.5'], [-0.04, 1, '0.0'], [1e-9, 2, '0.00'], [2.5, 0, '3'], [-2.5, 0, '-2'],
  ])('fixed(%d, %d) is %s', (value, places, text) => {
    expect(fixed(value, places)).toBe(text);
  });
});

describe('ratio grade and gauge', () => {
  it.each([
    // key, value, label, badge, gauge
    ['current_ratio', 1.2, 'Οριακό', 'warning', 34],
    ['gross_profit_margin', 0.3, 'Καλό', 'success', 30],
    ['gross_profit_margin', -0.05, UNCLASSIFIED, 'outline', 0],
    ['current_ratio', null, NOT_AVAILABLE, 'secondary', 0],
    ['current_ratio', 'n/a', NOT_AVAILABLE, 'secondary', 0],
    ['days_sales_outstanding', 44.5, 'Εξαιρετικό', 'info', undefined],
  ])('%s of %s grades %s', (key, value, label, badge, gauge) => {
    const grade = kpiGrade(withValue(key, value));
    expect(grade.label).toBe(label);
    expect(grade.badge).toBe(badge);
    if (gauge !== undefined) expect(grade.percentage).toBe(gauge);
    if (label === UNCLASSIFIED) expect(grade.bar).toBe('oklch(55.1% .027 264.364)');
    if (label === NOT_AVAILABLE) expect(grade.level).toBe('unknown');
  });

  const band = (min: number, max: number, color: AssessmentRange['color'], label: string): AssessmentRange => ({
    min, max, color, label, level: 'good', description: '',
  });
  const bands = [band(0, 1, 'red', 'low'), band(1, 2, 'green', 'mid'), band(1.5, 3, 'blue', 'overlap'), band(2, 999, 'blue', 'high')];
  const ratio = (value: unknown, ranges: AssessmentRange[] | null = bands) => kpiGrade({ type: 'ratio', unit: 'x', assessmentRanges: ranges, value });

  it.each([
    [1, 'mid', 50],
    [1.7, 'mid', 85],
    [2, 'overlap', 100],
    [3, 'high', 100],
    [-0.5, UNCLASSIFIED, 0],
    [999, UNCLASSIFIED, 0],
    [0, 'low', 0],
  ])('a value of %d on made-up bands grades %s with a gauge of %d', (value, label, gauge) => {
    const grade = ratio(value);
    expect([grade.label, grade.percentage]).toEqual([label, gauge]);
  });

  it('keeps the gauge at half when the bands span nothing, and grades nothing without bands', () => {
    expect(ratio(5, [band(5, 999, 'green', 'only')]).percentage).toBe(50);
    expect(ratio(1, null).label).toBe(NOT_AVAILABLE);
    expect(ratio(1, []).label).toBe(NOT_AVAILABLE);
  });

  it('fills a percentage gauge with the percent number, held between 0 and 100', () => {
    const pct = (value: number) => kpiGrade({ type: 'percentage', unit: '%', assessmentRanges: [band(-1000, 1000, 'green', 'all')], value }).percentage;
    expect([pct(0.555), pct(1.5), pct(-0.2)]).toEqual([56, 100, 0]);
  });
});
