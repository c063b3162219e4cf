// The office's calendar feed.
import { authenticate, isReply, json, type RouteModule } from '../http';

/** The feed's records ({ ics_data }), as `state.collections` holds them. */
export const CALENDAR_KEY = 'calendarEvents';

export const calendarRoutes: RouteModule = (add) => {
  add('GET', '/api/calendar-events', (req, state) => {
    const user = authenticate(req, state);
    if (isReply(user)) return user;
    const records = state.collections.get(CALENDAR_KEY);
    return json(200, Array.isArray(records) ? structuredClone(records) : []);
  });
};
