// @vitest-environment node
import { afterAll, beforeAll, beforeEach, describe, expect, it, vi } from 'vitest';
import { startService, type RunningService } from '../../devtools/service/server';
import { passwordResets } from '../../devtools/service/routes/auth';
import {
  checkSettings, register, registerSettings, requestPin, resetBody, resetPassword, retryDatabase, retryInternet, signIn,
  type Fetch, type Notices,
} from './actions';
import { registerBody } from './forms/rules';

let service: RunningService;
beforeAll(async () => { service = await startService({ port: 0 }); });
afterAll(async () => { await service.close(); });
beforeEach(() => { service.reset(); vi.restoreAllMocks(); });

const realFetch: Fetch = (url, init) => fetch(url, init);
const url = (path: string) => `${service.url}${path}`;

function notices() {
  const shown: [string, string, string | undefined][] = [];
  const t: Notices = {
    success: (title, o) => shown.push(['success', title, o?.description]),
    info: (title, o) => shown.push(['info', title, o?.description]),
    error: (title, o) => shown.push(['error', title, o?.description]),
  };
  return { t, shown };
}

/** A reply that is an HTML page, whatever the status. */
const htmlFetch = (status: number): Fetch => async () => new Response('<html>error</html>', { status, headers: { 'Content-Type': 'text/html' } });

describe('sign-in against the stand-in', () => {
  function deps(overrides: Record<string, unknown> = {}) {
    const { t, shown } = notices();
    const seen = { user: null as any, token: null as string | null, to: null as unknown, errors: {} as Record<string, string> };
    return {
      shown, seen,
      d: {
        fetch: realFetch, url: url('/api/login'), toast: t,
        setUser: (r: any) => { seen.user = r.user; },
        setToken: async (token: string) => { seen.token = token; },
        navigate: (to: unknown) => { seen.to = to; },
        setErrors: (e: Record<string, string>) => Object.assign(seen.errors, e),
        ...overrides,
      },
    };
  }

  it.each([
    ['an office with settings: the post-sign-in steps', 'maria@papadopoulos.test', 'post-auth-initialize'],
    ['an office without settings: the database settings page', 'eleni@empty.test', 'database-settings'],
  ])('%s', async (_name, email, route) => {
    const { d, seen, shown } = deps();
    await signIn({ email, password: 'password123' }, d);
    expect(seen.to).toEqual({ name: route });
    expect(seen.user.email).toBe(email);
    expect(service.state.userByToken(seen.token!)?.email).toBe(email);
    expect(shown).toEqual([]);
    const sent = service.state.requests.at(-1)!;
    expect(sent.headers.authorization).toBeUndefined();
    expect(sent.body).toEqual({ email, password: 'password123' });
  });

  it('a reply carrying an empty settings record still goes to the steps', async () => {
    service.state.offices.get(8)!.database_settings = { driver: '', host: '', port: '', username: '', password: '', database: '' };
    const { d, seen } = deps();
    await signIn({ email: 'eleni@empty.test', password: 'password123' }, d);
    expect(seen.to).toEqual({ name: 'post-auth-initialize' });
  });

  it('wrong credentials: the e-mail field gets the reply text and the toast its message', async () => {
    const { d, seen, shown } = deps();
    await signIn({ email: 'maria@papadopoulos.test', password: 'wrong-one' }, d);
    expect(seen.errors).toEqual({ email: 'These credentials do not match our records.' });
    expect(shown).toEqual([['error', 'Κάτι πήγε στραβά', 'These credentials do not match our records.']]);
    expect(seen.user).toBeNull();
    expect(seen.to).toBeNull();
  });

  it.each([
    ['a refusal without errors', async () => new Response(JSON.stringify({ message: 'Server Error' }), { status: 500 }),
      ['error', 'Κάτι πήγε στραβά', 'Δεν είναι δυνατή η σύνδεση σας. Προσπαθήστε ξανά.']],
    ['an HTML page with status 200', htmlFetch(200), ['error', 'Προέκυψε σφάλμα', 'Δεν είναι δυνατή η σύνδεση σας. Προσπαθήστε ξανά.']],
    ['an HTML page with status 502', htmlFetch(502), ['error', 'Προέκυψε σφάλμα', 'Δεν είναι δυνατή η σύνδεση σας. Προσπαθήστε ξανά.']],
    ['no network', async () => { throw new Error('Couldn\'t connect to server'); }, ['error', 'Προέκυψε σφάλμα', 'Δεν είναι δυνατή η σύνδεση σας. Προσπαθήστε ξανά.']],
  ])('%s', async (_name, fetchImpl, toast) => {
    const errors = vi.spyOn(console, 'error');
    const { d, seen, shown } = deps({ fetch: fetchImpl });
    await signIn({ email: 'maria@papadopoulos.test', password: 'secret-pass' }, d);
    expect(shown).toEqual([toast]);
    expect(seen.user).toBeNull();
    expect(seen.to).toBeNull();
    expect(errors).not.toHaveBeenCalled();
  });

  it('a failing token hand-over keeps the user stored and stays on the page', async () => {
    const { d, seen, shown } = deps({ setToken: async () => { throw new Error('native refused'); } });
    await signIn({ email: 'maria@papadopoulos.test', password: 'password123' }, d);
    expect(seen.user.email).toBe('maria@papadopoulos.test');
    expect(seen.to).toBeNull();
    expect(shown).toEqual([['error', 'Προέκυψε σφάλμα', 'Δεν είναι δυνατή η σύνδεση σας. Προσπαθήστε ξανά.']]);
  });
});

