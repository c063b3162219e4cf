// @vitest-environment node
import { afterAll, beforeAll, beforeEach, describe, expect, it, vi } from 'vitest';
import { createPinia, setActivePinia } from 'pinia';
import { FakeNative, flush } from '../native/testing/fakeNative';
import { startStandIn, settingsWithStandIn } from '../../../devtools/service/standIn';
import type { RunningService } from '../../../devtools/service/server';
import type { ActionRecord } from '../../../devtools/service/routes/actions';
import { openLedger, type Ledger } from '../../../tests/ledger/ledger';
import { useActionStore, withCompanyName, type Action } from './actionStore';
import { useAppInfoStore } from './appInfoStore';
import { useUserStore, type User } from './user';
import { shellFetch } from '../api';

const shown = vi.hoisted(() => ({ success: vi.fn(), info: vi.fn(), warning: vi.fn(), error: vi.fn() }));
vi.mock('vue-sonner', async (original) => ({ ...(await original<object>()), toast: shown }));
vi.mock('@/settings', (original) => settingsWithStandIn(original));
vi.mock('@/data/sql/dialect', async (original) => {
  const real = await original<typeof import('@/data/sql/dialect')>();
  const pg = real.postgresDialect();
  return { ...real, activeDialect: () => pg };
});

let service: RunningService;
let ledger: Ledger;
let native: FakeNative;

beforeAll(async () => {
  [service, ledger] = await Promise.all([startStandIn(), openLedger()]);
  (globalThis as { window?: unknown }).window ??= globalThis;
}, 120_000);
afterAll(async () => { await Promise.all([service.close(), ledger.close()]); });

const entry = (id: number, model_type: string, action: string, read_at: string | null = null, message = `μήνυμα ${id}`): ActionRecord => ({
  id, office_id: 7, read_at, created_at: '2026-12-01T10:00:00Z',
  data: { model_type, model_id: id, action, title: `τίτλος ${id}`, message, action_user: 'Γιώργος Νικολάου', timestamp: '2026-12-01T10:00:00Z' },
});

beforeEach(() => {
  service.reset();
  native = new FakeNative('main').install();
  native.on('execute_sql_query', ({ query }) => ledger.reply(query));
  setActivePinia(createPinia());
  for (const spy of Object.values(shown)) spy.mockClear();
  useUserStore().setUser({ token: 'token-maria', user: { id: 1, name: 'Μαρία Παπαδοπούλου', permission_names: [] } as unknown as User });
});

const toasts = () => Object.fromEntries(Object.entries(shown).map(([k, s]) => [k, s.mock.calls.map((c) => (c[1] === undefined ? [c[0]] : c))]).filter(([, c]) => (c as unknown[]).length > 0));

describe('loadActions', () => {
  it('splits the feed into the derived lists, in feed order', async () => {
    service.state.collections.set('actions', [
      entry(1, 'Category', 'created'), entry(2, 'User', 'customer-request'), entry(3, 'Target', 'deleted'),
      entry(4, 'User', 'updated'), entry(5, 'User', 'customer-request', '2026-12-02'), entry(6, 'Category', 'deleted'),
      { ...entry(9, 'Category', 'created'), office_id: 8 },
    ]);
    const store = useActionStore();
    await store.loadActions();
    const ids = (list: Action[]) => list.map((a) => a.id);
    expect({
      all: ids(store.actions), category: ids(store.categoryActions), target: ids(store.targetActions),
      customer: ids(store.customerActions), request: ids(store.requestActions), unread: ids(store.requestActionsUnread),
    }).toEqual({ all: [1, 2, 3, 4, 5, 6], category: [1, 6], target: [3], customer: [4], request: [2, 5], unread: [2] });
    expect(service.state.requests.at(-1)!.headers).toMatchObject({ authorization: 'Bearer token-maria', 'content-type': 'application/json' });
    store.actions.unshift({ ...entry(7, "Category", "updated") } as unknown as Action);
    expect(ids(store.categoryActions)).toEqual([7, 1, 6]);
  });

  it('replaces the first company code of a message once its name is known', async () => {
    service.state.collections.set('actions', [
      entry(1, 'Target', 'updated', null, 'Στόχος του CMPCODE-2 και CMPCODE-1'),
      entry(2, 'Target', 'updated', null, 'Πελάτης CMPCODE-404'),
      entry(3, 'Target', 'updated', null, 'χωρίς κωδικό'),
    ]);
    const store = useActionStore();
    await store.loadActions();
    await flush(20);
    await vi.waitFor(() => expect(store.actions.map((a) => a.data.message)).toEqual([
      'Στόχος του Βήτα Απλογραφική και CMPCODE-1', 'Πελάτης Άγνωστο', 'χωρίς κωδικό',
    ]));
    expect(native.callsOf('execute_sql_query')).toHaveLength(2);
  });

  it('puts a company name into the message as text, never as markup', async () => {
    const name = '<img src=x onerror=alert(1)>Άλφα & $& Σία';
    native.on('execute_sql_query', () => JSON.stringify({ CMPNAME: name }));
    service.state.collections.set('actions', [entry(1, 'Target', 'updated', null, 'Στόχος του <b>CMPCODE-1</b>')]);
    const store = useActionStore();
    await store.loadActions();
    const expected = 'Στόχος του <b>&lt;img src=x onerror=alert(1)&gt;Άλφα &amp; $&amp; Σία</b>';
    await vi.waitFor(() => expect(store.actions[0].data.message).toBe(expected));
    await expect(withCompanyName('Στόχος του <b>CMPCODE-1</b>')).resolves.toBe(expected);
  });

  it.each([
    ['an empty feed keeps the entries shown', 'token-maria', {}],
    ['a refusal keeps them and says so', 'expired', { error: [['Κάτι πήγε στραβά']] }],
  ])('%s', async (_name, token, expected) => {
    const store = useActionStore();
    store.actions = [entry(1, 'Category', 'created') as unknown as Action];
    useUserStore().token = token;
    await store.loadActions();
    expect(store.actions.map((a) => a.id)).toEqual([1]);
    expect(toasts()).toEqual(expected);
  });

  it('passes an exception on', async () => {
    native.on('plugin:http|fetch', () => { throw 'url not allowed'; });
    await expect(useActionStore().loadActions()).rejects.toBe('url not allowed');
  });
});

