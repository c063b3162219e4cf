import { afterAll, beforeAll, beforeEach, describe, expect, it, vi } from 'vitest';
import { createPinia, setActivePinia } from 'pinia';
import { defineComponent, h, nextTick } from 'vue';
import { mount } from '@vue/test-utils';
import { abilitiesPlugin } from '@casl/vue';
import { FakeNative } from '../native/testing/fakeNative';
import { startStandIn, settingsWithStandIn } from '../../../devtools/service/standIn';
import type { RunningService } from '../../../devtools/service/server';
import { createPermissionAbility, permissionAbility, setPermissionAbility } from '../ability';
import { useUserStore, type User } from './user';

const shown = vi.hoisted(() => ({ success: vi.fn(), info: vi.fn(), warning: vi.fn(), error: vi.fn() }));
vi.mock('vue-sonner', async (original) => ({ ...(await original<object>()), toast: shown }));
vi.mock('@/settings', (original) => settingsWithStandIn(original));

let service: RunningService;
let native: FakeNative;

beforeAll(async () => { service = await startStandIn(); });
afterAll(async () => { await service.close(); });

beforeEach(() => {
  service.reset();
  native = new FakeNative('main').install();
  setActivePinia(createPinia());
  setPermissionAbility(createPermissionAbility());
  for (const spy of Object.values(shown)) spy.mockClear();
});

async function signIn(token = 'token-maria'): Promise<ReturnType<typeof useUserStore>> {
  const store = useUserStore();
  store.token = token;
  const response = await store.fetchMe();
  store.setUser({ token, user: (await response.json()) as User });
  return store;
}

const lastRequest = () => service.state.requests.at(-1)!;

describe('permissions', () => {
  const user = (permission_names: string[] | null) => ({ id: 1, permission_names } as User);

  it('refuses every key before any sign-in', () => {
    const ability = permissionAbility();
    expect(['view kpis', 'view targets', 'edit office'].map((k) => ability.can(k))).toEqual([false, false, false]);
    expect(useUserStore().isUserLoaded).toBe(false);
  });

  it.each([
    ['grants exactly the listed keys', ['view kpis', 'edit office'], { 'view kpis': true, 'edit office': true, 'view targets': false }],
    ['grants none for a null list, even after an earlier user', null, { 'view kpis': false, 'edit office': false, 'view targets': false }],
    ['replaces every rule of the earlier user', ['view targets'], { 'view kpis': false, 'edit office': false, 'view targets': true }],
  ])('setUser %s', (_name, keys, expected) => {
    const store = useUserStore();
    store.setUser({ token: 't0', user: user(['view kpis', 'edit office']) });
    store.setUser({ token: 't1', user: user(keys) });
    const ability = permissionAbility();
    expect(Object.fromEntries(Object.keys(expected).map((k) => [k, ability.can(k)]))).toEqual(expected);
    expect(store.token).toBe('t1');
    expect(store.isUserLoaded).toBe(true);
  });
});

describe('views that test keys', () => {
  it('are drawn again when setUser replaces the rules', async () => {
    const Gated = defineComponent({ render() { return h('p', this.$can('view kpis') ? 'kpis shown' : 'kpis hidden'); } });
    const wrapper = mount(Gated, { global: { plugins: [[abilitiesPlugin, permissionAbility(), { useGlobalProperties: true }]] } });
    expect(wrapper.text()).toBe('kpis hidden');
    useUserStore().setUser({ token: 't', user: { id: 1, permission_names: ['view kpis'] } as User });
    await nextTick();
    expect(wrapper.text()).toBe('kpis shown');
    useUserStore().setUser({ token: 't', user: { id: 2, permission_names: null } as User });
    await nextTick();
    expect(wrapper.text()).toBe('kpis hidden');
  });
});

