// Profit and loss table: its rows, the vertical and horizontal analysis, number texts and the CSV form.
import type { Period } from '@/data/customerStore';

export type PnlKey =
  | 'turnover'
  | 'cost_of_goods_sold'
  | 'gross_profit'
  | 'common_turnover'
  | 'gross_profit_and_common_turnover'
  | 'operating_expenses'
  | 'amortization'
  | 'other_turnover'
  | 'other_expenses_damages'
  | 'pre_tax_and_interest_profit'
  | 'credit_interest'
  | 'debt_interest'
  | 'pre_tax_profit';

export interface PnlRow {
  label: string;
  key: PnlKey;
  bold: boolean;
  /** Drawn indented under the row before it. */
  sub?: boolean;
}

/** The table's rows in display order; "Αποσβέσεις" is a sub-row of the operating expenses. */
export const PNL_ROWS: readonly PnlRow[] = [
  { label: 'Κύκλος εργασιών', key: 'turnover', bold: false },
  { label: 'Κόστος Πωληθέντων', key: 'cost_of_goods_sold', bold: false },
  { label: 'Μικτό Αποτέλεσμα', key: 'gross_profit', bold: true },
  { label: 'Λοιπά Συνήθη Έσοδα', key: 'common_turnover', bold: false },
  { label: 'Μικτό Αποτέλεσμα & Λοιπά Συνήθη Έσοδα', key: 'gross_profit_and_common_turnover', bold: true },
  { label: 'Λειτουργικά Έξοδα', key: 'operating_expenses', bold: false },
  { label: 'Αποσβέσεις', key: 'amortization', bold: false, sub: true },
  { label: 'Λοιπά Έσοδα και Κέρδη', key: 'other_turnover', bold: false },
  { label: 'Λοιπά Έξοδα και Ζημίες', key: 'other_expenses_damages', bold: false },
  { label: 'Αποτέλεσμα Προ Φόρων & Τόκων', key: 'pre_tax_and_interest_profit', bold: true },
  { label: 'Πιστωτικοί Τόκοι & Συναφή Έσοδα', key: 'credit_interest', bold: false },
  { label: 'Χρεωστικοί Τόκοι & Συναφή Έξοδα', key: 'debt_interest', bold: false },
  { label: 'Αποτέλεσμα Προ Φόρων', key: 'pre_tax_profit', bold: true },
];

/** One year's figures by row key. */
export type YearValues = Record<PnlKey, number>;

/** Loaded figures by year; a year or key not loaded reads 0. */
export type PnlValues = Record<number, Partial<YearValues>>;

function toNumber(value: unknown): number {
  if (typeof value === 'number') return Number.isFinite(value) ? value : 0;
  if (typeof value === 'string' && value.trim() !== '') {
    const n = Number(value);
    return Number.isFinite(n) ? n : 0;
  }
  return 0;
}

/** The figures of one statement row: every table key, 0 where the row lacks it or holds null. */
export function yearValuesFromRow(row: unknown): YearValues {
  const source = row !== null && typeof row === 'object' && !Array.isArray(row) ? row as Record<string, unknown> : {};
  return Object.fromEntries(PNL_ROWS.map((r) => [r.key, toNumber(source[r.key])])) as YearValues;
}

export function valueOf(values: PnlValues, year: number, key: PnlKey): number {
  return values[year]?.[key] ?? 0;
}

/** A value as a share of its year's turnover; 0 when the turnover is 0. */
export function verticalShare(value: number, turnover: number): number {
  return turnover === 0 ? 0 : value / turnover;
}

/** Change from the earlier value to the later: 0 when both are 0, 1 (100%) from 0, else over |earlier|. */
export function horizontalChange(earlier: number, later: number): number {
  if (earlier === 0 && later === 0) return 0;
  if (earlier === 0) return 1;
  return (later - earlier) / Math.abs(earlier);
}

/** The chosen years in column order (ascending numbers, whatever the picking order). */
export function columnYears(chosen: readonly number[]): number[] {
  return [...new Set(chosen.map(Number))].sort((a, b) => a - b);
}

const amountFormat = new Intl.NumberFormat('el-GR', { minimumFractionDigits: 0, maximumFractionDigits: 2 });
const percentFormat = new Intl.NumberFormat('el-GR', { style: 'percent', minimumFractionDigits: 0, maximumFractionDigits: 2 });
const mediumDate = new Intl.DateTimeFormat('el-GR', { dateStyle: 'medium' });

export function amountText(value: number): string {
  return `${amountFormat.format(value)} €`;
}

export function percentText(fraction: number): string {
  return percentFormat.format(fraction);
}

/** "(1 Ιαν 2026 - 16 Δεκ 2026)": the period under a year heading while the unified box is ticked. */
export function periodText(period: Period): string {
  const date = (d: Period['start']) => mediumDate.format(new Date(d.year, d.month - 1, d.day));
  return `(${date(period.start)} - ${date(period.end)})`;
}

/** "pnl-<name>-2023-2025". */
export function downloadName(customerName: string | null | undefined, chosen: readonly number[]): string {
  return ['pnl', customerName ?? '', ...columnYears(chosen)].join('-');
}

function csvField(text: string): string {
  return /[";\n\r]/.test(text) ? `"${text.replace(/"/g, '""')}"` : text;
}

/** Two decimals after a comma, no grouping: "-1234,50". */
function csvNumber(value: number): string {
  return (Math.round(value * 100) / 100).toFixed(2).replace('.', ',');
}

/**
 * The table as text a Greek spreadsheet reads into cells (UTF-8 with a byte-order mark, fields
 * separated by ";", lines ended by line feeds): the row label, then per year its amount and its
 * share of turnover in percent, and between two neighbouring years the change in percent.
 * Numbers carry a decimal comma and two decimals.
 */
export function pnlCsv(values: PnlValues, chosen: readonly number[]): string {
  const years = columnYears(chosen);
  const header = ['Χρονιά'];
  years.forEach((year, index) => {
    if (index > 0) header.push(`${years[index - 1]}-${year} %`);
    header.push(String(year), `${year} %`);
  });
  const lines = [header.map(csvField).join(';')];
  for (const row of PNL_ROWS) {
    const fields = [row.label];
    years.forEach((year, index) => {
      const value = valueOf(values, year, row.key);
      if (index > 0) fields.push(csvNumber(horizontalChange(valueOf(values, years[index - 1], row.key), value) * 100));
      fields.push(csvNumber(value), csvNumber(verticalShare(value, valueOf(values, year, 'turnover')) * 100));
    });
    lines.push(fields.map(csvField).join(';'));
  }
  return `\uFEFF${lines.join('\n')}\n`;
}
