// @vitest-environment node
// The portal's operations against the stand-in web service on loopback and the fixture ledger:
// what each push, registration, deletion and request answer sends, and the toasts shown.
import { afterAll, beforeAll, beforeEach, describe, expect, it, vi } from 'vitest';
import { createPinia, setActivePinia } from 'pinia';
import { FakeNative } from '@/shell/native/testing/fakeNative';
import { startStandIn, settingsWithStandIn } from '../../../devtools/service/standIn';
import { openLedger, type Ledger } from '../../../tests/ledger/ledger';
import type { RunningService } from '../../../devtools/service/server';
import { portalCustomers, portalPushes, PORTAL_SEED } from '../../../devtools/service/routes/portal';

const shown = vi.hoisted(() => ({ success: vi.fn(), info: vi.fn(), warning: vi.fn(), error: vi.fn() }));
vi.mock('vue-sonner', async (original) => ({ ...(await original<object>()), toast: shown }));
vi.mock('@/settings', (original) => settingsWithStandIn(original));
vi.mock('@/data/sql/dialect', async (original) => {
  const real = await original<typeof import('@/data/sql/dialect')>();
  const pinned = real.postgresDialect({ now: "TIMESTAMP '2025-06-15 12:00:00'" });
  return { ...real, activeDialect: () => pinned };
});

import { useUserStore, type User } from '@/shell';
import { useActionStore, type Action } from '@/shell/stores/actionStore';
import { useWindowStore } from '@/shell/stores/window';
import { useTargetsStore, type Target } from '@/data/targets';
import {
  answerRequest, deletePortalCustomer, fetchOfficeClients, fetchPortalCustomers, notFoundText, openCustomerWindow,
  pushToCustomer, registerPortalCustomer, type PortalCustomer,
} from './portal';

let service: RunningService;
let ledger: Ledger;
let native: FakeNative;

// A company renamed in the portal and one named with a quote, for the lookups.
const extra = "INSERT INTO dbo.CMP (CMPCODE, CMPNAME, CMPCATG, EMAIL) VALUES (30, 'Ο''Κόνορ & Σία', 3, 'okonor@example.gr');";

beforeAll(async () => {
  [service, ledger] = await Promise.all([startStandIn(), openLedger(extra)]);
  (globalThis as { window?: unknown }).window ??= globalThis;
}, 180_000);
afterAll(async () => { await Promise.all([service?.close(), ledger?.close()]); });

const target = (id: number, code: number): Target => ({
  id, CMPCODE: code, name: `Στόχος ${id}`, type: 'thresholded', field: 'tameio', value: '10', is_smaller: false,
  created_at: '2025-01-01', currently_achieved: true,
  notifications: [{ id: id * 10, target_id: id, title: 't', message: 'm', is_achieve: true, is_active: true, notify_from: '2025-01-01' }],
} as Target);

beforeEach(() => {
  service.reset();
  for (const fn of Object.values(shown)) fn.mockClear();
  native = new FakeNative('main').install();
  native.on('execute_sql_query', ({ query }) => ledger.reply(query as string));
  setActivePinia(createPinia());
  useUserStore().setUser({ token: 'token-maria', user: { id: 1, name: 'Μαρία Παπαδοπούλου', permission_names: [] } as unknown as User });
  const targets = useTargetsStore();
  targets.targets = [target(1, 1), target(2, 6), target(3, 1)];
  targets.loaded = true;
});

const queries = () => native.callsOf('execute_sql_query').map((c) => c.args.query as string);
const sent = (path: string) => service.state.requests.filter((r) => r.path === path);
const customer = (id: number): PortalCustomer => structuredClone(PORTAL_SEED.find((c) => c.id === id)!) as unknown as PortalCustomer;

describe('loading', () => {
  it('lists the office\'s portal customers and every company of CMP', async () => {
    expect((await fetchPortalCustomers())!.map((c) => c.name)).toEqual(["Άλφα Ο'Νηλ Α.Ε.", 'Ζήτα Εμπόριο', 'Παλιά Επωνυμία Ο.Ε.']);
    expect(sent('/api/customers')[0].headers).toMatchObject({ authorization: 'Bearer token-maria', accept: 'application/json' });
    const clients = await fetchOfficeClients();
    expect(clients).toHaveLength(10);
    expect(clients.find((c) => c.CMPCODE === 3)).toEqual({ CMPCODE: 3, CMPNAME: 'Γάμμα Χωρίς Κινήσεις' });
  });

  it('a refusal gives the error toast and no list', async () => {
    useUserStore().setUser({ token: 'token-giorgos', user: { id: 2, name: 'Γ', permission_names: [] } as unknown as User });
    expect(await fetchPortalCustomers()).toBeNull();
    expect(shown.error).toHaveBeenCalledWith('Προέκυψε σφάλμα', { description: 'Δεν είναι δυνατή η λήψη των πελατών MyTabulexa.' });
  });
});

