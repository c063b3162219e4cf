// The overview tab of the customer page.
export const views = {
  general: () => import('./General.vue'),
};
