// Every web-service call of the front end against the stand-in with a fault on its route:
// no answer, a server error, a successful reply of another shape. Each ends with its
// failure toast, leaves what is stored as it was, and works again once the fault is gone.
import { afterAll, beforeAll, beforeEach, describe, expect, it, vi } from 'vitest';
import { createPinia, setActivePinia } from 'pinia';
import { FakeNative } from '@/shell/native/testing/fakeNative';
import { startStandIn, settingsWithStandIn } from '../../devtools/service/standIn';
import type { RunningService } from '../../devtools/service/server';
import type { Fault } from '../../devtools/service/faults';
import { API_TIME_LIMIT_MS, apiUrl, shellFetch } from './api';
import { useUserStore, type User } from './stores/user';
import { useCategoriesStore, type Category } from './stores/categories';
import { useActionStore, type Action } from './stores/actionStore';
import { signIn, SIGN_IN_FAILED } from '@/auth/actions';
import { useTargetsStore, type Target } from '@/data/targets';
import { CHANGELOG_FAILURE, fetchChangelog } from '@/admin/updates/changelog';
import { loadUsers } from '@/admin/users/users';
import { fetchPortalCustomers } from '@/office/portal/portal';
import { useCalendarStore } from '@/office/calendar/calendarStore';
import { sendTicket } from '@/admin/support/ticket';

const shown = vi.hoisted(() => ({ success: vi.fn(), info: vi.fn(), warning: vi.fn(), error: vi.fn() }));
vi.mock('vue-sonner', async (original) => ({ ...(await original<object>()), toast: shown }));
vi.mock('@/settings', async (original) => {
  const module = (await settingsWithStandIn(original)) as Record<string, unknown>;
  // A short time limit, so that a call without answer fails quickly.
  Object.defineProperty(module, 'settings', { value: { ...(module.settings as object), API_TIMEOUT_SECONDS: 1 } });
  return module;
});

let service: RunningService;
let native: FakeNative;

beforeAll(async () => { service = await startStandIn(); });
afterAll(async () => { await service.close(); });
beforeEach(() => {
  service.reset();
  native = new FakeNative('main').install();
  setActivePinia(createPinia());
  for (const spy of Object.values(shown)) spy.mockClear();
  vi.spyOn(console, 'error').mockImplementation(() => undefined);
  const me = service.state.userByToken('token-maria')!;
  useUserStore().setUser({ token: 'token-maria', user: service.state.userReply(me) as unknown as User });
});

const fault = (method: string, path: string, kind: 'hang' | '500' | 'shape', body: unknown): Fault => ({
  method,
  path,
  ...(kind === 'hang' ? { hang: true } : kind === '500' ? { reply: { status: 500, body: { message: 'Server Error' } } } : { reply: { status: 200, body } }),
});

const category = { id: 900, office_id: 7, name: 'Παλιά', color: '#000000', description: null, show_in_dashboard: false, customers: [] } as Category;
const target = { id: 800, CMPCODE: 1, name: 'Στόχος', type: 'thresholded', field: 'total_payroll', value: 1, is_smaller: false, notifications: [] } as Target;
const action = { id: 1, read_at: null, data: { model_type: 'Category', model_id: 1, action: 'created', title: 't', message: 'm', action_user: 'x', timestamp: '' } } as Action;
const ticket = { title: 'Θέμα', category: 'technical', severity: 'low', description: 'δέκα και πλέον χαρακτήρες', email: 'maria@example.test' };

interface Row {
  name: string;
  route: [string, string];
  /** The body of a successful reply of another shape. */
  wrongShape: unknown;
  /** Puts something in the stores that the failure must not touch. */
  before?: () => void;
  /** Carries the call out; resolves with what the caller gets. */
  call: () => Promise<unknown>;
  /** What the caller gets on failure (undefined: not looked at). */
  failed?: unknown;
  /** The toast per fault; null: none. */
  toast: Record<'hang' | '500' | 'shape', [string, string?] | null>;
  /** What is stored, before and after the failure alike. */
  stored: () => unknown;
  /** Once the fault is gone the call works: checks its outcome. */
  works: (outcome: unknown) => void;
}

const E = 'Προέκυψε σφάλμα';
const R = 'Κάτι πήγε στραβά';
const same = (toast: [string, string?]) => ({ hang: toast, '500': toast, shape: toast });