describe('registration against the stand-in', () => {
  const values = { name: 'Νίκος Νέος', email: 'nikos@new.test', password: 'abcde', password_confirmation: 'abcde', accept_terms_and_policy: true };

  it.each([
    ['without an office name: the service names the office', {}, /^office-\d{6}$/],
    ['with an office name', { office_name: 'BestAccounting' }, /^BestAccounting$/],
  ])('%s, then sign-in opens', async (_name, extra, officeName) => {
    const { t, shown } = notices();
    let to: unknown;
    await register(registerBody({ ...values, ...extra }), { fetch: realFetch, url: url('/api/register'), toast: t, navigate: (x) => { to = x; }, setErrors: () => undefined });
    expect(shown).toEqual([['success', 'Επιτυχής εγγραφή', 'Χρησιμοποιήστε το email και τον κωδικό σας για να συνδεθείτε.']]);
    expect(to).toBe('/auth/login');
    const user = service.state.userByEmail('nikos@new.test')!;
    expect(service.state.offices.get(user.office_id)!.name).toMatch(officeName);
  });

  it('a taken address: its text under the e-mail field, the message in the toast', async () => {
    const { t, shown } = notices();
    const errors: Record<string, string> = {};
    await register(registerBody({ ...values, email: 'maria@papadopoulos.test' }), {
      fetch: realFetch, url: url('/api/register'), toast: t, navigate: () => undefined, setErrors: (e) => Object.assign(errors, e),
    });
    expect(errors).toEqual({ email: 'The email has already been taken.' });
    expect(shown).toEqual([['error', 'Προέκυψε σφάλμα', 'The given data was invalid.']]);
  });

  it.each([
    ['a refusal without errors', async () => new Response('{"message":"nope"}', { status: 500 }), ['error', 'Προέκυψε σφάλμα', 'Δεν είναι δυνατή η εγγραφή σας. Προσπαθήστε ξανά.'], false],
    ['a page that is not JSON', htmlFetch(200), ['error', 'Κάτι πήγε στραβά', 'Δεν είναι δυνατή η εγγραφή σας. Προσπαθήστε αργότερα.'], true],
  ])('%s', async (_name, fetchImpl, toast, logged) => {
    const errors = vi.spyOn(console, 'error').mockImplementation(() => undefined);
    const { t, shown } = notices();
    await register(registerBody(values), { fetch: fetchImpl as Fetch, url: url('/api/register'), toast: t, navigate: () => undefined, setErrors: () => undefined });
    expect(shown).toEqual([toast]);
    expect(errors.mock.calls.length > 0).toBe(logged);
    for (const call of errors.mock.calls) expect(JSON.stringify(call)).not.toContain('abcde');
  });
});

