// The customer search view: mode switch, field and button, the results table, opening a
// customer with the double-entry gate, and the two lists. Statements are answered by the fake
// native query command with rows in the statements' shapes.
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { createPinia, setActivePinia, type Pinia } from 'pinia';
import { defineComponent, h } from 'vue';
import { flushPromises, mount, type VueWrapper } from '@vue/test-utils';
import { createMemoryHistory, createRouter, type Router } from 'vue-router';
import { abilitiesPlugin } from '@casl/vue';
import { FakeNative } from '@/shell/native/testing/fakeNative';
import { createPermissionAbility, setPermissionAbility, type PermissionAbility } from '@/shell/ability';
import { useUserStore, type User } from '@/shell/stores/user';
import { useCategoriesStore } from '@/shell/stores/categories';
import { useDatabaseSettingsStore } from '@/auth/databaseSettings';
import SearchCustomerView from './SearchCustomerView.vue';

const shown = vi.hoisted(() => ({ success: vi.fn(), info: vi.fn(), warning: vi.fn(), error: vi.fn() }));
vi.mock('vue-sonner', async (original) => ({ ...(await original<object>()), toast: shown }));
vi.mock('@/shell/layouts/SidebarLayout.vue', async () => {
  const { defineComponent: define, h: render } = await import('vue');
  return { default: define({ setup: (_p, { slots }) => () => render('main', slots.default?.()) }) };
});

const Icon = defineComponent({ props: { icon: String }, setup: (props) => () => h('i', { 'data-icon': props.icon }) });
const Blank = defineComponent({ render: () => h('div') });

const matches = [
  { CMPCODE: 1, CMPNAME: 'Άλφα', VAT: '099999991', CMPCATG: 3, DIAKTITL: 'ΑΛΦΑ', LASTLOGON: '2025-06-01T09:30:00' },
  { CMPCODE: 2, CMPNAME: 'Βήτα', VAT: '099999992', CMPCATG: 2, DIAKTITL: '', LASTLOGON: null },
  { CMPCODE: 4, CMPNAME: 'Δέλτα', VAT: '099999994', CMPCATG: 4, DIAKTITL: null, LASTLOGON: '2025-01-02T08:05:00' },
];
const listed = [
  { title: 'Άλφα', CMPCATG: 3, subtitle: '2025-06-01T09:30:00', CMPCODE: 1 },
  { title: 'Βήτα', CMPCATG: 2, subtitle: '2025-05-01T00:00:00', CMPCODE: 2 },
];

let native: FakeNative;
let pinia: Pinia;
let router: Router;
let ability: PermissionAbility;
let wrapper: VueWrapper | undefined;
let searchReply: unknown[];

beforeEach(async () => {
  native = new FakeNative('main').install();
  searchReply = matches;
  native.on('execute_sql_query', ({ query }) => JSON.stringify((query as string).includes('LIKE') ? searchReply
    : (query as string).includes('DESC') ? listed : []));
  pinia = createPinia();
  setActivePinia(pinia);
  ability = createPermissionAbility();
  setPermissionAbility(ability);
  router = createRouter({
    history: createMemoryHistory(),
    routes: [{ path: '/search', component: Blank }, { path: '/customer/:id', component: Blank }],
  });
  await router.push('/search');
  useDatabaseSettingsStore().databaseSettings.database = 'Tabulexa';
  useCategoriesStore().categories = [{ id: 9, office_id: 1, name: 'Μεγάλοι', color: '#ff0000', description: null, show_in_dashboard: false, customers: [2] }];
  for (const spy of Object.values(shown)) spy.mockClear();
});
afterEach(() => { wrapper?.unmount(); wrapper = undefined; });

function signIn(permission_names: string[] = []): void {
  useUserStore().setUser({ token: 't', user: { id: 1, name: 'Μαρία', permission_names } as unknown as User });
}

async function show(): Promise<VueWrapper> {
  wrapper = mount(SearchCustomerView, {
    attachTo: document.body,
    global: { plugins: [router, pinia, [abilitiesPlugin, ability, { useGlobalProperties: true }]], components: { Icon } },
  });
  await flushPromises();
  return wrapper;
}

const sent = () => native.callsOf('execute_sql_query').map((c) => c.query as string);
const searches = () => sent().filter((q) => q.includes('LIKE'));

async function type(w: VueWrapper, text: string): Promise<void> {
  await w.find('[data-search-input]').setValue(text);
  await flushPromises();
}

