// @vitest-environment node
import { afterAll, beforeAll, beforeEach, describe, expect, it, vi } from 'vitest';
import { createPinia, setActivePinia } from 'pinia';
import { FakeNative } from '../native/testing/fakeNative';
import { startStandIn, settingsWithStandIn } from '../../../devtools/service/standIn';
import type { RunningService } from '../../../devtools/service/server';
import { openLedger, type Ledger } from '../../../tests/ledger/ledger';
import { useCategoriesStore, type Category } from './categories';
import { useUserStore, type User } from './user';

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
  // The page API lives on `window`; the ledger's database must start before it exists.
  (globalThis as { window?: unknown }).window ??= globalThis;
}, 120_000);
afterAll(async () => { await Promise.all([service.close(), ledger.close()]); });

const seed = (): Category[] => [
  { id: 1, office_id: 7, name: 'Μεγάλοι πελάτες', color: '#112233', description: null, show_in_dashboard: true, customers: [1, { CMPCODE: 2 }] },
  { id: 2, office_id: 7, name: 'Εποχικοί', color: '#445566', description: 'καλοκαίρι', show_in_dashboard: false, customers: [2, 5] },
  { id: 3, office_id: 7, name: 'Νέοι', color: '#778899', description: null, show_in_dashboard: true, customers: [] },
  { id: 4, office_id: 8, name: 'Άλλου γραφείου', color: '#000000', description: null, show_in_dashboard: true, customers: [1] },
];

function signIn(token = 'token-maria', id = 1): void {
  useUserStore().setUser({ token, user: { id, name: 'Μαρία Παπαδοπούλου', permission_names: [] } as unknown as User });
}

beforeEach(() => {
  service.reset();
  service.state.collections.set('categories', seed());
  native = new FakeNative('main').install();
  native.on('execute_sql_query', ({ query }) => ledger.reply(query));
  setActivePinia(createPinia());
  for (const spy of Object.values(shown)) spy.mockClear();
  signIn();
});

/** Every web request of the window is answered with this status and body text. */
export function replyWith(fake: FakeNative, status: number, body: string): void {
  fake.on('plugin:http|fetch', () => 1);
  fake.on('plugin:http|fetch_send', ({ rid }) => ({ status, statusText: '', url: '', headers: [['content-type', 'application/json']], rid }));
  fake.on('plugin:http|fetch_read_body', () => ({ bodyBase64: Buffer.from(body).toString('base64') }));
}

const events = () => native.callsOf('plugin:event|emit').filter((c) => c.event === 'categories-updated');
const toasts = () => Object.fromEntries(Object.entries(shown).map(([k, s]) => [k, s.mock.calls.map((c) => (c[1] === undefined ? [c[0]] : c))]).filter(([, c]) => (c as unknown[]).length > 0));
const lastRequest = () => service.state.requests.at(-1)!;

describe('loadCategories', () => {
  it('reads the office list with the bearer token and no Content-Type', async () => {
    const store = useCategoriesStore();
    await store.loadCategories();
    expect(store.categories.map((c) => c.id)).toEqual([1, 2, 3]);
    expect(store.isCategoriesLoaded).toBe(true);
    const { headers, method, path } = lastRequest();
    expect([method, path, headers.authorization, headers.accept, headers['content-type']]).toEqual(['GET', '/api/categories', 'Bearer token-maria', 'application/json', undefined]);
    expect(toasts()).toEqual({});
  });

  it.each([
    ['a refusal', () => signIn('expired'), 'Κάτι πήγε στραβά'],
    ['an exception', () => { native.on('plugin:http|fetch', () => { throw 'url not allowed'; }); }, 'Προέκυψε σφάλμα'],
  ])('keeps the list and the flag after %s', async (_name, breakIt, title) => {
    const store = useCategoriesStore();
    breakIt();
    await store.loadCategories();
    expect([store.categories, store.isCategoriesLoaded]).toEqual([[], false]);
    expect(toasts()).toEqual({ error: [[title, { description: 'Δεν είναι δυνατή η φόρτωση των κατηγοριών. Προσπαθήστε ξανά.' }]] });
    signIn();
    native = new FakeNative('main').install();
    await store.loadCategories();
    expect([store.categories.length, store.isCategoriesLoaded]).toEqual([3, true]);
  });
});

