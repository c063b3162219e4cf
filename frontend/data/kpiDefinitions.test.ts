import { describe, expect, it } from 'vitest';
import { fillKpis, gradeKpi, kpiDefinitions, kpiScale, type KpiDefinition } from './kpiDefinitions';
import { RATIO_KEYS } from './statements/ratios';

const byKey = (key: string): KpiDefinition =>
  kpiDefinitions.flatMap((g) => g.items).find((k) => k.key === key)!;

describe('ratio catalogue', () => {
  it('holds six groups and the seventeen ratios in statement order', () => {
    expect(kpiDefinitions.map((g) => g.id)).toEqual(['liquidity', 'profitability', 'working_capital', 'returns', 'activity', 'leverage']);
    expect(kpiDefinitions.flatMap((g) => g.items.map((k) => k.key))).toEqual([...RATIO_KEYS]);
    for (const kpi of kpiDefinitions.flatMap((g) => g.items)) expect(kpi.id).toBe(kpi.key);
  });

  it('keeps the odd entries as they are', () => {
    expect(byKey('debt_coverage_ratio')).toMatchObject({ unit: 'ημέρες', higherIsBetter: true, type: 'ratio' });
    expect(byKey('accounts_receivable_turnover_ratio').unit).toBe('φορές/στην τρέχουσα περίοδο');
    expect(byKey('quick_ratio').assessmentRanges.map((r) => [r.min, r.max])).toEqual([[0, 1], [1, 1.5]]);
    expect(byKey('debt_coverage_ratio').assessmentRanges.map((r) => [r.min, r.max])).toEqual([[0, 3], [3, 5], [4, 999]]);
    expect(kpiDefinitions[0]).toMatchObject({ title: 'Αριθμοδείκτες Ρευστότητας', icon: 'mdi:cash-register', priority: 'high', color: 'blue' });
  });

  it('cannot be changed at run time', () => {
    expect(() => { (byKey('current_ratio') as { title: string }).title = 'x'; }).toThrow();
  });
});

describe('grading', () => {
  it.each([
    ['current_ratio', 1.5, 'Καλό'],
    ['current_ratio', 1.4999, 'Οριακό'],
    ['current_ratio', 0, 'Προβληματικό'],
    ['current_ratio', 3.5, 'Υπερβολικό'],
    ['current_ratio', 998.99, 'Υπερβολικό'],
    ['debt_coverage_ratio', 2.99, 'Καλό'],
    ['debt_coverage_ratio', 4.5, 'Αποδεκτό'], // the first of two overlapping bands wins
    ['debt_coverage_ratio', 5, 'Επικίνδυνο'],
    ['gross_profit_margin', 0.99, 'Εξαιρετικό'], // compared as 99
    ['gross_profit_margin', 0.25, 'Καλό'],
    ['days_payables_outstanding', 60, 'Καθυστερημένες πληρωμές'],
  ])('%s of %d grades %s', (key, value, label) => {
    const grade = gradeKpi({ ...byKey(key), value });
    expect(grade.kind === 'graded' && grade.range.label).toBe(label);
  });

  it.each([
    ['quick_ratio', 1.5],
    ['quick_ratio', 7],
    ['current_ratio', -0.01],
    ['current_ratio', 999],
    ['current_ratio', 1200],
    ['gross_profit_margin', 1],
  ])('%s of %d is unclassified', (key, value) => {
    expect(gradeKpi({ ...byKey(key), value }).kind).toBe('unclassified');
  });

  it.each([null, undefined, Number.NaN, '1.5'])('a value of %j has no grade', (value) => {
    expect(gradeKpi({ ...byKey('current_ratio'), value }).kind).toBe('not_available');
  });

  it('draws an open top band to its lower bound', () => {
    expect(kpiScale(byKey('current_ratio'))).toEqual({ min: 0, max: 3.5 });
    expect(kpiScale(byKey('quick_ratio'))).toEqual({ min: 0, max: 1.5 });
  });
});

describe('filling', () => {
  it('copies the catalogue with each value from its column, null where absent', () => {
    const filled = fillKpis({ current_ratio: 1.61, ebidta_margin: 0.58, quick_ratio: null });
    expect(filled.map((g) => g.id)).toEqual(kpiDefinitions.map((g) => g.id));
    const items = filled.flatMap((g) => g.items);
    expect(items.find((k) => k.key === 'current_ratio')!.value).toBe(1.61);
    expect(items.find((k) => k.key === 'quick_ratio')!.value).toBeNull();
    expect(items.find((k) => k.key === 'debt_coverage_ratio')!.value).toBeNull();
    items[0].assessmentRanges[0].label = 'changed';
    expect(byKey('current_ratio').assessmentRanges[0].label).toBe('Προβληματικό');
    expect('value' in kpiDefinitions[0].items[0]).toBe(false);
  });

  it('reads an empty reply as every value absent', () => {
    expect(fillKpis([]).flatMap((g) => g.items).every((k) => k.value === null)).toBe(true);
  });
});
