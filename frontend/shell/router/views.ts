// Views by route name, gathered from the areas' route files (`frontend/<area>/routes.ts` and
// `frontend/<area>/<part>/routes.ts`).
// Each such file exports `views`: route name -> a loader of the view (loaded on first use), and
// may export `starts`: route name -> work a window opening on that route begins at once, before
// loading the views (given the route's parameters); it runs before the stores are installed, so
// what needs them waits for the code it loads.
import type { RouteComponent, RouteParamsGeneric } from 'vue-router';
import { pendingViews } from '../routes';

export type ViewLoader = () => Promise<RouteComponent | { default: RouteComponent }>;
export type ViewMap = Record<string, ViewLoader>;
export type RouteStart = (params: RouteParamsGeneric) => void;
export type StartMap = Record<string, RouteStart>;

interface AreaRoutes {
  views?: ViewMap;
  starts?: StartMap;
}

const areas = import.meta.glob<AreaRoutes>(['../../*/routes.ts', '../../*/*/routes.ts', '!../../node_modules/**'], { eager: true });

/** The `views` (or `starts`) of every area's route files by route name; a name given twice is an error. */
function collect<K extends keyof AreaRoutes>(modules: Record<string, AreaRoutes>, key: K): NonNullable<AreaRoutes[K]> {
  const all: Record<string, unknown> = {};
  for (const [file, module] of Object.entries(modules)) {
    for (const [name, entry] of Object.entries(module[key] ?? {})) {
      if (name in all) throw new Error(`${key === 'views' ? 'view' : 'start'} of route "${name}" is given twice (${file})`);
      all[name] = entry;
    }
  }
  return all as NonNullable<AreaRoutes[K]>;
}

export function collectViews(modules: Record<string, AreaRoutes> = areas): ViewMap {
  const views = collect(modules, 'views');
  return { ...pendingViews(views), ...views };
}
export const collectStarts = (modules: Record<string, AreaRoutes> = areas): StartMap => collect(modules, 'starts');
