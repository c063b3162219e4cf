// The customer page, while no area supplies its view, is the main layout with the route's title,
// so that opening a customer (here or in a customer window) lands in the signed-in frame.
import type { ViewMap } from './router/views';

interface AreaRoutes {
  views?: ViewMap;
}

const SIGNED_IN_ROUTES = ['customer'];

const others = import.meta.glob<AreaRoutes>(['../*/routes.ts', '../*/*/routes.ts', '!../shell/routes.ts', '!../node_modules/**'], { eager: true });

export function pendingViews(areas: Record<string, AreaRoutes> = others): ViewMap {
  const supplied = new Set(Object.values(areas).flatMap((a) => Object.keys(a.views ?? {})));
  const views: ViewMap = {};
  for (const name of SIGNED_IN_ROUTES) {
    if (!supplied.has(name)) views[name] = () => import('./layouts/PendingView.vue');
  }
  return views;
}

export const views: ViewMap = pendingViews();