const signInOutcome = { user: undefined as unknown };
const rows: Row[] = [
  {
    name: 'sign-in',
    route: ['POST', '/api/login'],
    wrongShape: {},
    before: () => { signInOutcome.user = undefined; },
    call: () => signIn({ email: 'maria@papadopoulos.test', password: 'password123' }, {
      fetch: shellFetch, url: apiUrl('/api/login'), toast: { success: shown.success, info: shown.info, error: (t, o) => shown.error(t, o) },
      setUser: (reply) => { signInOutcome.user = reply.user; }, setToken: async () => undefined, navigate: async () => undefined, setErrors: () => undefined,
    }),
    toast: { hang: [E, SIGN_IN_FAILED], '500': [R, SIGN_IN_FAILED], shape: [E, SIGN_IN_FAILED] },
    stored: () => signInOutcome.user,
    works: () => expect(signInOutcome.user).toMatchObject({ id: 1 }),
  },
  {
    name: 'sign-out',
    route: ['POST', '/api/logout'],
    wrongShape: [],
    call: async () => {
      await useUserStore().logout();
      return useUserStore().isUserLoaded;
    },
    failed: false,
    toast: { hang: null, '500': null, shape: null },
    // the local session ends whatever the answer
    stored: () => null,
    works: (loaded) => expect(loaded).toBe(false),
  },
  {
    name: 'post-sign-in: actions',
    route: ['GET', '/api/actions'],
    wrongShape: { data: [] },
    before: () => { useActionStore().actions = [action]; },
    call: () => useActionStore().loadActions().then(() => 'done', () => 'rejected'),
    toast: { hang: null, '500': [R], shape: null },
    stored: () => useActionStore().actions,
    works: (outcome) => expect(outcome).toBe('done'),
  },
  {
    name: 'categories: load',
    route: ['GET', '/api/categories'],
    wrongShape: { data: [] },
    before: () => { useCategoriesStore().categories = [category]; },
    call: () => useCategoriesStore().loadCategories(),
    toast: { hang: [E, 'Δεν είναι δυνατή η φόρτωση των κατηγοριών. Προσπαθήστε ξανά.'], '500': [R, 'Δεν είναι δυνατή η φόρτωση των κατηγοριών. Προσπαθήστε ξανά.'], shape: [E, 'Δεν είναι δυνατή η φόρτωση των κατηγοριών. Προσπαθήστε ξανά.'] },
    stored: () => [useCategoriesStore().categories, useCategoriesStore().isCategoriesLoaded],
    works: () => expect(useCategoriesStore().isCategoriesLoaded).toBe(true),
  },
  {
    name: 'categories: create',
    route: ['POST', '/api/categories'],
    wrongShape: {},
    before: () => { useCategoriesStore().categories = [category]; },
    call: () => useCategoriesStore().createCategory({ name: 'Νέα', color: '#ff0000', description: null, show_in_dashboard: false, customers: [] }),
    toast: { hang: [E, 'Δεν είναι δυνατή η δημιουργία της κατηγορίας. Προσπαθήστε ξανά.'], '500': [R, 'Server Error'], shape: [E, 'Δεν είναι δυνατή η δημιουργία της κατηγορίας. Προσπαθήστε ξανά.'] },
    stored: () => useCategoriesStore().categories.map((c) => c.name),
    works: (created) => {
      expect(created).toMatchObject({ name: 'Νέα' });
      expect(shown.success).toHaveBeenCalledWith('Επιτυχής δημιουργία κατηγορίας', { description: 'Η κατηγορία δημιουργήθηκε επιτυχώς.' });
    },
  },
  {
    name: 'targets',
    route: ['GET', '/api/targets'],
    wrongShape: { targets: [] },
    before: () => { useTargetsStore().targets = [target]; },
    call: () => useTargetsStore().loadTargets(),
    toast: { hang: [E, 'Δεν είναι δυνατή η φόρτωση των στόχων.'], '500': [R, 'Δεν είναι δυνατή η φόρτωση των στόχων.'], shape: [E, 'Δεν είναι δυνατή η φόρτωση των στόχων.'] },
    stored: () => useTargetsStore().targets,
    works: (loaded) => expect(loaded).toBe('loaded'),
  },
  {
    name: 'changelog',
    route: ['GET', '/api/app-versions/changelog'],
    wrongShape: {},
    call: () => fetchChangelog(1, 'token-maria'),
    failed: undefined,
    toast: same([E, CHANGELOG_FAILURE]),
    stored: () => null,
    works: (page) => expect(page).toMatchObject({ current_page: 1, data: expect.any(Array) }),
  },
  {
    name: 'users',
    route: ['GET', '/api/offices/:office/users'],
    wrongShape: { id: 1, name: 'Λογιστής', permission_names: [] },
    call: () => loadUsers(7, 'token-maria'),
    failed: { users: [], catalog: expect.anything(), failed: true },
    toast: { hang: null, '500': null, shape: null },
    stored: () => null,
    works: (loaded) => expect(loaded).toMatchObject({ failed: false, users: expect.arrayContaining([expect.objectContaining({ id: 1 })]) }),
  },
  {
    name: 'portal customers',
    route: ['GET', '/api/customers'],
    wrongShape: { data: [] },
    call: () => fetchPortalCustomers(),
    failed: null,
    toast: same([E, 'Δεν είναι δυνατή η λήψη των πελατών MyTabulexa.']),
    stored: () => null,
    works: (list) => expect(Array.isArray(list)).toBe(true),
  },
  {
    name: 'calendar feed',
    route: ['GET', '/api/calendar-events'],
    wrongShape: [{ ics: 1 }],
    before: () => { useCalendarStore().calendarData = 'BEGIN:VCALENDAREND:VCALENDAR'; },
    call: () => useCalendarStore().loadCalendar(),
    failed: false,
    toast: { hang: [E, 'Δεν είναι δυνατή η φόρτωση του ημερολογίου. Προσπαθήστε ξανά.'], '500': [R, 'Δεν είναι δυνατή η φόρτωση του ημερολογίου. Προσπαθήστε ξανά.'], shape: [E, 'Δεν είναι δυνατή η φόρτωση του ημερολογίου. Προσπαθήστε ξανά.'] },
    stored: () => useCalendarStore().calendarData,
    works: (loaded) => expect(loaded).toBe(true),
  },
  {
    name: 'tickets',
    route: ['POST', '/api/tickets'],
    wrongShape: 'not an object',
    call: () => sendTicket(ticket, 'token-maria'),
    toast: { hang: [E], '500': [E, 'Server Error'], shape: [E] },
    stored: () => null,
    works: (outcome) => expect(outcome).toEqual({ sent: true }),
  },
];

