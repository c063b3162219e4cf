// Views by route name, gathered from the areas' route files (`frontend/<area>/routes.ts` and
// `frontend/<area>/<part>/routes.ts`).
// Each such file exports `views`: route name -> a loader of the view (loaded on first use), and
// may export `starts`: route name -> work a window opening on that route begins at once, beside
// loading the views (given the route's parameters).
import type { RouteComponent, RouteParamsGeneric } from 'vue-router';

export type ViewLoader = () => Promise<RouteComponent | { default: RouteComponent }>;
export type ViewMap = Record<string, ViewLoader>;
export type RouteStart = (params: RouteParamsGeneric) => void;
export type StartMap = Record<string, RouteStart>;

interface AreaRoutes {
  views?: ViewMap;
  starts?: StartMap;
}

const areas = import.meta.glob<AreaRoutes>(['../../*/routes.ts', '../../*/*/routes.ts', '!../../node_modules/**'], { eager: true });

export function collectViews(modules: Record<string, AreaRoutes> = areas): ViewMap {
  const all: ViewMap = {};
  for (const [file, module] of Object.entries(modules)) {
    for (const [name, loader] of Object.entries(module.views ?? {})) {
      if (name in all) throw new Error(`view of route "${name}" is given twice (${file})`);
      all[name] = loader;
    }
  }
  return all;
}

export function collectStarts(modules: Record<string, AreaRoutes> = areas): StartMap {
  const all: StartMap = {};
  for (const [file, module] of Object.entries(modules)) {
    for (const [name, start] of Object.entries(module.starts ?? {})) {
      if (name in all) throw new Error(`start of route "${name}" is given twice (${file})`);
      all[name] = start;
    }
  }
  return all;
}
