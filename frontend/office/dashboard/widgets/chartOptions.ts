// Chart options shared by the dashboard's charts.

/** Axis and legend texts take the colour of the chart's container (muted text in both colour modes). */
export const CHART_TEXT = 'currentColor';

export const sharedBarOptions = {
  dataLabels: {
    enabled: true,
    style: { fontSize: '14px' },
    // The label box takes the bar's gradient fill unless told otherwise, which leaves white text on white.
    background: {
      enabled: true, backgroundColor: '#008FFB', borderRadius: 2, borderWidth: 1, borderColor: '#fff', foreColor: '#fff', padding: 4, opacity: 0.9,
    },
  },
  stroke: { curve: 'smooth' as const, width: 3 },
  fill: {
    type: 'gradient',
    gradient: { shade: 'light', type: 'vertical', opacityFrom: 0.9, opacityTo: 0.2, stops: [0, 100] },
  },
  grid: { xaxis: { lines: { show: false } }, yaxis: { lines: { show: false } } },
  tooltip: { followCursor: true, fixed: { enabled: false } },
};
