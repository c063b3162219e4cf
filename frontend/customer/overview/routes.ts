// The overview tab of the customer page. A window that opens on a customer's overview takes the
// statements its opener sent at the press, or sends them itself, as soon as it knows the customer,
// by the smallest code that can (the data layer's early load), and fetches the charts meanwhile;
// the store's first load, begun after the early one, takes its replies over.
import type { RouteParamsGeneric } from 'vue-router';

export const views = {
  general: () => import('./General.vue'),
};

export const starts = {
  general: (params: RouteParamsGeneric) => {
    const code = Array.isArray(params.id) ? params.id[0] : params.id;
    if (typeof code !== 'string' || code === '') return;
    const sent = import('@/data/handOver').then((m) => m.receiveEarlyLoad(code)).catch((error) => console.error(error));
    import('./preload').then((m) => m.preloadOverviewCharts()).catch((error) => console.error(error));
    Promise.all([import('./firstLoad'), sent])
      .then(([m]) => m.startFirstLoad(code))
      .catch((error) => console.error(error));
  },
};
