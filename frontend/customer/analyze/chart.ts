// The account analysis chart: its id in the chart kit, the chart types and the options.
import type { ApexOptions } from 'apexcharts';

export const ANALYZE_CHART_ID = 'analyze-chart';
export const ANALYZE_CHART_HEIGHT = 550;

export const MONTHS = ['Ιαν', 'Φεβ', 'Μαρ', 'Απρ', 'Μαϊ', 'Ιουν', 'Ιουλ', 'Αυγ', 'Σεπ', 'Οκτ', 'Νοε', 'Δεκ'];

export type AnalyzeChartType = 'area' | 'bar' | 'line' | 'radar';

export const ANALYZE_CHART_TYPES: ReadonlyArray<{ type: AnalyzeChartType; label: string; icon: string }> = [
  { type: 'area', label: 'AreaChart', icon: 'lucide:area-chart' },
  { type: 'bar', label: 'BarChart', icon: 'lucide:bar-chart' },
  { type: 'line', label: 'LineChart', icon: 'lucide:line-chart' },
  { type: 'radar', label: 'RadarChart', icon: 'carbon:chart-radar' },
];

const number = new Intl.NumberFormat('el-GR', { minimumFractionDigits: 0, maximumFractionDigits: 2 });
const currency = new Intl.NumberFormat('el-GR', { style: 'currency', currency: 'EUR', minimumFractionDigits: 0, maximumFractionDigits: 2 });

const finite = (value: unknown): number => {
  const n = Number(value);
  return Number.isFinite(n) ? n : 0;
};

/** A point's label: "1.234,5 €". */
export function pointLabel(value: unknown): string {
  return `${number.format(finite(value))} €`;
}

/** A y-axis label: the amount in EUR. */
export function axisLabel(value: unknown): string {
  return currency.format(finite(value));
}

export function analyzeChartOptions(type: AnalyzeChartType, dark: boolean): ApexOptions {
  return {
    chart: {
      id: ANALYZE_CHART_ID,
      type,
      height: ANALYZE_CHART_HEIGHT,
      toolbar: { show: false },
      zoom: { enabled: false },
      foreColor: dark ? '#d4d4d8' : '#373d3f',
    },
    xaxis: { categories: [...MONTHS] },
    dataLabels: { enabled: true, formatter: (value) => pointLabel(value), style: { fontSize: '18px' } },
    yaxis: { labels: { formatter: (value) => axisLabel(value) } },
    stroke: { curve: 'smooth' },
    grid: {
      padding: { top: 30, right: 60, bottom: 30, left: 60 },
      xaxis: { lines: { show: true } },
      yaxis: { lines: { show: true } },
    },
    tooltip: { fixed: { enabled: false }, y: { formatter: (value) => axisLabel(value) } },
  };
}
