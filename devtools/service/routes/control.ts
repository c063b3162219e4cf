// Test control: reseed the data, open a session, read the request log.
import { json, refusal, type RouteModule } from '../http';
import { isRecord } from '../validate';
import type { Fixture } from '../state';
import { parseFault } from '../faults';

export const CONTROL_PREFIX = '/__control';

export const controlRoutes: RouteModule = (add) => {
  add('POST', `${CONTROL_PREFIX}/seed`, (req, state) => {
    if (!isRecord(req.body) || !Array.isArray(req.body.users) || !Array.isArray(req.body.offices)) {
      return refusal(400, 'A fixture needs "users" and "offices" lists.');
    }
    state.seed(req.body as unknown as Fixture);
    return json(200, { message: 'seeded' });
  });

  add('POST', `${CONTROL_PREFIX}/tokens`, (req, state) => {
    const userId = isRecord(req.body) ? Number(req.body.user_id) : NaN;
    if (!state.users.has(userId)) return refusal(404, 'No such user.');
    const token = isRecord(req.body) && typeof req.body.token === 'string' ? req.body.token : undefined;
    return json(200, { token: state.issueToken(userId, token) });
  });

  // A fault on a named route: { method, path, delay_ms?, hang?, drop?, reply?: { status, body }, times? }.
  add('POST', `${CONTROL_PREFIX}/faults`, (req, state) => {
    const fault = parseFault(req.body);
    if (typeof fault === 'string') return refusal(400, fault);
    state.faults.add(fault);
    return json(200, { faults: state.faults.all() });
  });

  add('GET', `${CONTROL_PREFIX}/faults`, (_req, state) => json(200, { faults: state.faults.all() }));

  add('DELETE', `${CONTROL_PREFIX}/faults`, (_req, state) => {
    state.faults.clear();
    return json(200, { faults: [] });
  });

  add('GET', `${CONTROL_PREFIX}/requests`, (_req, state) => json(200, state.requests));

  add('GET', `${CONTROL_PREFIX}/state`, (_req, state) => json(200, {
    offices: [...state.offices.values()],
    users: [...state.users.values()].map((u) => state.userReply(u)),
    tokens: Object.fromEntries(state.tokens),
  }));
};
