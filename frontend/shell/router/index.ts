// The window's router: history mode on the address path, views loaded on first use.
import { createRouter, createWebHistory, type RouteMeta, type RouteRecordRaw, type RouterHistory } from 'vue-router';
import { routeTable, type RouteEntry } from './table';
import { collectViews, type ViewMap } from './views';

/** Router records of the table entries whose views exist; a parent without its view drops its children. */
export function buildRoutes(views: ViewMap, entries: RouteEntry[] = routeTable): RouteRecordRaw[] {
  const records: RouteRecordRaw[] = [];
  for (const entry of entries) {
    if (entry.redirect !== undefined) {
      records.push({ path: entry.path, redirect: entry.redirect, meta: entry.meta as RouteMeta });
      continue;
    }
    const view = entry.name === undefined ? undefined : views[entry.name];
    if (!view) continue;
    const record: RouteRecordRaw = {
      path: entry.path,
      name: entry.name,
      component: view,
      meta: entry.meta as RouteMeta,
      children: entry.children ? buildRoutes(views, entry.children) : [],
    };
    records.push(record);
  }
  return records;
}

/** The routes in use, in table order (the menus are built from them). */
export const routes: RouteRecordRaw[] = buildRoutes(collectViews());

export function createAppRouter(history: RouterHistory = createWebHistory('/'), records: RouteRecordRaw[] = routes) {
  return createRouter({ history, routes: records });
}

export { routeTable } from './table';
export type { AppRouteMeta, RouteEntry } from './table';
export type { ViewLoader, ViewMap } from './views';