describe('"Ενημέρωση Τώρα"', () => {
  it('pushes the company\'s metrics and its targets without notifications, then stamps the row', async () => {
    const row = customer(1);
    await pushToCustomer(row);
    const [push] = portalPushes(service.state);
    expect(push.email).toBe('alfa@example.gr');
    expect(push.data.metrics).toMatchObject({ CMPCODE: 1 });
    expect(Object.keys(push.data.metrics!)).toHaveLength(21);
    expect(push.data.targets.map((t) => t.id)).toEqual([1, 3]);
    expect(push.data.targets[0]).toEqual({
      id: 1, CMPCODE: 1, name: 'Στόχος 1', type: 'thresholded', field: 'tameio', value: '10', is_smaller: false, created_at: '2025-01-01', currently_achieved: true,
    });
    // the store's own records keep their notifications
    expect(useTargetsStore().targets.every((t) => t.notifications.length === 1)).toBe(true);
    expect(sent('/api/notify')[0].headers).toMatchObject({ 'content-type': 'application/json', authorization: 'Bearer token-maria' });
    expect(shown.success).toHaveBeenCalledWith('Επιτυχής ενημέρωση', { description: 'Τα στοιχεία του πελατή ενημερώθηκαν.' });
    expect(Date.now() - new Date(row.updated_at).getTime()).toBeLessThan(5000);
  });

  it('leaves out the metrics of a company without journal lines and sends an empty target list', async () => {
    portalCustomers(service.state)[2].name = 'Γάμμα Χωρίς Κινήσεις';
    const row = { ...customer(3), name: 'Γάμμα Χωρίς Κινήσεις' };
    await pushToCustomer(row);
    expect(portalPushes(service.state)[0].data).toEqual({ targets: [] });
  });

  it('refuses a customer not yet signed up without reading the database or sending', async () => {
    const row = customer(2);
    await pushToCustomer(row);
    expect(shown.error).toHaveBeenCalledWith('Αδυναμία ενημέρωσης', {
      description: 'Ο πελάτης δεν έχει εγγραφεί ακόμη στο MyTabulexa. Ενημερώστε τον πελάτη να ακολουθήσει στο email εγγραφής που του στάλθηκε.',
    });
    expect(queries()).toEqual([]);
    expect(sent('/api/notify')).toEqual([]);
    expect(row.updated_at).toBe(PORTAL_SEED[1].updated_at);
  });

  it('names a customer whose company is not in CMP; nothing is sent or opened', async () => {
    const row = customer(3);
    const open = vi.spyOn(useWindowStore(), 'openWindow');
    await pushToCustomer(row);
    await openCustomerWindow(row);
    const text = notFoundText('Παλιά Επωνυμία Ο.Ε.');
    expect(text).toBe('Ο πελάτης με όνομα Παλιά Επωνυμία Ο.Ε. δεν βρέθηκε στη βάση. Σε περίπτωση έχετε αλλάξει το όνομα του πελατή, επικοινωνήστε με την Υπηρεσία Υποστήριξης.');
    expect(shown.error.mock.calls).toEqual([['Προέκυψε σφάλμα', { description: text }], ['Προέκυψε σφάλμα', { description: text }]]);
    expect(sent('/api/notify')).toEqual([]);
    expect(open).not.toHaveBeenCalled();
  });

  it('a refused push keeps the update time and says so', async () => {
    portalCustomers(service.state)[0].fcm_token = null; // the service no longer accepts pushes to it
    const row = customer(1);
    await pushToCustomer(row);
    expect(shown.error).toHaveBeenCalledWith('Προέκυψε σφάλμα', { description: 'Δεν είναι δυνατή η ενημέρωση του πελατή.' });
    expect(row.updated_at).toBe(PORTAL_SEED[0].updated_at);
  });

  it('targets not loaded in this window are loaded first; when they cannot be, nothing is pushed', async () => {
    const store = useTargetsStore();
    store.$patch({ targets: [], loaded: false });
    service.state.collections.set('targets', [{ ...target(7, 1), office_id: 7 }]);
    await pushToCustomer(customer(1));
    expect(portalPushes(service.state)[0].data.targets.map((t) => t.id)).toEqual([7]);

    // the post-sign-in load failed and the web service still does not answer: an empty list would
    // wipe the customer's targets in the portal
    store.$patch({ targets: [], loaded: false });
    service.state.faults.add({ method: 'GET', path: '/api/targets', reply: { status: 500, body: { message: 'down' } } });
    const row = customer(1);
    await pushToCustomer(row);
    expect(portalPushes(service.state)).toHaveLength(1);
    expect(shown.error).toHaveBeenCalledWith('Προέκυψε σφάλμα', { description: 'Δεν είναι δυνατή η ενημέρωση του πελατή.' });
    expect(row.updated_at).toBe(PORTAL_SEED[0].updated_at);
  });

  it('a failing statement stops the push unreported', async () => {
    native.on('execute_sql_query', () => { throw 'Invalid object name CMP'; });
    await pushToCustomer(customer(1));
    expect([shown.error.mock.calls, shown.success.mock.calls, sent('/api/notify')]).toEqual([[], [], []]);
  });
});

