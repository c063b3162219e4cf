// The overview tab of the customer page. A window that opens on a customer's overview sends its
// statements as soon as it knows the customer, while the page's code still loads.
import type { RouteParamsGeneric } from 'vue-router';

export const views = {
  general: () => import('./General.vue'),
};

export const starts = {
  general: (params: RouteParamsGeneric) => {
    import('./firstLoad').then((m) => m.startFirstLoad(params.id)).catch((error) => console.error(error));
  },
};
