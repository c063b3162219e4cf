// The export view of the customer page.
export const views = {
  'pdf-export': () => import('./PDFExport.vue'),
};