describe('requests to the web service', () => {
  it('fetchMe sends the bearer token and JSON headers and hands over the unread response', async () => {
    const store = useUserStore();
    store.token = 'token-maria';
    const response = await store.fetchMe();
    expect(response.ok).toBe(true);
    expect(response.bodyUsed).toBe(false);
    expect(lastRequest()).toMatchObject({
      method: 'GET',
      path: '/api/users/me',
      headers: { authorization: 'Bearer token-maria', accept: 'application/json', 'content-type': 'application/json' },
    });
    const user = (await response.json()) as User;
    expect(user).toMatchObject({ id: 1, office_id: 7, office: { name: 'Λογιστικό Γραφείο Παπαδόπουλος' } });
    expect(user).not.toHaveProperty('password');
  });

  it('fetchMe with a refused token resolves with ok false', async () => {
    const store = useUserStore();
    store.token = 'expired';
    const response = await store.fetchMe();
    expect([response.ok, response.status]).toEqual([false, 401]);
  });

  it('updateUser without a new picture sends no image key and replaces the user on success', async () => {
    const store = await signIn();
    const reply = await store.updateUser({ name: 'Μαρία Π.', email: 'maria@papadopoulos.test', image: '' });
    expect(lastRequest()).toMatchObject({ method: 'PUT', path: '/api/users/me', body: { name: 'Μαρία Π.', email: 'maria@papadopoulos.test' } });
    expect(lastRequest().body).not.toHaveProperty('image');
    expect(store.user?.name).toBe('Μαρία Π.');
    expect(reply).toMatchObject({ name: 'Μαρία Π.' });
    expect(shown.success).toHaveBeenCalledWith('Ενημέρωση επιτυχής', { description: 'Τα στοιχεία σας έχουν ενημερωθεί.' });
    expect(permissionAbility().can('edit office')).toBe(true);
  });

  it('updateUser refused keeps the user and returns the ErrorReply with its field errors', async () => {
    const store = await signIn();
    const reply = await store.updateUser({ name: '', email: 'giorgos@papadopoulos.test' });
    expect(reply).toMatchObject({ errors: { name: expect.any(Array), email: ['The email has already been taken.'] } });
    expect(store.user?.name).toBe('Μαρία Παπαδοπούλου');
    expect(shown.error).toHaveBeenCalledWith('Κάτι πήγε στραβά', { description: 'Δεν είναι δυνατή η ενημέρωση του χρήστη.' });
  });

  it('updateUserPassword sends the three fields; success and refusal notices', async () => {
    const store = await signIn();
    const fields = { current_password: 'password123', password: 'new-secret-1', password_confirmation: 'new-secret-1' };
    await store.updateUserPassword(fields);
    expect(lastRequest()).toMatchObject({ method: 'PUT', path: '/api/users/me/password', body: fields });
    expect(shown.success).toHaveBeenCalledWith('Αλλαγή κωδικού επιτυχής', { description: 'Ο κωδικός σας αλλάχτηκε επιτυχώς.' });
    const refused = await store.updateUserPassword(fields);
    expect(refused).toMatchObject({ errors: { current_password: ['The password is incorrect.'] } });
    expect(shown.error).toHaveBeenCalledWith('Κάτι πήγε στραβά', { description: 'Δεν είναι δυνατή η αλλαγή του κωδικού.' });
  });

  it('updateOffice goes to the own office id and replaces only the office', async () => {
    const store = await signIn();
    const before = store.user!;
    const fields = { name: 'Νέο όνομα', email: 'new@office.test', address: 'Α', phone: '1', website: 'https://x.test' };
    await store.updateOffice(fields);
    expect(lastRequest()).toMatchObject({ method: 'PUT', path: '/api/offices/7', body: fields });
    expect(store.user?.office).toMatchObject(fields);
    expect(store.user?.name).toBe(before.name);
    expect(shown.success).toHaveBeenCalledWith('Ενημέρωση επιτυχής', { description: 'Το γραφείο σας ενημερώθηκε επιτυχώς.' });
  });

  it('updateOffice refused leaves the office as it was', async () => {
    const store = await signIn();
    const office = { ...store.user!.office };
    const reply = await store.updateOffice({ name: '', email: 'bad', address: '', phone: '', website: '' });
    expect(reply).toHaveProperty('errors.email');
    expect(store.user!.office).toEqual(office);
    expect(shown.error).toHaveBeenCalledWith('Κάτι πήγε στραβά', { description: 'Δεν είναι δυνατή η ενημέρωση του γραφείου.' });
  });

  it.each([
    ['a reply that is not JSON', 'not-json'],
    ['a request that cannot be carried out', 'unreachable'],
  ])('an exception (%s) shows "Προέκυψε σφάλμα", writes the console and returns nothing', async (_name, mode) => {
    const store = await signIn();
    const errors = vi.spyOn(console, 'error').mockImplementation(() => undefined);
    if (mode === 'unreachable') native.on('plugin:http|fetch_send', () => { throw "Couldn't connect to server"; });
    else native.on('plugin:http|fetch_read_body', () => ({ bodyBase64: btoa('<html>Bad Gateway</html>') }));
    const before = JSON.parse(JSON.stringify(store.user));
    await expect(store.updateUser({ name: 'x', email: 'x@y.test' })).resolves.toBeUndefined();
    await expect(store.updateUserPassword({ current_password: 'a', password: 'b', password_confirmation: 'b' })).resolves.toBeUndefined();
    await expect(store.updateOffice({ name: 'x', email: 'x@y.test', address: '', phone: '', website: '' })).resolves.toBeUndefined();
    expect(shown.error.mock.calls).toEqual([
      ['Προέκυψε σφάλμα', { description: 'Δεν είναι δυνατή η ενημέρωση του χρήστη.' }],
      ['Προέκυψε σφάλμα', { description: 'Δεν είναι δυνατή η αλλαγή του κωδικού.' }],
      ['Προέκυψε σφάλμα', { description: 'Δεν είναι δυνατή η ενημέρωση του γραφείου.' }],
    ]);
    expect(errors).toHaveBeenCalledTimes(3);
    expect(store.user).toEqual(before);
    errors.mockRestore();
  });
});

