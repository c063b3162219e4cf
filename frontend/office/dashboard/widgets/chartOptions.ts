// Chart options shared by the dashboard's bar charts.
export const sharedBarOptions = {
  dataLabels: {
    enabled: true,
    style: { fontSize: '14px' },
    background: { enabled: true, borderRadius: 2, borderWidth: 1, borderColor: '#fff', foreColor: '#fff', padding: 4, opacity: 0.9 },
  },
  stroke: { curve: 'smooth' as const, width: 3 },
  fill: {
    type: 'gradient',
    gradient: { shade: 'light', type: 'vertical', opacityFrom: 0.9, opacityTo: 0.2, stops: [0, 100] },
  },
  grid: { xaxis: { lines: { show: false } }, yaxis: { lines: { show: false } } },
  tooltip: { followCursor: true, fixed: { enabled: false } },
};
