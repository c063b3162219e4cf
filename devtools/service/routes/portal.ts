// The office's MyTabulexa portal customers: listing, registration, deletion and the push of a
// company's figures. Every route needs a session with "view mytabulexa" and sees the caller's
// office only. A customer's PIN is kept as a salted hash and never sent back.
import { createHash, randomBytes } from 'node:crypto';
import { authenticate, isReply, json, refusal, type Reply, type Request, type RouteModule } from '../http';
import type { ServiceState, UserRecord } from '../state';
import { Checker, isRecord } from '../validate';

export const PORTAL_CUSTOMERS_KEY = 'portalCustomers';
/** Every accepted push, in order (what reached the portal app). */
export const PORTAL_PUSHES_KEY = 'portalPushes';
export const PORTAL_PERMISSION = 'view mytabulexa';

export interface PortalCustomerRecord {
  id: number;
  office_id: number;
  name: string;
  email: string;
  /** Null until the customer has signed up in the portal app. */
  fcm_token: string | null;
  created_at: string;
  updated_at: string;
  CMPCODE: number | null;
  pin_hash?: string;
  pin_salt?: string;
}

export interface PortalPush {
  office_id: number;
  customer_id: number;
  email: string;
  data: { metrics?: Record<string, unknown>; targets: Record<string, unknown>[] };
}

/** Portal customers of office 7 named as companies of the fixture ledger, and one whose company was renamed. */
export const PORTAL_SEED: PortalCustomerRecord[] = [
  {
    id: 1, office_id: 7, name: "Άλφα Ο'Νηλ Α.Ε.", email: 'alfa@example.gr', fcm_token: 'fcm-alfa',
    created_at: '2025-03-10T09:00:00.000000Z', updated_at: '2025-05-02T10:30:00.000000Z', CMPCODE: 1,
  },
  {
    id: 2, office_id: 7, name: 'Ζήτα Εμπόριο', email: 'zita@example.gr', fcm_token: null,
    created_at: '2025-04-01T08:15:00.000000Z', updated_at: '2025-04-01T08:15:00.000000Z', CMPCODE: 6,
  },
  {
    id: 3, office_id: 7, name: 'Παλιά Επωνυμία Ο.Ε.', email: 'old@example.gr', fcm_token: 'fcm-old',
    created_at: '2024-11-20T12:00:00.000000Z', updated_at: '2025-01-15T16:45:00.000000Z', CMPCODE: null,
  },
  {
    id: 4, office_id: 8, name: 'Άλλου Γραφείου', email: 'other@example.gr', fcm_token: 'fcm-other',
    created_at: '2025-01-01T00:00:00.000000Z', updated_at: '2025-01-01T00:00:00.000000Z', CMPCODE: 1,
  },
];

/** The live list, seeded with `PORTAL_SEED` when the fixture holds none. */
export function portalCustomers(state: ServiceState): PortalCustomerRecord[] {
  let list = state.collections.get(PORTAL_CUSTOMERS_KEY) as PortalCustomerRecord[] | undefined;
  if (!Array.isArray(list)) {
    list = structuredClone(PORTAL_SEED);
    state.collections.set(PORTAL_CUSTOMERS_KEY, list);
  }
  return list;
}

export function portalPushes(state: ServiceState): PortalPush[] {
  let list = state.collections.get(PORTAL_PUSHES_KEY) as PortalPush[] | undefined;
  if (!Array.isArray(list)) {
    list = [];
    state.collections.set(PORTAL_PUSHES_KEY, list);
  }
  return list;
}

function hashPin(pin: string, salt: string): string {
  return createHash('sha256').update(`${salt}:${pin}`).digest('hex');
}

/** The record as the web service sends it: without the PIN's hash. */
function visible(record: PortalCustomerRecord): Omit<PortalCustomerRecord, 'pin_hash' | 'pin_salt'> {
  const { pin_hash: _hash, pin_salt: _salt, ...rest } = record;
  return structuredClone(rest);
}

function allowed(req: Request, state: ServiceState): UserRecord | Reply {
  const user = authenticate(req, state);
  if (isReply(user)) return user;
  if (!(user.permission_names ?? []).includes(PORTAL_PERMISSION)) return refusal(403, 'This action is unauthorized.');
  return user;
}

