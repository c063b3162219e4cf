// The customer page, while no area supplies its view, is the main layout with the route's title,
// so that opening a customer (here or in a customer window) lands in the signed-in frame.
import type { ViewMap } from './router/views';

const SIGNED_IN_ROUTES = ['customer'];

/** Stand-in views of the signed-in routes that the areas' `supplied` views leave without one. */
export function pendingViews(supplied: ViewMap): ViewMap {
  const views: ViewMap = {};
  for (const name of SIGNED_IN_ROUTES) {
    if (!(name in supplied)) views[name] = () => import('./layouts/PendingView.vue');
  }
  return views;
}