describe('password reset against the stand-in', () => {
  const pinDeps = () => { const n = notices(); return { ...n, d: { fetch: realFetch, url: url('/api/forgot-password'), toast: n.t } }; };

  it('sends a PIN, then the same request again reports it already sent and opens the PIN stage too', async () => {
    const first = pinDeps();
    expect(await requestPin('maria@papadopoulos.test', first.d)).toEqual({ pinStage: true });
    expect(first.shown).toEqual([['success', 'Το email για αποκατάσταση κωδικού στάλθηκε', 'Παρακαλούμε ελέγξτε την ηλεκτρονική σας διεύθυνση.']]);
    const again = pinDeps();
    expect(await requestPin('maria@papadopoulos.test', again.d)).toEqual({ pinStage: true });
    expect(again.shown).toEqual([['info', 'Το email για αποκατάσταση κωδικού έχει ήδη αποσταλεί', 'Παρακαλούμε ελέγξτε την ηλεκτρονική σας διεύθυνση.']]);
  });

  it('another refusal shows its message in the e-mail stage; an exception only a toast', async () => {
    const refused = pinDeps();
    expect(await requestPin('nobody@x.test', refused.d)).toEqual({ pinStage: false, serverMessage: "We can't find a user with that email address." });
    expect(refused.shown).toEqual([['error', 'Κάτι πήγε στραβά', 'Δεν είναι δυνατή η λήψη του email.']]);
    const broken = notices();
    expect(await requestPin('maria@papadopoulos.test', { fetch: htmlFetch(200), url: '', toast: broken.t })).toEqual({ pinStage: false });
    expect(broken.shown).toEqual([['error', 'Προέκυψε σφάλμα', 'Δεν είναι δυνατή η λήψη του email από το σύστημα. Προσπαθήστε αργότερα.']]);
  });

  it('the reset body carries the PIN as one text of five digits and no e-mail', () => {
    expect(resetBody({ token: ['0', '1', '0', '2', '3'], password: 'abcde', password_confirmation: 'abcde' }))
      .toEqual({ token: '01023', password: 'abcde', password_confirmation: 'abcde' });
  });

  it('a PIN with a 0 resets the password; sign-in then works with the new one', async () => {
    passwordResets(service.state).set('maria@papadopoulos.test', '40701');
    const { t, shown } = notices();
    let to: unknown;
    await resetPassword({ token: ['4', '0', '7', '0', '1'], password: 'brand-new', password_confirmation: 'brand-new' }, {
      fetch: realFetch, url: url('/api/reset-password'), toast: t, navigate: (x) => { to = x; }, setErrors: () => undefined,
    });
    expect(shown).toEqual([['success', 'Αποκατάσταση κωδικού επιτυχής', 'Χρησιμοποιήστε τον νέο κωδικό για να συνδεθείτε.']]);
    expect(to).toBe('/auth/login');
    expect(service.state.requests.at(-1)!.body).toEqual({ token: '40701', password: 'brand-new', password_confirmation: 'brand-new' });
    expect(service.state.userByEmail('maria@papadopoulos.test')!.password).toBe('brand-new');
  });

  it('a wrong PIN sets its text on the PIN field', async () => {
    passwordResets(service.state).set('maria@papadopoulos.test', '12345');
    const { t, shown } = notices();
    const errors: Record<string, string> = {};
    await resetPassword({ token: ['5', '4', '3', '2', '1'], password: 'brand-new', password_confirmation: 'brand-new' }, {
      fetch: realFetch, url: url('/api/reset-password'), toast: t, navigate: () => undefined, setErrors: (e) => Object.assign(errors, e),
    });
    expect(errors).toEqual({ token: 'This password reset PIN is invalid.' });
    expect(shown).toEqual([['error', 'Προέκυψε σφάλμα', 'Υπάρχουν λάθη στα πεδία που πρέπει να διορθωθούν.']]);
  });
});

