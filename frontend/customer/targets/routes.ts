export const views = { targets: () => import('./TargetsView.vue') };