describe('changes', () => {
  const fields = { name: 'Ετήσιοι', color: '#abcdef', description: null, show_in_dashboard: true, customers: [] };

  it('create appends the stored category and tells the other windows the whole list', async () => {
    const store = useCategoriesStore();
    await store.loadCategories();
    const reply = await store.createCategory(fields);
    expect(reply).toMatchObject({ id: 5, office_id: 7, name: 'Ετήσιοι' });
    expect(store.categories.map((c) => c.id)).toEqual([1, 2, 3, 5]);
    expect(lastRequest()).toMatchObject({ method: 'POST', path: '/api/categories', body: fields, headers: { 'content-type': 'application/json' } });
    expect(events()).toEqual([{ event: 'categories-updated', payload: { label: 'main', data: JSON.parse(JSON.stringify(store.categories)) } }]);
    expect(toasts()).toEqual({ success: [['Επιτυχής δημιουργία κατηγορίας', { description: 'Η κατηγορία δημιουργήθηκε επιτυχώς.' }]] });
  });

  it('update replaces the entry with the same id', async () => {
    const store = useCategoriesStore();
    await store.loadCategories();
    await store.updateCategory({ ...seed()[1], customers: [2, 5], name: 'Εποχικοί Β' });
    expect(store.categories.map((c) => c.name)).toEqual(['Μεγάλοι πελάτες', 'Εποχικοί Β', 'Νέοι']);
    expect(lastRequest()).toMatchObject({ method: 'PUT', path: '/api/categories/2' });
    expect(events()).toHaveLength(1);
    expect(toasts()).toEqual({ success: [['Επιτυχής ενημέρωση κατηγορίας', { description: 'Η κατηγορία ενημερώθηκε επιτυχώς.' }]] });
  });

  it.each([
    ['create', 'createCategory', { ...fields, name: 'Ετ' }, null, 'The given data was invalid.'],
    ['create without a message', 'createCategory', fields, '{"errors":{}}', 'Προέκυψε σφάλμα κατά τη δημιουργία της κατηγορίας'],
    ['update', 'updateCategory', { ...seed()[0], id: 99 }, null, 'Η κατηγορία δεν βρέθηκε.'],
    ['update without a message', 'updateCategory', seed()[0], '{}', 'Προέκυψε σφάλμα κατά την ενημέρωση της κατηγορίας'],
  ] as const)('a refused %s shows the reply message and returns the ErrorReply', async (_name, action, argument, body, description) => {
    const store = useCategoriesStore();
    await store.loadCategories();
    if (body !== null) replyWith(native, 422, body);
    const before = JSON.stringify(store.categories);
    const reply = await (store[action] as (a: unknown) => Promise<unknown>)(argument);
    expect(reply).toEqual(body !== null ? JSON.parse(body) : expect.objectContaining({ message: description }));
    expect(JSON.stringify(store.categories)).toBe(before);
    expect(events()).toEqual([]);
    expect(toasts()).toEqual({ error: [['Κάτι πήγε στραβά', { description }]] });
  });

  it.each([
    ['create', 'createCategory', fields, 'Δεν είναι δυνατή η δημιουργία της κατηγορίας. Προσπαθήστε ξανά.'],
    ['update', 'updateCategory', seed()[0], 'Δεν είναι δυνατή η ενημέρωση της κατηγορίας. Προσπαθήστε ξανά.'],
  ] as const)('%s that cannot be sent returns nothing', async (_name, action, argument, description) => {
    const store = useCategoriesStore();
    native.on('plugin:http|fetch', () => { throw 'url not allowed'; });
    await expect((store[action] as (a: unknown) => Promise<unknown>)(argument)).resolves.toBeUndefined();
    expect(toasts()).toEqual({ error: [['Προέκυψε σφάλμα', { description }]] });
  });

  it.each([
    ['main', ['categories-updated']],
    ['window-2', ['categories-updated']],
  ])('delete in window %s removes the entry and announces it to the other windows', async (label, expected) => {
    native = new FakeNative(label).install();
    const store = useCategoriesStore();
    await store.loadCategories();
    await store.deleteCategory({ id: 2 });
    expect(store.categories.map((c) => c.id)).toEqual([1, 3]);
    expect(lastRequest()).toMatchObject({ method: 'DELETE', path: '/api/categories/2' });
    expect(lastRequest().headers['content-type']).toBeUndefined();
    expect(events().map((e) => e.event)).toEqual(expected);
    expect(toasts()).toEqual({ success: [['Η κατηγορία αφαιρέθηκε']] });
  });

  it.each([
    ['a refusal shows the reply message as title', () => {}, 99, 'Η κατηγορία δεν βρέθηκε.'],
    ['an exception shows the fixed title', () => { native.on('plugin:http|fetch', () => { throw 'no'; }); }, 2, 'Προέκυψε σφάλμα κατά τη διαγραφή της κατηγορίας'],
  ])('delete: %s', async (_name, breakIt, id, title) => {
    const store = useCategoriesStore();
    await store.loadCategories();
    breakIt();
    await store.deleteCategory({ id });
    expect(store.categories).toHaveLength(3);
    expect(toasts()).toEqual({ error: [[title]] });
  });
});

