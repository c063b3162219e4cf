import { afterAll, beforeAll, beforeEach, describe, expect, it, vi } from 'vitest';
import { createPinia, setActivePinia } from 'pinia';
import { flushPromises, mount, type VueWrapper } from '@vue/test-utils';
import { abilitiesPlugin } from '@casl/vue';
import { FakeNative } from '@/shell/native/testing/fakeNative';
import { startStandIn, settingsWithStandIn } from '../../../devtools/service/standIn';
import { createPermissionAbility, setPermissionAbility } from '@/shell/ability';
import { useUserStore, type User } from '@/shell/stores/user';
import type { RunningService } from '../../../devtools/service/server';
import { permissionCount, roleBadge, togglePermission, validateUser } from './users';
import UsersView from './UsersView.vue';

const shown = vi.hoisted(() => ({ success: vi.fn(), info: vi.fn(), warning: vi.fn(), error: vi.fn() }));
vi.mock('vue-sonner', async (original) => ({ ...(await original<object>()), toast: shown }));
vi.mock('@/settings', (original) => settingsWithStandIn(original));
vi.mock('@iconify/vue', async () => {
  const { defineComponent, h } = await import('vue');
  return { Icon: defineComponent({ props: { icon: String }, setup: (props) => () => h('i', { 'data-icon': props.icon }) }) };
});

let service: RunningService;
let wrapper: VueWrapper | undefined;

beforeAll(async () => { service = await startStandIn(); });
afterAll(async () => { await service.close(); });
beforeEach(() => {
  service.reset();
  new FakeNative('main').install();
  setActivePinia(createPinia());
  for (const spy of Object.values(shown)) spy.mockClear();
  wrapper?.unmount();
  document.body.innerHTML = '';
});

describe('users: rules and figures', () => {
  it.each([
    [{ name: 'Νί', email: 'n@x.gr', permissions: [] }, { name: 'Το όνομα πρέπει να είναι τουλάχιστον 3 χαρακτήρες' }],
    [{ name: 'Νίκ', email: 'n@x.gr', permissions: [] }, {}],
    [{ name: 'Νίκος', email: 'nikos@', permissions: ['view users'] }, { email: 'Η διεύθυνση email δεν είναι έγκυρη' }],
  ])('%j', (values, errors) => {
    expect(validateUser(values)).toEqual(errors);
  });

  it('roles, counts and ticks', () => {
    expect([roleBadge('office admin').text, roleBadge('Office admin').text, roleBadge(null).text]).toEqual(['Διαχειριστής', 'Λογιστής', 'Λογιστής']);
    expect([permissionCount({ permission_names: null }, 12), permissionCount({ permission_names: ['a', 'b'] }, 0)]).toEqual(['0 / 12', '2 / 0']);
    expect(togglePermission(['legacy key', 'view users'], 'view users', false)).toEqual(['legacy key']);
    expect(togglePermission(['legacy key'], 'edit office', true)).toEqual(['legacy key', 'edit office']);
  });
});