describe('logout', () => {
  it('while signed out shows the notice and sends nothing', async () => {
    await useUserStore().logout();
    expect(shown.error).toHaveBeenCalledWith('Αποτυχία αποσύνδεσης', { description: 'Πρέπει να είστε συνδεδεμένος για να αποσυνδεθείτε.' });
    expect(service.state.requests).toEqual([]);
  });

  it('forced ends the session without a request', async () => {
    const store = await signIn();
    const sent = service.state.requests.length;
    await store.logout(true);
    expect(service.state.requests.length).toBe(sent);
    expect([store.user, store.token, store.isUserLoaded]).toEqual([null, null, false]);
  });

  it.each([
    ['accepted', 'token-maria', () => undefined],
    ['refused', 'token-unknown', () => undefined],
    ['unreachable', 'token-maria', () => { native.on('plugin:http|fetch_send', () => { throw "Couldn't connect to server"; }); }],
  ])('sends one POST with the old token and ends the session when %s', async (_name, token, prepare) => {
    const store = useUserStore();
    store.setUser({ token, user: { id: 1, permission_names: [] } as unknown as User });
    prepare();
    const errors = vi.spyOn(console, 'error').mockImplementation(() => undefined);
    await store.logout();
    errors.mockRestore();
    const posts = native.callsOf('plugin:http|fetch').map((a) => a.clientConfig);
    expect(posts).toHaveLength(1);
    expect(posts[0]).toMatchObject({ method: 'POST', url: `${service.url}/api/logout`, body: null });
    expect(posts[0].headers).toContainEqual(['Authorization', `Bearer ${token}`]);
    expect([store.user, store.token]).toEqual([null, null]);
    expect(shown.error).not.toHaveBeenCalled();
  });
});
