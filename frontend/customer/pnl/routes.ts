export const views = { pnl: () => import('./PnL.vue') };
