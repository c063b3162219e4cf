// The release history and the updater's endpoint.
import { authenticate, isReply, json, refusal, type RouteModule } from '../http';
import type { ServiceState } from '../state';
import { isRecord } from '../validate';

export interface VersionRecord {
  id: number;
  version: string;
  pub_date: string;
  /** The JSON text of the release notes ({ title, description, items }). */
  notes: string;
}

/** The published releases, newest first. */
export const VERSIONS_KEY = 'appVersions';
/** What the updater's endpoint offers (its JSON reply); none: 204. */
export const UPDATE_OFFER_KEY = 'updateOffer';
export const CHANGELOG_PER_PAGE = 5;

function versions(state: ServiceState): VersionRecord[] {
  const list = state.collections.get(VERSIONS_KEY);
  return Array.isArray(list) ? (list as VersionRecord[]) : [];
}

export const versionRoutes: RouteModule = (add) => {
  add('GET', '/api/app-versions/changelog', (req, state) => {
    const user = authenticate(req, state);
    if (isReply(user)) return user;
    const asked = req.query.get('page') ?? '1';
    if (!/^[1-9]\d{0,5}$/.test(asked)) return refusal(422, 'The given data was invalid.', { page: ['The page must be a positive whole number.'] });
    const all = versions(state);
    const page = Number(asked);
    const last = Math.max(1, Math.ceil(all.length / CHANGELOG_PER_PAGE));
    const link = (n: number) => `${req.headers.host ? `http://${req.headers.host}` : ''}/api/app-versions/changelog?page=${n}`;
    return json(200, {
      current_page: page,
      data: structuredClone(all.slice((page - 1) * CHANGELOG_PER_PAGE, page * CHANGELOG_PER_PAGE)),
      per_page: CHANGELOG_PER_PAGE,
      total: all.length,
      last_page: last,
      next_page_url: page < last ? link(page + 1) : null,
      prev_page_url: page > 1 ? link(page - 1) : null,
    });
  });

  add('GET', '/api/app-versions/:target/:arch/:current', (req, state) => {
    const user = authenticate(req, state);
    if (isReply(user)) return user;
    const offer = state.collections.get(UPDATE_OFFER_KEY);
    return isRecord(offer) ? json(200, structuredClone(offer)) : { status: 204 };
  });
};
