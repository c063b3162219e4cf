// Every route module of the stand-in. A new area adds its module here.
import type { RouteModule } from '../http';
import { actionRoutes } from './actions';
import { authRoutes } from './auth';
import { broadcastingRoutes } from './broadcasting';
import { calendarRoutes } from './calendar';
import { categoryRoutes } from './categories';
import { controlRoutes } from './control';
import { officeRoutes } from './offices';
import { portalRoutes } from './portal';
import { sessionRoutes } from './session';
import { siteRoutes } from './site';
import { targetRoutes } from './targets';
import { ticketRoutes } from './tickets';
import { userRoutes } from './users';
import { versionRoutes } from './versions';

export const routeModules: RouteModule[] = [
  sessionRoutes,
  authRoutes,
  officeRoutes,
  siteRoutes,
  targetRoutes,
  categoryRoutes,
  actionRoutes,
  broadcastingRoutes,
  versionRoutes,
  userRoutes,
  calendarRoutes,
  portalRoutes,
  ticketRoutes,
  controlRoutes,
];