describe('opening in a window', () => {
  it('opens the company found by its name, quote included, titled with CMPNAME', async () => {
    const open = vi.spyOn(useWindowStore(), 'openWindow').mockResolvedValue();
    await openCustomerWindow(customer(1));
    await openCustomerWindow({ ...customer(1), name: "Ο'Κόνορ & Σία" });
    expect(open.mock.calls).toEqual([['/customer/1', "Άλφα Ο'Νηλ Α.Ε."], ['/customer/30', "Ο'Κόνορ & Σία"]]);
  });
});

describe('deletion', () => {
  it.each([
    [2, true, ['success', 'Επιτυχής διαγραφή', 'Ο πελάτης διαγράφηκε από το MyTabulexa.']],
    [4, false, ['error', 'Προέκυψε σφάλμα', 'Ο πελάτης δεν βρέθηκε.']],
  ] as const)('of customer %i: removed %s, with the service\'s message', async (id, removed, [kind, title, description]) => {
    expect(await deletePortalCustomer(customer(id))).toBe(removed);
    expect(shown[kind]).toHaveBeenCalledWith(title, { description });
    expect(sent(`/api/delete-customer/${id}`)[0]).toMatchObject({ method: 'DELETE', headers: { 'content-type': 'application/json' } });
  });
});

describe('registration', () => {
  it('sends the five digits as texts and joined as the password; the reply names the new customer', async () => {
    const reply = await registerPortalCustomer({ name: 'Ιώτα', email: 'iota@example.gr', pin: ['0', '1', '0', '2', '0'] });
    expect(reply?.customer).toMatchObject({ name: 'Ιώτα', email: 'iota@example.gr', fcm_token: null });
    expect(sent('/api/create-customer')[0].body).toEqual({ name: 'Ιώτα', email: 'iota@example.gr', pin: ['0', '1', '0', '2', '0'], password: '01020' });
  });

  it('a refusal shows its toast and gives nothing', async () => {
    expect(await registerPortalCustomer({ name: 'Άλφα', email: 'alfa@example.gr', pin: ['1', '2', '3', '4', '5'] })).toBeUndefined();
    expect(shown.error).toHaveBeenCalledWith('Προέκυψε σφάλμα', { description: 'Δεν είναι δυνατή η εγγραφή του πελατή στο MyTabulexa.' });
  });
});

describe('answering a request', () => {
  const request = (id: number, who: string): Action => ({
    id, read_at: null, created_at: '2025-06-15T09:00:00Z',
    data: { model_type: 'User', model_id: 1, action: 'customer-request', title: 'Αίτημα', message: 'Θέλω ενημέρωση', action_user: who, timestamp: '' },
  });

  it('pushes to the CMP address, then marks the entry handled by the signed-in user', async () => {
    const actions = useActionStore();
    actions.actions = [request(1, "Άλφα Ο'Νηλ Α.Ε.")];
    expect(actions.requestActionsUnread).toHaveLength(1);
    await answerRequest(actions.requestActions[0]);
    expect(portalPushes(service.state).map((p) => [p.email, p.data.targets.length])).toEqual([['alfa@example.gr', 2]]);
    const entry = actions.requestActions[0];
    expect(entry.data.handler_name).toBe('Μαρία Παπαδοπούλου');
    expect(Date.now() - new Date(String(entry.read_at)).getTime()).toBeLessThan(5000);
    expect(actions.requestActionsUnread).toEqual([]);
  });

  it.each([
    ['a name that matches no company', 'Κανένας', 'notFound'],
    ['a company whose address is no portal customer', "Ο'Κόνορ & Σία", 'refused'],
  ])('%s leaves the request new', async (_case, who, outcome) => {
    const actions = useActionStore();
    actions.actions = [request(1, who)];
    await answerRequest(actions.requestActions[0]);
    expect(shown.error).toHaveBeenCalledWith('Προέκυψε σφάλμα', { description: outcome === 'notFound' ? notFoundText(who) : 'Δεν είναι δυνατή η ενημέρωση του πελατή.' });
    expect(actions.requestActionsUnread).toHaveLength(1);
  });

  it('an entry gone from the feed by the time the push is accepted changes nothing', async () => {
    const actions = useActionStore();
    const gone = request(9, "Άλφα Ο'Νηλ Α.Ε.");
    actions.actions = [request(1, 'Ζήτα Εμπόριο')];
    await answerRequest(gone);
    expect(shown.success).toHaveBeenCalledTimes(1);
    expect(gone.read_at).toBeNull();
    expect(actions.actions[0].read_at).toBeNull();
  });
});