describe('database settings: check and register', () => {
  function store(valid: boolean, create: () => Promise<Response>) {
    const calls: unknown[] = [];
    return {
      calls,
      s: {
        setDatabaseSettings: async (f: Record<string, unknown>) => { calls.push(f); },
        isDatabaseCredentialsValid: async () => valid,
        createDatabaseSettings: create,
      },
    };
  }
  const six = { driver: '{ODBC Driver 17 for SQL Server}', host: 'srv', port: '', username: 'sa', password: 'pw', database: 'sx' };

  it.each([
    [true, ['success', 'Επιτυχής επαλήθευση', 'Τα στοιχεία σύνδεσης είναι έγκυρα.']],
    [false, ['error', 'Κάτι πήγε στραβά', 'Τα στοιχεία σύνδεσης δεν είναι έγκυρα.']],
  ])('a test answering %s; an untouched port goes over as the empty text', async (valid, toast) => {
    const { s, calls } = store(valid, async () => new Response('{}'));
    const { t, shown } = notices();
    expect(await checkSettings({ ...six, port: undefined }, s, t)).toBe(valid);
    expect(calls).toEqual([{ host: 'srv', port: '', username: 'sa', password: 'pw', database: 'sx', driver: '{ODBC Driver 17 for SQL Server}' }]);
    expect(shown).toEqual([toast]);
  });

  it('registers with the stand-in, stores what it answered and goes to the steps', async () => {
    const create = () => fetch(url('/api/database-settings'), {
      method: 'POST', headers: { 'Content-Type': 'application/json', Accept: 'application/json', Authorization: 'Bearer token-eleni' }, body: JSON.stringify(six),
    });
    const { s, calls } = store(true, create);
    const { t, shown } = notices();
    let to: unknown;
    expect(await registerSettings(s, t, (x) => { to = x; })).toBe(true);
    expect(calls).toEqual([six]);
    expect(service.state.offices.get(8)!.database_settings).toEqual(six);
    expect(shown).toEqual([['success', 'Επιτυχής καταχώριση', 'Τα στοιχεία σύνδεσης καταχωρήθηκαν επιτυχώς.']]);
    expect(to).toEqual({ name: 'post-auth-initialize' });
    // a second registration is refused: the office is bound already
    const again = notices();
    expect(await registerSettings(s, again.t, () => undefined)).toBe(false);
    expect(again.shown).toEqual([['error', 'Κάτι πήγε στραβά', 'Δεν είναι δυνατή η καταχώριση των στοιχείων σύνδεσης της βάσης.']]);
  });

  it('a successful reply that is not JSON, or no reply, is an exception', async () => {
    const jsonFetch = (body: unknown) => async () => new Response(JSON.stringify(body), { status: 201, headers: { 'Content-Type': 'application/json' } });
    for (const create of [htmlFetch(201) as unknown as () => Promise<Response>, async () => { throw new Error('down'); }, jsonFetch([]), jsonFetch('ok'), jsonFetch({ host: 42 })]) {
      const { s, calls } = store(true, create);
      const { t, shown } = notices();
      expect(await registerSettings(s, t, () => undefined)).toBe(false);
      expect(calls).toEqual([]);
      expect(shown).toEqual([['error', 'Προέκυψε σφάλμα', 'Δεν είναι δυνατή η καταχώριση των στοιχείων σύνδεσης της βάσης.']]);
    }
  });
});

describe('retry pages', () => {
  it.each([
    [true, false, 'dashboard', ['success', 'Επιτυχής σύνδεση', 'Η επαναφορά της σύνδεσης με τη βάση δεδομένων είναι επιτυχής.']],
    [false, false, null, ['error', 'Αδυναμία σύνδεσης', 'Η επαναφορά της σύνδεσης με τη βάση δεδομένων απέτυχε.']],
    [true, true, null, ['success', 'Επιτυχής σύνδεση', 'Η επαναφορά της σύνδεσης με τη βάση δεδομένων είναι επιτυχής.']],
  ])('database test %s, target check failing %s', async (valid, targetsFail, route, toast) => {
    vi.spyOn(console, 'error').mockImplementation(() => undefined);
    const { t, shown } = notices();
    const waits: number[] = [];
    let to: unknown = null;
    await retryDatabase({
      isDatabaseCredentialsValid: async () => valid,
      checkAllTargets: async () => { if (targetsFail) throw new Error('db'); },
      loadActions: async () => undefined,
      navigate: (x) => { to = x; },
      toast: t,
      wait: async (ms) => { waits.push(ms); },
    });
    expect(waits).toEqual([1000]);
    expect(shown).toEqual([toast]);
    expect(to).toEqual(route === null ? null : { name: route });
  });

  it.each([
    [true, '/', []],
    [false, null, [['error', 'Αποτυχία σύνδεσης', 'Η σύνδεση στο internet δεν είναι επιτυχής. Παρακαλούμε ελέγξτε τη σύνδεση σας και προσπαθείστε ξανά.']]],
  ])('internet test %s', async (online, route, toasts) => {
    const { t, shown } = notices();
    let to: unknown = null;
    await retryInternet({ checkOnline: async () => online, navigate: (x) => { to = x; }, toast: t });
    expect(to).toBe(route);
    expect(shown).toEqual(toasts);
  });
});