const invalid = (errors: Record<string, string[]>) => refusal(422, 'The given data was invalid.', errors);
const isDigit = (value: unknown) => typeof value === 'string' && /^[0-9]$/.test(value);

/** Field checks of a registration: name, address, five one-digit PIN texts and the same digits as the password. */
function checkRegistration(body: Record<string, unknown>): Checker {
  const check = new Checker(body).required('name').required('email').email('email');
  const pin = body.pin;
  if (!Array.isArray(pin) || pin.length !== 5 || !pin.every(isDigit)) check.fail('pin', 'The pin field must hold five digits.');
  const password = body.password;
  if (typeof password !== 'string' || !/^[0-9]{5}$/.test(password)) check.fail('password', 'The password field must be five digits.');
  else if (Array.isArray(pin) && pin.join('') !== password) check.fail('password', 'The password field must match the pin.');
  return check;
}

export const portalRoutes: RouteModule = (add) => {
  add('GET', '/api/customers', (req, state) => {
    const user = allowed(req, state);
    if (isReply(user)) return user;
    return json(200, portalCustomers(state).filter((c) => c.office_id === user.office_id).map(visible));
  });

  add('POST', '/api/create-customer', (req, state) => {
    const user = allowed(req, state);
    if (isReply(user)) return user;
    if (!isRecord(req.body)) return invalid({ name: ['The name field is required.'] });
    const check = checkRegistration(req.body);
    const list = portalCustomers(state);
    const email = (check.text('email') ?? '').trim();
    if (check.ok && list.some((c) => c.office_id === user.office_id && c.email.toLowerCase() === email.toLowerCase())) {
      check.fail('email', 'The email has already been taken.');
    }
    if (!check.ok) return invalid(check.errors);
    const now = new Date().toISOString();
    const salt = randomBytes(8).toString('hex');
    const record: PortalCustomerRecord = {
      id: state.nextId(list),
      office_id: user.office_id,
      name: (req.body.name as string).trim(),
      email,
      fcm_token: null,
      created_at: now,
      updated_at: now,
      CMPCODE: null,
      pin_salt: salt,
      pin_hash: hashPin(req.body.password as string, salt),
    };
    list.push(record);
    return json(201, { message: 'Ο πελάτης εγγράφηκε επιτυχώς στο MyTabulexa.', customer: visible(record) });
  });

  add('DELETE', '/api/delete-customer/:id', (req, state) => {
    const user = allowed(req, state);
    if (isReply(user)) return user;
    const list = portalCustomers(state);
    const index = list.findIndex((c) => String(c.id) === req.params.id && c.office_id === user.office_id);
    if (index < 0) return refusal(404, 'Ο πελάτης δεν βρέθηκε.');
    list.splice(index, 1);
    return json(200, { message: 'Ο πελάτης διαγράφηκε από το MyTabulexa.' });
  });

  add('POST', '/api/notify', (req, state) => {
    const user = allowed(req, state);
    if (isReply(user)) return user;
    const body = req.body;
    const check = new Checker(isRecord(body) ? body : {}).required('email').email('email');
    const data = isRecord(body) ? body.data : undefined;
    if (!isRecord(data)) check.fail('data', 'The data field is required.');
    else {
      if (!Array.isArray(data.targets) || !data.targets.every(isRecord)) check.fail('data.targets', 'The data.targets field must be a list.');
      if (data.metrics !== undefined && !isRecord(data.metrics)) check.fail('data.metrics', 'The data.metrics field must be an object.');
    }
    if (!check.ok) return invalid(check.errors);
    const email = check.text('email')!.trim().toLowerCase();
    const customer = portalCustomers(state).find((c) => c.office_id === user.office_id && c.email.toLowerCase() === email);
    if (!customer) return refusal(404, 'Ο πελάτης δεν βρέθηκε.');
    if (customer.fcm_token === null) return refusal(422, 'Ο πελάτης δεν έχει ολοκληρώσει την εγγραφή του στο MyTabulexa.');
    customer.updated_at = new Date().toISOString();
    portalPushes(state).push(structuredClone({
      office_id: user.office_id, customer_id: customer.id, email: customer.email, data: data as PortalPush['data'],
    }));
    return json(200, { message: 'Ο πελάτης ενημερώθηκε.' });
  });
};
