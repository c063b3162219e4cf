// Sign-in, registration, password reset with a PIN, and the office's database settings.
import { randomInt } from 'node:crypto';
import { authenticate, isReply, json, refusal, type RouteModule } from '../http';
import type { ServiceState } from '../state';
import { Checker, isRecord } from '../validate';

const INVALID = 'The given data was invalid.';

/** The refusal text of a PIN request while an earlier PIN is still unused. */
export const PIN_ALREADY_SENT = 'Σας έχει ήδη αποσταλεί στην ηλεκτρονική σας διεύθυνση.';

export const CONNECTION_KEYS = ['driver', 'host', 'port', 'username', 'password', 'database'] as const;

/** Unused PINs by e-mail address, kept in `state.collections` under "password_resets". */
export function passwordResets(state: ServiceState): Map<string, string> {
  let resets = state.collections.get('password_resets');
  if (!(resets instanceof Map)) {
    resets = new Map<string, string>(isRecord(resets) ? Object.entries(resets as Record<string, string>) : []);
    state.collections.set('password_resets', resets);
  }
  return resets as Map<string, string>;
}

function newOfficeName(state: ServiceState): string {
  for (;;) {
    const name = `office-${randomInt(0, 1_000_000).toString().padStart(6, '0')}`;
    if (![...state.offices.values()].some((o) => o.name === name)) return name;
  }
}

export const authRoutes: RouteModule = (add) => {
  add('POST', '/api/login', (req, state) => {
    if (!isRecord(req.body)) return refusal(400, 'The request body must be a JSON object.');
    const check = new Checker(req.body).required('email').email('email').required('password');
    if (!check.ok) return refusal(422, INVALID, check.errors);
    const user = state.userByEmail(check.text('email')!);
    if (!user || user.password !== check.text('password')) {
      const text = 'These credentials do not match our records.';
      return refusal(422, text, { email: [text] });
    }
    return json(200, { token: state.issueToken(user.id), user: state.userReply(user) });
  });

  add('POST', '/api/register', (req, state) => {
    if (!isRecord(req.body)) return refusal(400, 'The request body must be a JSON object.');
    const check = new Checker(req.body)
      .required('name').minLength('name', 3)
      .required('email').email('email')
      .required('password').minLength('password', 5)
      .required('password_confirmation')
      .optionalText('office_name');
    if (req.body.accept_terms_and_policy !== true) check.fail('accept_terms_and_policy', 'The accept terms and policy field must be accepted.');
    const email = check.text('email');
    if (email !== undefined && state.userByEmail(email)) check.fail('email', 'The email has already been taken.');
    if (check.text('password') !== undefined && check.text('password') !== check.text('password_confirmation')) {
      check.fail('password', 'The password field confirmation does not match.');
    }
    const officeName = check.text('office_name');
    if (officeName !== undefined && officeName !== '' && officeName.length < 3) check.fail('office_name', 'The office name field must be at least 3 characters.');
    if (!check.ok) return refusal(422, INVALID, check.errors);

    const officeId = state.nextId(state.offices.values());
    state.offices.set(officeId, {
      id: officeId,
      name: officeName ? officeName : newOfficeName(state),
      email: email!, address: '', phone: '', website: '', image: '',
      database_settings: null,
    });
    const user = {
      id: state.nextId(state.users.values()),
      name: check.text('name')!,
      email: email!,
      avatar: '',
      role_name: 'office admin',
      office_id: officeId,
      permission_names: null,
      password: check.text('password')!,
    };
    state.users.set(user.id, user);
    return json(201, { message: 'Registered.', user: state.userReply(user) });
  });

  add('POST', '/api/forgot-password', (req, state) => {
    if (!isRecord(req.body)) return refusal(400, 'The request body must be a JSON object.');
    const check = new Checker(req.body).required('email').email('email');
    if (!check.ok) return refusal(422, INVALID, check.errors);
    const email = check.text('email')!;
    if (!state.userByEmail(email)) {
      const text = "We can't find a user with that email address.";
      return refusal(422, text, { email: [text] });
    }
    const resets = passwordResets(state);
    if (resets.has(email)) return refusal(422, PIN_ALREADY_SENT);
    resets.set(email, randomInt(0, 100_000).toString().padStart(5, '0'));
    return json(200, { message: 'We have emailed your password reset PIN.' });
  });

  add('POST', '/api/reset-password', (req, state) => {
    if (!isRecord(req.body)) return refusal(400, 'The request body must be a JSON object.');
    const check = new Checker(req.body).required('token').required('password').minLength('password', 5);
    const token = check.text('token');
    if (token !== undefined && !/^\d{5}$/.test(token)) check.fail('token', 'The PIN must be 5 digits.');
    if (check.text('password') !== undefined && check.text('password') !== check.text('password_confirmation')) {
      check.fail('password', 'The password field confirmation does not match.');
    }
    const resets = passwordResets(state);
    const email = [...resets].find(([, pin]) => pin === token)?.[0];
    if (check.ok && email === undefined) check.fail('token', 'This password reset PIN is invalid.');
    if (!check.ok) return refusal(422, INVALID, check.errors);
    state.userByEmail(email!)!.password = check.text('password')!;
    resets.delete(email!);
    return json(200, { message: 'Your password has been reset.' });
  });

  add('POST', '/api/database-settings', (req, state) => {
    const user = authenticate(req, state);
    if (isReply(user)) return user;
    if (!isRecord(req.body)) return refusal(400, 'The request body must be a JSON object.');
    const office = state.offices.get(user.office_id);
    if (!office) return refusal(404, 'Office not found.');
    if (office.database_settings) return refusal(409, 'The office already has database settings.');
    const check = new Checker(req.body).optionalText('port');
    for (const key of ['driver', 'host', 'username', 'password', 'database']) check.required(key);
    if (!check.ok) return refusal(422, INVALID, check.errors);
    const stored: Record<string, string> = {};
    for (const key of CONNECTION_KEYS) stored[key] = check.text(key) ?? '';
    office.database_settings = stored;
    return json(201, { ...stored });
  });
};
