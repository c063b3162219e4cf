// @vitest-environment node
// Series, categories and options of the two monthly charts.
import { describe, expect, it } from 'vitest';
import { chartOptions, dataLabelText, LONE_POINT_SIZE, ebidtaData, incomeExpensesData, MONTH_LABELS, monthLabel } from './charts';

const plain = (text: string) => text.replace(/\u00a0|\u202f/g, ' ');

describe('income and expenses', () => {
  it('has a point only for the months that have rows, from the first one', () => {
    expect(incomeExpensesData([
      { month: 3, income: 806.45, expenses: 0 }, { month: 4, income: null, expenses: 120 }, { month: 12, income: 5, expenses: 1.5 },
    ])).toEqual({
      categories: ['Μαρ', 'Απρ', 'Δεκ'],
      series: [{ name: 'Έσοδα', data: [806.45, 0, 5] }, { name: 'Έξοδα', data: [0, 120, 1.5] }],
    });
  });

  it('is empty for a year without journal lines', () => {
    expect(incomeExpensesData([])).toEqual({ categories: [], series: [{ name: 'Έσοδα', data: [] }, { name: 'Έξοδα', data: [] }] });
  });
});

describe('EBIDTA', () => {
  const none = Array.from({ length: 12 }, () => null);

  it('places each row under its own month, for both years, leaving months without rows empty', () => {
    const { categories, series } = ebidtaData([
      [{ month: 3, EBIDTA: 100.5 }, { month: 5, EBIDTA: -20 }],
      [{ month: 1, EBIDTA: 7 }, { month: 12, EBIDTA: 0 }],
    ], 2025);
    expect(categories).toEqual([...MONTH_LABELS]);
    expect(series).toEqual([
      { name: '2025', data: [null, null, 100.5, null, -20, null, null, null, null, null, null, null] },
      { name: '2024', data: [7, null, null, null, null, null, null, null, null, null, null, 0] },
    ]);
  });

  it('shows twelve empty months for a year without lines', () => {
    expect(ebidtaData([[], []], 2026).series).toEqual([{ name: '2026', data: none }, { name: '2025', data: none }]);
  });
});

describe('labels and options', () => {
  it.each([[1, 'Ιαν'], [5, 'Μαϊ'], [12, 'Δεκ'], [0, ''], [13, '']])('month %s reads %s', (month, label) => {
    expect(monthLabel(month)).toBe(label);
  });

  it.each([[1234.567, '1.234,57 €'], [0, '0 €'], [null, ''], [undefined, ''], [-5.5, '-5,5 €']])('data label of %s reads %s', (value, text) => {
    expect(plain(dataLabelText(value))).toBe(text);
  });

  it.each([
    [false, '#263238'],
    [true, '#fff'],
  ])('dark mode %s gives the title colour %s', (dark, colour) => {
    const options = chartOptions({ id: 'first-chart', type: 'radar', title: 'EBIDTA', dark, curve: 'straight' }, ['Ιαν']);
    expect(options.title).toMatchObject({ text: 'EBIDTA', align: 'left', style: { color: colour, fontSize: '16px', fontWeight: 'bold' } });
    expect(options.chart).toMatchObject({ id: 'first-chart', type: 'radar', height: 550 });
  });

  it('gives a value with no neighbouring value a dot of its own, so its label is not left floating', () => {
    const series = [
      { name: '2026', data: [null, 5, null, 1, 2, null, null, null, null, null, null, 7] },
      { name: '2025', data: [3, null, null, null, null, null, null, null, null, null, null, null] },
    ];
    const options = chartOptions({ id: 'ebidta-chart', type: 'line', title: 'EBIDTA', dark: false, curve: 'straight' }, [...MONTH_LABELS], series);
    expect(options.markers?.discrete).toEqual([
      { seriesIndex: 0, dataPointIndex: 1, size: LONE_POINT_SIZE },
      { seriesIndex: 0, dataPointIndex: 11, size: LONE_POINT_SIZE },
      { seriesIndex: 1, dataPointIndex: 0, size: LONE_POINT_SIZE },
    ]);
    expect(chartOptions({ id: 'first-chart', type: 'area', title: 'x', dark: false, curve: 'smooth' }, ['Ιαν', 'Φεβ'], [{ name: 'Έσοδα', data: [1, 2] }]).markers?.discrete).toEqual([]);
  });

  it('formats axis and tooltip values as euros, an absent value as 0 €', () => {
    const options = chartOptions({ id: 'ebidta-chart', type: 'area', title: 'EBIDTA', dark: false, curve: 'straight' }, []);
    const axis = (options.yaxis as { labels: { formatter: (v: number) => string } }).labels.formatter;
    const tip = options.tooltip!.y as { formatter: (v: number | undefined) => string };
    expect([axis(2500.123), tip.formatter(undefined), tip.formatter(-1.5)].map(plain)).toEqual(['2.500,12 €', '0 €', '-1,5 €']);
  });
});
