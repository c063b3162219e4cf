// The customer page: its frame is the view of the route `customer`; the tabs are its children.
export const views = { customer: () => import('./CustomerLayout.vue') };