describe('the search field', () => {
  it('opens in VAT mode with a text field that asks for digits; an empty field disables the button and Enter does nothing', async () => {
    const w = await show();
    expect(w.find('[data-mode]').attributes('data-state')).toBe('checked');
    expect(w.find('[data-mode-label=vat]').classes()).toContain('text-primary');
    expect(w.find('[data-mode-label=name]').classes()).toContain('text-muted-foreground');
    expect(w.find('[data-search-input]').attributes()).toMatchObject({ type: 'text', inputmode: 'numeric', placeholder: 'Εισάγετε ΑΦΜ...' });
    expect(w.find('[data-search-button]').attributes()).toHaveProperty('disabled');
    await w.find('[data-search-input]').trigger('keydown', { key: 'Enter' });
    await flushPromises();
    expect(searches()).toEqual([]);
  });

  it('searches the term exactly as typed, leading zeros kept, with Enter as with the button', async () => {
    const w = await show();
    await type(w, '0099');
    await w.find('[data-search-input]').trigger('keydown', { key: 'Enter' });
    await flushPromises();
    expect(searches()[0]).toContain("LIKE N'%0099%'");
    expect(shown.success).toHaveBeenCalledWith('Βρέθηκαν 3 αποτελέσματα', undefined);
    await w.find('[data-search-button]').trigger('click');
    await flushPromises();
    expect(searches()).toHaveLength(2);
  });

  it('the switch goes to name mode and empties the field and the results', async () => {
    const w = await show();
    await type(w, '0999');
    await w.find('[data-search-button]').trigger('click');
    await flushPromises();
    expect(w.find('[data-results]').exists()).toBe(true);
    await w.find('[data-mode]').trigger('click');
    await flushPromises();
    expect(w.find('[data-search-input]').attributes()).toMatchObject({ type: 'text', placeholder: 'Εισάγετε επωνυμία...' });
    expect((w.find('[data-search-input]').element as HTMLInputElement).value).toBe('');
    expect(w.find('[data-results]').exists()).toBe(false);
    expect(w.find('[data-mode-label=name]').classes()).toContain('text-primary');
    await type(w, "Ο'Νηλ");
    await w.find('[data-search-button]').trigger('click');
    await flushPromises();
    expect(searches().at(-1)).toMatch(/CMPNAME LIKE N'%Ο''Νηλ%'/);
  });
});

describe('the results', () => {
  it('shows the rows with their titles and books; deleting the term hides the block and the count', async () => {
    const w = await show();
    await type(w, '0999');
    await w.find('[data-search-button]').trigger('click');
    await flushPromises();
    expect(w.find('[data-result-count]').text()).toBe('3 αποτελέσματα');
    expect(w.findAll('[data-cell=title]').map((c) => c.text())).toEqual(['ΑΛΦΑ', '-', '-']);
    expect(w.findAll('[data-cell=books]').map((c) => c.text())).toEqual(['Διπλογραφικά', 'Απλογραφικά', 'Διπλογραφικά']);
    expect(w.findAll('[data-cell=books] [data-icon]').map((c) => c.attributes('data-icon'))).toEqual(['ph:books-fill', 'material-symbols-light:book-3', 'ph:books-fill']);
    expect(w.findAll('[data-cell=last-update]').map((c) => c.text())).toEqual(['1/6/20259:30:00 π.μ.', '-', '2/1/20258:05:00 π.μ.']);
    await type(w, '');
    expect(w.find('[data-results]').exists()).toBe(false);
    expect(w.find('[data-result-count]').exists()).toBe(false);
  });

  it('no match: the error toast and no table', async () => {
    searchReply = [];
    const w = await show();
    await type(w, '123');
    await w.find('[data-search-button]').trigger('click');
    await flushPromises();
    expect(shown.error).toHaveBeenCalledWith('Δεν βρέθηκαν αποτελέσματα', { description: 'Δοκιμάστε με διαφορετικό όρο αναζήτησης' });
    expect(w.find('[data-results]').exists()).toBe(false);
  });

  it.each([
    ['double-entry, without the permission: refused', [], 0, '/search', true],
    ['double-entry, with "view all book types"', ['view all book types'], 0, '/customer/1', false],
    ['single-entry, no test', [], 1, '/customer/2', false],
    ['another book type, no test', [], 2, '/customer/4', false],
  ])('a double click on a %s', async (_name, keys, index, path, refused) => {
    signIn(keys);
    const w = await show();
    await type(w, '0999');
    await w.find('[data-search-button]').trigger('click');
    await flushPromises();
    shown.error.mockClear();
    await w.findAll('[data-result-row]')[index].trigger('dblclick');
    await flushPromises();
    expect(router.currentRoute.value.path).toBe(path);
    expect(shown.error.mock.calls).toEqual(refused
      ? [['Αδυναμία προβολής', { description: 'Δεν έχετε δικαίωμα προβολής πελατών με διπλογραφικά βιβλία.' }]]
      : []);
  });
});

describe('the recent and oldest lists', () => {
  it('lists the customers with their categories, shows the empty text, and opens a row on click', async () => {
    const w = await show();
    expect(sent().filter((q) => q.includes('ORDER BY'))).toHaveLength(2);
    const recent = w.find('[data-list=recent]');
    expect(recent.findAll('[data-list-row]').map((r) => r.find('[data-list-title]').text())).toEqual(['Άλφα', 'Βήτα']);
    const badge = recent.find('[data-category-badge]');
    expect([badge.text(), badge.attributes('style')]).toEqual(['Μεγάλοι', expect.stringContaining('color: #ff0000')]);
    expect(recent.findAll('[data-category-badge]')).toHaveLength(1);
    expect(recent.find('[data-subtitle]').text()).toMatch(/2025/);
    expect(w.find('[data-list=oldest] [data-list-empty]').text()).toBe('Δεν υπάρχουν παλαιότεροι πελάτες');
    await recent.findAll('[data-list-row]')[1].trigger('click');
    await flushPromises();
    expect(router.currentRoute.value.path).toBe('/customer/2');
  });
});
