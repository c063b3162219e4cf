// The overview's charts and their kit, fetched while the customer's statements run, so that the
// charts are drawn as soon as the figures are in rather than fetched after them.
let fetched: Promise<unknown> | undefined;

export function preloadOverviewCharts(): void {
  fetched ??= Promise.all([import('./IncomeExpensesChart.vue'), import('./EbidtaChart.vue'), import('vue3-apexcharts')])
    .catch((error) => {
      fetched = undefined;
      console.error(error);
    });
}
