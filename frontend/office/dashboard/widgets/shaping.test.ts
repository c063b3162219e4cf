// What the dashboard cards draw from the store's rows.
import { describe, expect, it } from 'vitest';
import { bookStats, minutesText, monthSeries, sum, writersOfYear, yearLabels, yearsOffered } from './shaping';

describe('entries per month', () => {
  const rows = [
    { value: 1 },
    { year: 2024, month: 2, value: 3 },
    { year: 2024, month: 0, value: 50 },
    { year: 2024, month: 13, value: 50 },
    { year: 2024, month: 12 },
    { year: 2025, month: 1, value: 7 },
    { year: 2025, month: 12, value: 2 },
  ];

  it.each([
    [2024, [0, 3, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0], 3],
    [2025, [7, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 2], 9],
    [2031, new Array(12).fill(0), 0],
  ])('%i: months outside 1-12 skipped, a row without value counts 0', (year, series, total) => {
    expect(monthSeries(rows, year)).toEqual(series);
    expect(sum(monthSeries(rows, year))).toBe(total);
  });

  it('offers the distinct years ascending, none for a row without a year', () => {
    expect(yearsOffered(rows, (r) => r.year)).toEqual([2024, 2025]);
    expect(yearsOffered([{ Year: 2025 }, { Year: 2023 }, { Year: 2025 }, {}], (r: { Year?: number }) => r.Year)).toEqual([2023, 2025]);
  });
});

describe('customers per book type', () => {
  const categories = [{ category: 2, CustomerCount: 10 }, { category: 3, CustomerCount: 30 }];
  it.each([
    ['40 and 32', [40, 32], '25%', '(+8)', true],
    ['30 and 40', [30, 40], '-25%', '(-10)', false],
    ['12 and 0', [12, 0], '100%', '(+12)', true],
    ['one row of 7', [7], '100%', '(+7)', true],
    ['no rows', [], '100%', '(+0)', true],
    ['33 and 30', [33, 30], '10%', '(+3)', true],
    ['1 and 3', [1, 3], '-66,67%', '(-2)', false],
    ['equal years', [5, 5], '0%', '(+0)', true],
  ])('%s', (_name, counts, change, absolute, rising) => {
    const stats = bookStats(categories, counts.map((CustomerCount, i) => ({ Year: 2025 - i, CustomerCount })));
    expect([stats.total, stats.changeText.replace(/\s/g, ''), stats.absoluteText, stats.rising]).toEqual([40, change, absolute, rising]);
  });
});

describe('minutes as text', () => {
  it.each([
    [0, '0 λεπτά'], [1, '1 λεπτό'], [59, '59 λεπτά'], [60, '1 ώρα'], [61, '1 ώρα και 1 λεπτό'],
    [120, '2 ώρες'], [1440, '1 μέρα'], [1441, '1 μέρα και 1 λεπτό'], [3000, '2 μέρες και 2 ώρες'],
    [1440 + 60 + 2, '1 μέρα και 1 ώρα και 2 λεπτά'], [120.5, '2 ώρες και 1 λεπτό'], [undefined, '-'], [Number.NaN, '-'],
  ])('%s → %s', (minutes, text) => {
    expect(minutesText(minutes)).toBe(text);
  });
});

describe('entries per customer', () => {
  it('keeps the rows of the chosen year in rank order, ties included', () => {
    const rows = [
      { Year: 2024, CMPCODE: 1, WriteCount: 3 },
      { Year: 2025, CMPCODE: 1, WriteCount: 13 },
      { Year: 2025, CMPCODE: 7, WriteCount: 1 },
      { Year: 2025, CMPCODE: 8, WriteCount: 1 },
      { Year: 2025, CMPCODE: 9, WriteCount: 1 },
    ];
    expect(writersOfYear(rows, 2025).map((r) => r.CMPCODE)).toEqual([1, 7, 8, 9]);
    expect(writersOfYear(rows, 2030)).toEqual([]);
  });

  it('labels the customers-per-year bars by year, newest first as the rows come', () => {
    expect(yearLabels([{ Year: 2023, CustomerCount: 1 }, { Year: 2020, CustomerCount: 1 }, { CustomerCount: 5 }])).toEqual(['2023', '2020', '-']);
  });
});
