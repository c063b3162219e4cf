// The account analysis tab of the customer page.
export const views = {
  analyze: () => import('./Analyze.vue'),
};