describe.each(rows)('$name', (row) => {
  it.each(['hang', '500', 'shape'] as const)('%s: the failure toast, nothing stored changed, and it works again', async (kind) => {
    row.before?.();
    const stored = structuredClone(JSON.parse(JSON.stringify(row.stored() ?? null)));
    service.state.faults.add(fault(row.route[0], row.route[1], kind, row.wrongShape));
    const started = Date.now();
    const outcome = await row.call();
    expect(Date.now() - started).toBeLessThan(API_TIME_LIMIT_MS + 2000);
    if ('failed' in row) expect(outcome).toEqual(row.failed);
    const wanted = row.toast[kind];
    const errors = shown.error.mock.calls.map(([title, options]) => [title, options?.description].filter((x) => x !== undefined));
    expect(errors).toEqual(wanted ? [wanted] : []);
    expect(shown.success).not.toHaveBeenCalled();
    expect(JSON.parse(JSON.stringify(row.stored() ?? null))).toEqual(stored);

    service.state.faults.clear();
    shown.error.mockClear();
    if (row.name === 'sign-out') useUserStore().setUser({ token: 'token-maria', user: useUserStore().user ?? ({ id: 1 } as User) });
    row.works(await row.call());
    expect(shown.error).not.toHaveBeenCalled();
  });
});

describe('a call past its time limit', () => {
  it('is cancelled in the shell, and the sign-out ends the session at once after it', async () => {
    service.state.faults.add({ method: 'POST', path: '/api/logout', hang: true });
    await useUserStore().logout();
    expect(useUserStore().isUserLoaded).toBe(false);
    expect(native.callsOf('plugin:http|fetch_cancel')).toHaveLength(1);
  });
});