describe('syncCustomer', () => {
  it('assigns with a numeric code, reloads, announces and confirms', async () => {
    const store = useCategoriesStore();
    await store.loadCategories();
    await store.syncCustomer(3, '12');
    const post = service.state.requests.find((r) => r.method === 'POST')!;
    expect([post.path, post.body]).toEqual(['/api/categories/3/customers', { cmpcode: 12 }]);
    expect(service.state.requests.at(-1)!.path).toBe('/api/categories');
    expect(store.getCustomerCategory(12)?.id).toBe(3);
    expect(events()).toHaveLength(1);
    expect(events()[0].payload.data.find((c: Category) => c.id === 3).customers).toEqual([12]);
    expect(toasts()).toEqual({ success: [['Επιτυχής συγχρονισμός', { description: 'Η κατηγορία του πελάτη άλλαξε επιτυχώς.' }]] });
  });

  it('a refusal shows two notices and fails with the reply message', async () => {
    const store = useCategoriesStore();
    await store.loadCategories();
    await expect(store.syncCustomer(99, 12)).rejects.toThrow('Η κατηγορία δεν βρέθηκε.');
    expect(shown.error.mock.calls).toEqual([
      ['Κάτι πήγε στραβά', { description: 'Η κατηγορία δεν βρέθηκε.' }],
      ['Προέκυψε σφάλμα', { description: 'Δεν είναι δυνατόν ο συγχρονισμός της κατηγορίας του πελάτη. Προσπαθήστε ξανά.' }],
    ]);
    expect(events()).toEqual([]);
  });
});

describe('getCustomerCategory', () => {
  it.each([
    ['a code in two categories answers the first', 2, 1],
    ['the same code as text', '2', 1],
    ['text with leading digits', '5abc', 2],
    ['an entry given as a number', 1, 1],
    ['a code in none', 77, null],
    ['text without digits', 'abc', null],
  ])('%s', async (_name, code, expected) => {
    const store = useCategoriesStore();
    await store.loadCategories();
    expect(store.getCustomerCategory(code)?.id ?? null).toBe(expected);
  });
});

describe('dashboard copies', () => {
  it('reads names from the database, one statement per category with customers, and leaves the list as it was', async () => {
    const store = useCategoriesStore();
    await store.loadCategories();
    const before = JSON.stringify(store.categories);
    const copies = await store.getCategoriesForDashboard();
    expect(copies.map((c) => c.id)).toEqual([1, 3]);
    expect(copies[0].customers.map((r) => [r.CMPCODE, r.CMPNAME])).toEqual([[1, "Άλφα Ο'Νηλ Α.Ε."], [2, 'Βήτα Απλογραφική']]);
    expect(Object.keys(copies[0].customers[0]).sort()).toEqual(['CMPCODE', 'CMPNAME', 'LASTLOGON']);
    expect(copies[1].customers).toEqual([]);
    expect(native.callsOf('execute_sql_query')).toHaveLength(1);
    expect(JSON.stringify(store.categories)).toBe(before);
  });

  it('passes a refused statement on', async () => {
    const store = useCategoriesStore();
    await store.loadCategories();
    native.on('execute_sql_query', () => { throw 'No connection string set'; });
    await expect(store.getCategoriesForDashboard()).rejects.toBe('No connection string set');
  });
});
