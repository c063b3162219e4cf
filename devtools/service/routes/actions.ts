// The office's activity feed and the latest application version.
import { authenticate, isReply, json, refusal, type RouteModule } from '../http';
import type { ServiceState } from '../state';
import { isRecord } from '../validate';

export interface ActionRecord {
  id: number | string;
  /** The office whose feed holds the entry (never sent). */
  office_id: number;
  read_at: string | null;
  created_at: string;
  data: Record<string, unknown>;
}

export function actions(state: ServiceState): ActionRecord[] {
  let list = state.collections.get('actions') as ActionRecord[] | undefined;
  if (!Array.isArray(list)) {
    list = [];
    state.collections.set('actions', list);
  }
  return list;
}

export const LATEST_VERSION_KEY = 'latestVersion';

const visible = ({ office_id: _office, ...entry }: ActionRecord) => structuredClone(entry);

export const actionRoutes: RouteModule = (add) => {
  add('GET', '/api/actions', (req, state) => {
    const user = authenticate(req, state);
    if (isReply(user)) return user;
    return json(200, actions(state).filter((a) => a.office_id === user.office_id).map(visible));
  });

  add('POST', '/api/actions/mark-all-as-read', (req, state) => {
    const user = authenticate(req, state);
    if (isReply(user)) return user;
    const now = new Date().toISOString();
    for (const a of actions(state)) if (a.office_id === user.office_id && a.read_at === null) a.read_at = now;
    return json(200, { message: 'Όλες οι ενέργειες σημειώθηκαν ως αναγνωσμένες.' });
  });

  // Answered also before sign-in: the sign-in layout asks with the header "Bearer null".
  add('GET', '/api/app-versions/latest', (_req, state) => {
    const latest = state.collections.get(LATEST_VERSION_KEY);
    if (!isRecord(latest)) return refusal(404, 'No version has been published.');
    return json(200, structuredClone(latest));
  });
};
