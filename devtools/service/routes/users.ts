// The office's users and the permission catalogue.
import { randomBytes } from 'node:crypto';
import { authenticate, isReply, json, refusal, type Reply, type RouteModule } from '../http';
import type { ServiceState, UserRecord } from '../state';
import { Checker, isRecord } from '../validate';

export const PERMISSION_CATALOG = [
  'view dashboard', 'view kpis', 'view targets', 'view all book types', 'view mytabulexa', 'edit target',
  'edit category', 'create category', 'delete category', 'view users', 'create users', 'edit office',
];
export const DEFAULT_PERMISSIONS = ['view dashboard', 'view targets'];

const UNAUTHORIZED = 'This action is unauthorized.';

function listed(state: ServiceState, user: UserRecord): Record<string, unknown> {
  const { office: _office, database_settings: _settings, ...visible } = state.userReply(user);
  return visible;
}

/** The caller, when it belongs to the office of the path and holds `permission`; else the refusal. */
function officeMember(req: Parameters<typeof authenticate>[0], state: ServiceState, officeId: string, permission: string): UserRecord | Reply {
  const user = authenticate(req, state);
  if (isReply(user)) return user;
  if (!/^\d+$/.test(officeId) || !state.offices.has(Number(officeId))) return refusal(404, 'Office not found.');
  if (Number(officeId) !== user.office_id || !user.permission_names?.includes(permission)) return refusal(403, UNAUTHORIZED);
  return user;
}

/** name, email and permissions as the forms send them; the refusal when they do not hold. */
function checkUser(state: ServiceState, body: unknown, self?: UserRecord): { name: string; email: string; permissions: string[] } | Reply {
  if (!isRecord(body)) return refusal(400, 'The request body must be a JSON object.');
  const check = new Checker(body).required('name').minLength('name', 3).required('email').email('email');
  const email = check.text('email');
  const other = email === undefined ? undefined : state.userByEmail(email);
  if (other && other.id !== self?.id) check.fail('email', 'The email has already been taken.');
  const permissions = body.permissions;
  if (!Array.isArray(permissions) || permissions.some((p) => typeof p !== 'string')) {
    check.fail('permissions', 'The permissions field must be a list.');
  } else if (permissions.some((p) => !PERMISSION_CATALOG.includes(p as string) && !self?.permission_names?.includes(p as string))) {
    check.fail('permissions', 'The selected permissions is invalid.');
  }
  if (!check.ok) return refusal(422, 'The given data was invalid.', check.errors);
  return { name: check.text('name')!, email: email!, permissions: permissions as string[] };
}

export const userRoutes: RouteModule = (add) => {
  add('GET', '/api/offices/:office/users', (req, state) => {
    const user = officeMember(req, state, req.params.office, 'view users');
    if (isReply(user)) return user;
    return json(200, [...state.users.values()].filter((u) => u.office_id === user.office_id).map((u) => listed(state, u)));
  });

  add('GET', '/api/permissions', (req, state) => {
    const user = authenticate(req, state);
    if (isReply(user)) return user;
    return json(200, { permissions: [...PERMISSION_CATALOG], default_permissions: [...DEFAULT_PERMISSIONS] });
  });

  add('POST', '/api/users/register', (req, state) => {
    const user = authenticate(req, state);
    if (isReply(user)) return user;
    if (!user.permission_names?.includes('create users')) return refusal(403, UNAUTHORIZED);
    const fields = checkUser(state, req.body);
    if (isReply(fields)) return fields;
    const created: UserRecord = {
      id: state.nextId(state.users.values()), name: fields.name, email: fields.email, avatar: '', role_name: 'accountant',
      office_id: user.office_id, permission_names: fields.permissions, password: randomBytes(12).toString('hex'),
    };
    state.users.set(created.id, created);
    return json(201, { message: 'Ο χρήστης δημιουργήθηκε. Θα λάβει email για να ορίσει τον κωδικό του.', user: listed(state, created) });
  });

  add('PUT', '/api/users/:id', (req, state) => {
    const user = authenticate(req, state);
    if (isReply(user)) return user;
    const target = /^\d+$/.test(req.params.id) ? state.users.get(Number(req.params.id)) : undefined;
    if (!target || target.office_id !== user.office_id) return refusal(404, 'User not found.');
    if (!user.permission_names?.includes('create users')) return refusal(403, UNAUTHORIZED);
    const fields = checkUser(state, req.body, target);
    if (isReply(fields)) return fields;
    Object.assign(target, { name: fields.name, email: fields.email, permission_names: fields.permissions });
    return json(200, { message: 'Ο χρήστης ενημερώθηκε.' });
  });

  add('DELETE', '/api/offices/:office/users/:id', (req, state) => {
    const user = officeMember(req, state, req.params.office, 'create users');
    if (isReply(user)) return user;
    const target = /^\d+$/.test(req.params.id) ? state.users.get(Number(req.params.id)) : undefined;
    if (!target || target.office_id !== user.office_id) return refusal(404, 'User not found.');
    if (target.id === user.id) return refusal(403, 'Δεν μπορείτε να διαγράψετε τον εαυτό σας.');
    state.users.delete(target.id);
    for (const [token, id] of state.tokens) if (id === target.id) state.tokens.delete(token);
    return json(200, { message: 'Ο χρήστης διαγράφηκε.' });
  });
};
