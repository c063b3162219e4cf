// Series and options of the two monthly charts of the customer overview.
import type { ApexOptions } from 'apexcharts';
import type { Row } from '@/data/customerStore';
import { currencyText, num } from './overview';

export const MONTH_LABELS = ['Ιαν', 'Φεβ', 'Μαρ', 'Απρ', 'Μαϊ', 'Ιουν', 'Ιουλ', 'Αυγ', 'Σεπ', 'Οκτ', 'Νοε', 'Δεκ'] as const;

export type ChartType = 'area' | 'bar' | 'line' | 'radar';

export const CHART_TYPES: ReadonlyArray<{ type: ChartType; label: string; icon: string }> = [
  { type: 'area', label: 'AreaChart', icon: 'lucide:area-chart' },
  { type: 'bar', label: 'BarChart', icon: 'lucide:bar-chart' },
  { type: 'line', label: 'LineChart', icon: 'lucide:line-chart' },
  { type: 'radar', label: 'RadarChart', icon: 'carbon:chart-radar' },
];

export const INCOME_EXPENSES_ID = 'first-chart';
export const EBIDTA_ID = 'ebidta-chart';
export const CHART_HEIGHT = 550;

export interface Series {
  name: string;
  data: Array<number | null>;
}

export interface ChartData {
  categories: string[];
  series: Series[];
}

/** Label of a month number 1-12; an out-of-range number gives an empty label. */
export function monthLabel(month: unknown): string {
  return MONTH_LABELS[num(month) - 1] ?? '';
}

/** One point per month that has a row, in row order. */
export function incomeExpensesData(rows: readonly Row[] | null | undefined): ChartData {
  const list = rows ?? [];
  return {
    categories: list.map((r) => monthLabel(r.month)),
    series: [
      { name: 'Έσοδα', data: list.map((r) => num(r.income)) },
      { name: 'Έξοδα', data: list.map((r) => num(r.expenses)) },
    ],
  };
}

/** Twelve months for each year; a month without a row has no value. */
export function ebidtaData(lists: readonly (readonly Row[])[] | null | undefined, year: number): ChartData {
  const place = (rows: readonly Row[] | undefined) => {
    const byMonth: Array<number | null> = Array.from({ length: 12 }, () => null);
    for (const r of rows ?? []) {
      const m = num(r.month);
      if (m >= 1 && m <= 12) byMonth[m - 1] = num(r.EBIDTA);
    }
    return byMonth;
  };
  return {
    categories: [...MONTH_LABELS],
    series: [
      { name: String(year), data: place(lists?.[0]) },
      { name: String(year - 1), data: place(lists?.[1]) },
    ],
  };
}

const labelFormat = new Intl.NumberFormat('el-GR', { minimumFractionDigits: 0, maximumFractionDigits: 2 });

/** A data label: the value as an el-GR number followed by " €"; a month without a value has none. */
export function dataLabelText(value: unknown): string {
  if (value === null || value === undefined) return '';
  return `${labelFormat.format(num(value))} €`;
}

export interface ChartLook {
  id: string;
  type: ChartType;
  title: string;
  dark: boolean;
  curve: 'smooth' | 'straight';
  colors?: string[];
}

/** Size of the dot drawn on a value that has no value on either side. */
export const LONE_POINT_SIZE = 5;

/**
 * Values with no value before or after them: a line or an area has nothing to draw there, so
 * without a dot of their own only their data label would show.
 */
export function lonePoints(series: readonly Series[]): Array<{ seriesIndex: number; dataPointIndex: number }> {
  const present = (value: number | null | undefined) => value !== null && value !== undefined;
  const points: Array<{ seriesIndex: number; dataPointIndex: number }> = [];
  series.forEach((s, seriesIndex) => {
    s.data.forEach((value, i) => {
      if (present(value) && !present(s.data[i - 1]) && !present(s.data[i + 1])) points.push({ seriesIndex, dataPointIndex: i });
    });
  });
  return points;
}

/** The options both charts share, with the chart's own id, type, title, line shape and colours. */
export function chartOptions(look: ChartLook, categories: string[], series: readonly Series[] = []): ApexOptions {
  const options: ApexOptions = {
    chart: {
      id: look.id,
      type: look.type,
      height: CHART_HEIGHT,
      toolbar: { show: false },
      zoom: { enabled: false },
      foreColor: look.dark ? '#d4d4d8' : '#373d3f',
    },
    dataLabels: {
      enabled: true,
      formatter: (value) => dataLabelText(value),
      style: { fontSize: '18px' },
    },
    title: {
      text: look.title,
      align: 'left',
      margin: 10,
      offsetX: 10,
      offsetY: 0,
      floating: false,
      style: { fontSize: '16px', fontWeight: 'bold', color: look.dark ? '#fff' : '#263238' },
    },
    grid: {
      padding: { top: 30, right: 60, bottom: 30, left: 60 },
      xaxis: { lines: { show: true } },
      yaxis: { lines: { show: true } },
    },
    stroke: { curve: look.curve },
    markers: { size: 0, discrete: lonePoints(series).map((point) => ({ ...point, size: LONE_POINT_SIZE })) },
    xaxis: { categories },
    yaxis: { labels: { formatter: (value) => currencyText(value) } },
    tooltip: {
      followCursor: true,
      fixed: { enabled: false },
      y: { formatter: (value) => currencyText(value) },
    },
  };
  if (look.colors) options.colors = look.colors;
  return options;
}