describe('the users view', () => {
  async function show(token: string, permissions: string[]) {
    const ability = createPermissionAbility();
    setPermissionAbility(ability);
    const me = service.state.userByToken(token)!;
    useUserStore().setUser({ token, user: { ...structuredClone(me), permission_names: permissions } as unknown as User });
    wrapper = mount(UsersView, { attachTo: document.body, global: { plugins: [[abilitiesPlugin, ability]] } });
    await vi.waitFor(() => expect(wrapper!.text()).not.toContain('Περιμένετε...'));
    await flushPromises();
    return wrapper;
  }
  const rows = (w: VueWrapper) => w.findAll('[data-slot=user-row]').map((r) => [r.find('[data-slot=user-name]').text(), r.find('[data-slot=user-permissions]').text()]);
  const sent = () => service.state.requests.filter((r) => r.method !== 'GET').map((r) => [r.method, r.path, r.body]);

  async function typeInto(name: string, value: string) {
    const input = document.querySelector<HTMLInputElement>(`[data-slot=user-sheet] input[name=${name}]`)!;
    input.value = value;
    input.dispatchEvent(new Event('input'));
    await flushPromises();
  }

  it('without "view users" asks for nothing; its creation form has an empty checklist', async () => {
    const w = await show('token-giorgos', ['create users']);
    expect(w.find('[data-slot=no-permission]').text()).toBe('Δεν έχετε δικαίωμα να δείτε την καρτέλα');
    expect(service.state.requests).toEqual([]);
    await w.find('[data-slot=create-user]').trigger('click');
    await vi.waitFor(() => expect(document.querySelector('[data-slot=user-sheet]')).not.toBeNull());
    expect(document.querySelectorAll('[data-slot=permission]')).toHaveLength(0);
  });

  it('lists the office\'s users and creates one with the default keys, appended last', async () => {
    const w = await show('token-maria', ['view users', 'create users']);
    expect(rows(w)).toEqual([['Μαρία Παπαδοπούλου', '12 / 12'], ['Γιώργος Νικολάου', '2 / 12']]);
    await w.find('[data-slot=create-user]').trigger('click');
    await vi.waitFor(() => expect(document.querySelector('[data-slot=user-sheet]')).not.toBeNull());
    expect(document.querySelector('[data-slot=defaults-note]')?.textContent).toBe('**Κάποιες άδειες έχουν προεπιλεγεί αυτόματα.**');
    const ticked = [...document.querySelectorAll('[data-slot=checkbox][data-state=checked]')].map((c) => c.getAttribute('data-key'));
    expect(ticked).toEqual(['view dashboard', 'view targets']);

    await typeInto('name', 'Νίκος Αντωνίου');
    await typeInto('email', 'giorgos@papadopoulos.test');
    (document.querySelector('[data-slot=save-user]') as HTMLElement).click();
    await vi.waitFor(() => expect(document.querySelector('[data-field-error=email]')?.textContent).toBe('The email has already been taken.'));
    expect(shown.error).toHaveBeenCalledWith('Κάτι πήγε στραβά', { description: 'The given data was invalid.' });

    await typeInto('email', 'nikos@papadopoulos.test');
    (document.querySelector('[data-slot=save-user]') as HTMLElement).click();
    await vi.waitFor(() => expect(document.querySelector('[data-slot=user-sheet]')).toBeNull());
    expect(sent().at(-1)).toEqual(['POST', '/api/users/register', { name: 'Νίκος Αντωνίου', email: 'nikos@papadopoulos.test', permissions: ['view dashboard', 'view targets'] }]);
    expect(rows(w).at(-1)).toEqual(['Νίκος Αντωνίου', '2 / 12']);
    expect(shown.success).toHaveBeenCalledWith('Επιτυχής δημιουργία χρήστη', { description: expect.stringContaining('δημιουργήθηκε') });
  });

  it('the top button reads "Δημιουργία" again once an edit was closed with Escape, and opens a creation', async () => {
    const w = await show('token-maria', ['view users', 'create users']);
    const top = () => w.find('[data-slot=create-user]').text();
    const actions = w.findAll('[data-slot=user-actions]')[1]!;
    await actions.trigger('keydown', { key: 'Enter' });
    await vi.waitFor(() => expect(document.querySelector('[data-action=edit]')).not.toBeNull());
    (document.querySelector('[data-action=edit]') as HTMLElement).click();
    await vi.waitFor(() => expect(document.querySelector('[data-slot=user-sheet]')).not.toBeNull());
    expect(top()).toBe('Επεξεργασία');

    document.querySelector('[data-slot=user-sheet]')!.dispatchEvent(new KeyboardEvent('keydown', { key: 'Escape', bubbles: true }));
    await vi.waitFor(() => expect(document.querySelector('[data-slot=user-sheet]')).toBeNull());
    await vi.waitFor(() => expect(top()).toBe('Δημιουργία'));
    await w.find('[data-slot=create-user]').trigger('click');
    await vi.waitFor(() => expect(document.querySelector('[data-slot=user-sheet]')?.textContent).toContain('Δημιουργία Χρήστη'));
  });

  it('a refused load shows the failure with a retry, not the empty text, and no notice', async () => {
    const logged = vi.spyOn(console, 'error').mockImplementation(() => undefined);
    // the web service grants this user nothing, whatever the window believes
    const w = await show('token-eleni', ['view users']);
    expect(w.find('[data-slot=no-users]').exists()).toBe(false);
    expect(w.find('[data-slot=load-failed]').text()).toContain('Προέκυψε σφάλμα');
    expect(w.find('[data-slot=load-retry]').exists()).toBe(true);
    expect(logged).toHaveBeenCalled();
    expect(Object.values(shown).every((spy) => spy.mock.calls.length === 0)).toBe(true);
    logged.mockRestore();
  });
});
