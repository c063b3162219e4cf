export const views = { kpis: () => import('./KPIs.vue') };