describe('markAllAsRead', () => {
  it('with only client-portal requests says there is nothing to change and sends nothing', async () => {
    service.state.collections.set('actions', [entry(2, 'User', 'customer-request')]);
    const store = useActionStore();
    await store.loadActions();
    const sent = service.state.requests.length;
    await store.markAllAsRead();
    expect(service.state.requests.length).toBe(sent);
    expect(toasts()).toEqual({ info: [['Καμία αλλάγη', { description: 'Όλες οι ενέργειες είναι ήδη αναγνωσμένες.' }]] });
  });

  it('marks every entry read except the portal requests, which wait for their answer', async () => {
    service.state.collections.set('actions', [entry(1, 'Category', 'created'), entry(2, 'User', 'customer-request'), entry(3, 'User', 'updated')]);
    const store = useActionStore();
    await store.loadActions();
    await store.markAllAsRead();
    expect(store.actions.map((a) => a.read_at)).toEqual([1, null, 1]);
    expect(store.requestActionsUnread.map((a) => a.id)).toEqual([2]);
    expect(service.state.requests.at(-1)).toMatchObject({ method: 'POST', path: '/api/actions/mark-all-as-read', body: undefined });
    expect(toasts()).toEqual({ success: [['Όλες οι ενέργειες σημειώθηκαν ως αναγνωσμένες.']] });
  });

  it.each([
    ['a refusal', () => { useUserStore().token = 'expired'; }, { error: [['Κάτι πήγε στραβά', { description: 'Unauthenticated.' }]] }],
    ['an exception', () => { native.on('plugin:http|fetch', () => { throw 'no'; }); },
      { error: [['Προέκυψε σφάλμα', { description: 'Προέκυψε σφάλμα κατά την σήμανση όλων ως αναγνωσμένων.' }]] }],
  ])('%s leaves the entries unread', async (_name, breakIt, expected) => {
    service.state.collections.set('actions', [entry(1, 'Target', 'created')]);
    const store = useActionStore();
    await store.loadActions();
    breakIt();
    await store.markAllAsRead();
    expect(store.actions.map((a) => a.read_at)).toEqual([null]);
    expect(toasts()).toEqual(expected);
  });
});

describe('appInfoStore', () => {
  beforeEach(() => {
    native.on('plugin:app|version', () => '0.8.0');
    // The web view's own fetch, carried to the stand-in the same way.
    vi.stubGlobal('fetch', (url: string, init: RequestInit) => shellFetch(url, init as never));
  });

  it('shows 0 before the version has been read', () => {
    expect(useAppInfoStore().appVersion).toBe(0);
  });

  it.each([
    ['a newer version', { version: '0.9.0' }, true],
    ['a lower version also counts', { version: '0.7.9' }, true],
    ['the same version', { version: '0.8.0' }, false],
    ['no published version (a refusal)', undefined, false],
  ])('%s', async (_name, latest, expected) => {
    if (latest) service.state.collections.set('latestVersion', { id: 3, pub_date: '2026-12-01', notes: '{}', ...latest });
    const store = useAppInfoStore();
    await store.loadAppVersion();
    expect([store.appVersion, store.hasNewVersion]).toEqual(['0.8.0', expected]);
  });

  it('asks before sign-in with "Bearer null" and never turns back to false', async () => {
    useUserStore().token = null;
    service.state.collections.set('latestVersion', { version: '1.0.0' });
    const store = useAppInfoStore();
    await store.loadAppVersion();
    expect(service.state.requests.at(-1)!.headers.authorization).toBe('Bearer null');
    service.state.collections.set('latestVersion', { version: '0.8.0' });
    await store.loadAppVersion();
    expect(store.hasNewVersion).toBe(true);
  });

  it('passes a failure of the shell on and keeps the version already read', async () => {
    const store = useAppInfoStore();
    await store.loadAppVersion();
    native.on('plugin:app|version', () => { throw 'not allowed'; });
    await expect(store.loadAppVersion()).rejects.toBe('not allowed');
    expect(store.appVersion).toBe('0.8.0');
  });
});
