// The office's customer categories.
import { authenticate, isReply, json, refusal, type Reply, type Request, type RouteModule } from '../http';
import type { ServiceState, UserRecord } from '../state';
import { isRecord, type FieldErrors } from '../validate';

export interface CategoryRecord {
  id: number;
  office_id: number;
  name: string;
  color: string;
  description: string | null;
  show_in_dashboard: boolean;
  customers: number[];
}

export function categories(state: ServiceState): CategoryRecord[] {
  let list = state.collections.get('categories') as CategoryRecord[] | undefined;
  if (!Array.isArray(list)) {
    list = [];
    state.collections.set('categories', list);
  }
  return list;
}

function allowed(req: Request, state: ServiceState, permission?: string): UserRecord | Reply {
  const user = authenticate(req, state);
  if (isReply(user)) return user;
  if (permission && !(user.permission_names ?? []).includes(permission)) return refusal(403, 'This action is unauthorized.');
  return user;
}

function own(state: ServiceState, user: UserRecord, id: string): CategoryRecord | undefined {
  return categories(state).find((c) => String(c.id) === id && c.office_id === user.office_id);
}

/** Field checks of a category body; every field required when creating. */
function check(body: Record<string, unknown>, creating: boolean): FieldErrors {
  const errors: FieldErrors = {};
  const add = (field: string, text: string) => (errors[field] ??= []).push(text);
  const present = (field: string) => body[field] !== undefined && body[field] !== null;
  if (creating || present('name')) {
    if (typeof body.name !== 'string' || body.name.trim() === '') add('name', 'The name field is required.');
    else if (body.name.trim().length < 3) add('name', 'The name field must be at least 3 characters.');
  }
  if (creating || present('color')) {
    if (typeof body.color !== 'string' || !/^#[0-9a-fA-F]{6}$/.test(body.color)) add('color', 'The color field must be a valid hexadecimal color.');
  }
  if (present('description') && typeof body.description !== 'string') add('description', 'The description field must be a string.');
  if (present('show_in_dashboard') && typeof body.show_in_dashboard !== 'boolean') {
    add('show_in_dashboard', 'The show in dashboard field must be true or false.');
  }
  return errors;
}

const invalid = (errors: FieldErrors) => refusal(422, 'The given data was invalid.', errors);

export const categoryRoutes: RouteModule = (add) => {
  add('GET', '/api/categories', (req, state) => {
    const user = allowed(req, state);
    if (isReply(user)) return user;
    return json(200, structuredClone(categories(state).filter((c) => c.office_id === user.office_id)));
  });

  add('GET', '/api/categories/:id', (req, state) => {
    const user = allowed(req, state);
    if (isReply(user)) return user;
    const category = own(state, user, req.params.id);
    return category ? json(200, structuredClone(category)) : refusal(404, 'Η κατηγορία δεν βρέθηκε.');
  });

  add('POST', '/api/categories', (req, state) => {
    const user = allowed(req, state, 'create category');
    if (isReply(user)) return user;
    if (!isRecord(req.body)) return invalid({ name: ['The name field is required.'] });
    const errors = check(req.body, true);
    if (Object.keys(errors).length > 0) return invalid(errors);
    const list = categories(state);
    const record: CategoryRecord = {
      id: state.nextId(list),
      office_id: user.office_id,
      name: (req.body.name as string).trim(),
      color: req.body.color as string,
      description: typeof req.body.description === 'string' ? req.body.description : null,
      show_in_dashboard: req.body.show_in_dashboard === true,
      customers: [],
    };
    list.push(record);
    return json(201, structuredClone(record));
  });

  add('PUT', '/api/categories/:id', (req, state) => {
    const user = allowed(req, state, 'edit category');
    if (isReply(user)) return user;
    const category = own(state, user, req.params.id);
    if (!category) return refusal(404, 'Η κατηγορία δεν βρέθηκε.');
    if (!isRecord(req.body)) return invalid({ name: ['The name field is required.'] });
    const errors = check(req.body, false);
    if (Object.keys(errors).length > 0) return invalid(errors);
    if (typeof req.body.name === 'string') category.name = req.body.name.trim();
    if (typeof req.body.color === 'string') category.color = req.body.color;
    if (req.body.description === null || typeof req.body.description === 'string') category.description = req.body.description ?? null;
    if (typeof req.body.show_in_dashboard === 'boolean') category.show_in_dashboard = req.body.show_in_dashboard;
    return json(200, structuredClone(category));
  });

  add('DELETE', '/api/categories/:id', (req, state) => {
    const user = allowed(req, state, 'delete category');
    if (isReply(user)) return user;
    const category = own(state, user, req.params.id);
    if (!category) return refusal(404, 'Η κατηγορία δεν βρέθηκε.');
    const list = categories(state);
    list.splice(list.indexOf(category), 1);
    return json(200, { message: 'Η κατηγορία αφαιρέθηκε.' });
  });

  // A customer belongs to at most one category: assigning moves it.
  add('POST', '/api/categories/:id/customers', (req, state) => {
    const user = allowed(req, state, 'edit category');
    if (isReply(user)) return user;
    const category = own(state, user, req.params.id);
    if (!category) return refusal(404, 'Η κατηγορία δεν βρέθηκε.');
    const code = isRecord(req.body) ? req.body.cmpcode : undefined;
    if (typeof code !== 'number' || !Number.isInteger(code) || code < 0) {
      return invalid({ cmpcode: ['The cmpcode field must be an integer.'] });
    }
    for (const c of categories(state)) {
      if (c.office_id === user.office_id) c.customers = c.customers.filter((entry) => entry !== code);
    }
    category.customers.push(code);
    return json(200, structuredClone(category));
  });
};
