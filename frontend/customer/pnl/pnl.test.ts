import { describe, expect, it } from 'vitest';
import {
  amountText, columnYears, downloadName, horizontalChange, percentText, periodText, pnlCsv, PNL_ROWS,
  verticalShare, yearValuesFromRow,
} from './pnl';

describe('profit and loss analysis', () => {
  it.each([
    // earlier, later, change
    [0, 0, 0],
    [0, 1000, 1],
    [0, -1000, 1],
    [1000, 1500, 0.5],
    [1000, 0, -1],
    [-200, -100, 0.5],
    [-100, -200, -1],
    [-100, 100, 2],
    [100, -100, -2],
  ])('horizontal change from %d to %d is %d', (earlier, later, change) => {
    expect(horizontalChange(earlier, later)).toBeCloseTo(change, 12);
  });

  it.each([
    [250, 1000, 0.25],
    [-250, 1000, -0.25],
    [250, 0, 0],
    [0, 0, 0],
    [250, -1000, -0.25],
  ])('vertical share of %d over a turnover of %d is %d', (value, turnover, share) => {
    expect(verticalShare(value, turnover)).toBeCloseTo(share, 12);
  });

  it('puts the columns in ascending order whatever the picking order', () => {
    expect(columnYears([2025, 2023])).toEqual([2023, 2025]);
    expect(columnYears([2024, 2022, 2025, 2023])).toEqual([2022, 2023, 2024, 2025]);
    expect(downloadName('Αλφα ΑΕ', [2025, 2023])).toBe('pnl-Αλφα ΑΕ-2023-2025');
    expect(downloadName('X', [])).toBe('pnl-X');
  });

  it('reads a statement row, 0 for missing, null and unreadable figures', () => {
    const values = yearValuesFromRow({ year: 2024, turnover: 1000.5, cost_of_goods_sold: '400.25', amortization: null, debt_interest: 'x' });
    expect(values.turnover).toBe(1000.5);
    expect(values.cost_of_goods_sold).toBe(400.25);
    expect(values.amortization).toBe(0);
    expect(values.debt_interest).toBe(0);
    expect(values.pre_tax_profit).toBe(0);
    expect(Object.keys(values).sort()).toEqual(PNL_ROWS.map((r) => r.key).sort());
    expect(Object.values(yearValuesFromRow([])).every((v) => v === 0)).toBe(true);
  });
});

describe('profit and loss texts', () => {
  it.each([
    [1000, '1.000 €'],
    [-1234.5, '-1.234,5 €'],
    [0, '0 €'],
    [12.345, '12,35 €'],
  ])('amount %d reads %s', (value, text) => {
    expect(amountText(value).replace(/\u2212/g, '-')).toBe(text);
  });

  it.each([
    [0.125, '12,5%'],
    [1, '100%'],
    [-0.5, '-50%'],
    [0.123456, '12,35%'],
  ])('share %d reads %s', (value, text) => {
    expect(percentText(value).replace(/\u2212/g, '-').replace(/\s/g, '')).toBe(text);
  });

  it('shows the period in the medium date style', () => {
    const text = periodText({ start: { year: 2026, month: 1, day: 1 }, end: { year: 2026, month: 3, day: 31 } });
    expect(text).toMatch(/^\(1 Ιαν 2026 - 31 Μαρ 2026\)$/);
  });
});

describe('profit and loss CSV', () => {
  it('lists every row with amounts, shares and the change between neighbouring years', () => {
    const csv = pnlCsv({
      2023: { turnover: 1000, cost_of_goods_sold: 400, gross_profit: 600, pre_tax_profit: -200 },
      2025: { turnover: 2000, cost_of_goods_sold: 0, gross_profit: 2000, pre_tax_profit: -100 },
    }, [2025, 2023]);
    expect(csv.startsWith('\uFEFF')).toBe(true);
    const lines = csv.slice(1).split('\n');
    expect(lines.at(-1)).toBe('');
    expect(lines[0]).toBe('Χρονιά;2023;2023 %;2023-2025 %;2025;2025 %');
    expect(lines[1]).toBe('Κύκλος εργασιών;1000,00;100,00;100,00;2000,00;100,00');
    expect(lines[2]).toBe('Κόστος Πωληθέντων;400,00;40,00;-100,00;0,00;0,00');
    expect(lines).toContain('Αποτέλεσμα Προ Φόρων;-200,00;-20,00;50,00;-100,00;-5,00');
    expect(lines).toContain('Αποσβέσεις;0,00;0,00;0,00;0,00;0,00');
    expect(lines).toHaveLength(PNL_ROWS.length + 2);
  });

  // A Greek spreadsheet splits fields at ";" and reads a decimal comma; a point or grouping would
  // turn the figure into text or a different number.
  it.each([
    // turnover, gross profit, the gross profit line
    [975.36, 28, 'Μικτό Αποτέλεσμα;28,00;2,87'],
    [1_000_000_000_000, -1234.5, 'Μικτό Αποτέλεσμα;-1234,50;0,00'],
    [3, 1, 'Μικτό Αποτέλεσμα;1,00;33,33'],
    [0.1, 0.005, 'Μικτό Αποτέλεσμα;0,01;5,00'],
    [0, 0, 'Μικτό Αποτέλεσμα;0,00;0,00'],
  ])('writes a turnover of %d and a gross profit of %d as "%s"', (turnover, grossProfit, line) => {
    const lines = pnlCsv({ 2024: { turnover, gross_profit: grossProfit } }, [2024]).split('\n');
    expect(lines).toContain(line);
    for (const text of lines.slice(1, -1)) expect(text.split(';')).toHaveLength(3);
  });
});
