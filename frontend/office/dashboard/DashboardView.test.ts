// The dashboard view over its store: what it shows for each state of the load, the staged
// reveal, the categories section and the customer rows. Statements are answered by the fake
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
import { useCategoriesStore, type Category } from '@/shell/stores/categories';
import { useTargetsStore, type Target } from '@/data/targets';
import { useDashboardStore } from './store';
import DashboardView from './DashboardView.vue';

vi.mock('vue-sonner', async (original) => ({ ...(await original<object>()), toast: { success: vi.fn(), info: vi.fn(), warning: vi.fn(), error: vi.fn() } }));
vi.mock('@/shell/layouts/SidebarLayout.vue', async () => {
  const { defineComponent: define, h: render } = await import('vue');
  return { default: define({ setup: (_p, { slots }) => () => render('main', slots.default?.()) }) };
});

const Icon = defineComponent({ props: { icon: String }, setup: (props) => () => h('i', { 'data-icon': props.icon }) });
const Chart = defineComponent({ props: { series: Array, options: Object, type: String }, setup: (props) => () => h('div', { 'data-chart': props.type, 'data-series': JSON.stringify(props.series) }) });
const Blank = defineComponent({ render: () => h('div') });

const rows: Record<string, unknown[]> = {
  categories: [{ category: 2, CustomerCount: 1 }, { category: 3, CustomerCount: 8 }],
  perYear: [{ Year: 2025, CustomerCount: 4 }, { Year: 2024, CustomerCount: 2 }],
  minutes: [{ CMPNAME: 'Άλφα', CMPCODE: 1, MINUTES: 61 }, { CMPNAME: 'Βήτα', CMPCODE: 2, MINUTES: 0 }],
  perCustomerYear: [{ Year: new Date().getFullYear(), CMPCODE: 1, CMPNAME: 'Άλφα', WriteCount: 3 }],
  perMonthYear: [{ year: new Date().getFullYear(), month: 1, value: 5 }],
  customers: [{ CMPCODE: 1, CMPNAME: 'Άλφα', LASTLOGON: '2025-06-01T09:30:00' }, { CMPCODE: 2, CMPNAME: 'Βήτα' }],
};

function answer(query: string): string {
  const key = query.includes('RANK()') ? 'perCustomerYear'
    : query.includes('MONTH(') ? 'perMonthYear'
      : query.includes('FRDATE') ? 'perYear'
        : query.includes('MINUTES') ? 'minutes'
          : query.includes(' IN (') ? 'customers'
            : 'categories';
  return JSON.stringify(rows[key]);
}

const marked = (customers: Category['customers']): Category =>
  ({ id: 1, office_id: 1, name: 'Μεγάλοι', color: '#ff0000', description: null, show_in_dashboard: true, customers });

let native: FakeNative;
let pinia: Pinia;
let router: Router;
let ability: PermissionAbility;
let wrapper: VueWrapper | undefined;

beforeEach(async () => {
  native = new FakeNative('main').install();
  native.on('execute_sql_query', ({ query }) => answer(query));
  pinia = createPinia();
  setActivePinia(pinia);
  ability = createPermissionAbility();
  setPermissionAbility(ability);
  router = createRouter({
    history: createMemoryHistory(),
    routes: [
      { path: '/dashboard', name: 'dashboard', component: Blank },
      { path: '/customer/:id', name: 'customer', component: Blank },
    ],
  });
  await router.push('/dashboard');
  useCategoriesStore().categories = [marked([1, 2])];
});
afterEach(() => { wrapper?.unmount(); wrapper = undefined; });

function signIn(permission_names: string[] = ['view dashboard']): void {
  useUserStore().setUser({ token: 't', user: { id: 1, name: 'Μαρία', permission_names } as unknown as User });
}

function mountView(): VueWrapper {
  wrapper = mount(DashboardView, {
    global: { plugins: [router, pinia, [abilitiesPlugin, ability, { useGlobalProperties: true }]], components: { Icon, apexchart: Chart } },
  });
  return wrapper;
}

async function show(): Promise<VueWrapper> {
  const w = mountView();
  await flushPromises();
  return w;
}

const widgets = (w: VueWrapper) => w.findAll('[data-widget]').map((x) => x.attributes('data-widget'));
const queries = () => native.callsOf('execute_sql_query').length;

describe('a signed-in user with the dashboard permission', () => {
  it('greets the user, reveals the cards one after another, and a second visit reuses the load', async () => {
    signIn();
    let w = await show();
    expect(w.find('[data-welcome]').text()).toContain('Καλωσήρθατε, Μαρία!');
    expect(queries()).toBe(6);
    await vi.waitFor(() => expect(widgets(w)).toHaveLength(5));
    expect(widgets(w)).toEqual(['customer-book-stats', 'customer-per-year', 'customer-minutes', 'writes-per-customer-year', 'writes-per-month-year']);
    expect(w.find('[data-last-fetch]').text()).toContain('Τελευταία ενημέρωση Dashboard: ');
    expect(w.find('[data-minutes]').text()).toBe('1 ώρα και 1 λεπτό');
    const media = [w.find('[data-illustration]').attributes('src'), w.find('[data-clip]').attributes('src')];
    expect(media[0]).toMatch(/^\/images\/accountant[1-3]\.png$/);

    w.unmount();
    w = mountView();
    // the reveal plays again from the start; nothing is sent again, the same picture and clip show
    expect(widgets(w)).toEqual(['customer-minutes']);
    await vi.waitFor(() => expect(widgets(w)).toHaveLength(5));
    expect(queries()).toBe(6);
    expect([w.find('[data-illustration]').attributes('src'), w.find('[data-clip]').attributes('src')]).toEqual(media);
  });

  it('empties the clip\'s player when the view is left and when a forced load picks another clip', async () => {
    const emptied: string[] = [];
    const pause = vi.spyOn(HTMLMediaElement.prototype, 'pause').mockImplementation(() => undefined);
    const load = vi.spyOn(HTMLMediaElement.prototype, 'load').mockImplementation(function (this: HTMLMediaElement) {
      emptied.push(this.getAttribute('src') ?? 'no source');
    });
    try {
      signIn();
      const w = await show();
      const first = w.find('[data-clip]').element as HTMLVideoElement;
      expect(first.getAttribute('src')).toMatch(/^\/video\/accounting[1-5]\.mp4$/);
      // a forced load draws until the clip changes; the clip replaced is emptied
      const store = useDashboardStore();
      let draws = 0;
      while (store.videoName === first.getAttribute('src') && draws++ < 50) store.setRandomMedia();
      await flushPromises();
      expect(w.find('[data-clip]').element).not.toBe(first);
      expect([first.hasAttribute('src'), emptied]).toEqual([false, ['no source']]);
      const second = w.find('[data-clip]').element as HTMLVideoElement;
      w.unmount();
      wrapper = undefined;
      expect([second.hasAttribute('src'), emptied, pause.mock.calls.length]).toEqual([false, ['no source', 'no source'], 2]);
    } finally {
      pause.mockRestore();
      load.mockRestore();
    }
  });

  it('while a forced load runs: placeholders, loading categories, refresh disabled; the welcome card and clip stay', async () => {
    signIn();
    const w = await show();
    await vi.waitFor(() => expect(widgets(w)).toHaveLength(5));
    let release!: () => void;
    const held = new Promise<void>((resolve) => { release = resolve; });
    native.on('execute_sql_query', async ({ query }) => { await held; return answer(query); });
    await w.find('[data-refresh]').trigger('click');
    await flushPromises();
    expect(w.findAll('[data-placeholder]')).toHaveLength(5);
    expect(w.find('[data-categories-loading]').text()).toContain('Φόρτωση κατηγοριών...');
    expect(w.find('[data-refresh]').attributes()).toHaveProperty('disabled');
    expect(w.find('[data-welcome]').exists() && w.find('[data-clip]').exists()).toBe(true);
    release();
    await flushPromises();
    expect(w.findAll('[data-placeholder]')).toHaveLength(0);
    expect(widgets(w)).toHaveLength(5);
    expect(w.find('[data-refresh]').attributes()).not.toHaveProperty('disabled');
  });

  it('opens a category customer with a double click, in this window', async () => {
    signIn();
    const w = await show();
    expect(w.find('[data-category]').text()).toContain('Η λίστα των πελατών της κατηγορίας Μεγάλοι');
    expect(w.find('[data-category-count]').text()).toBe('2');
    await w.findAll('[data-category] [data-customer-row]')[1].trigger('dblclick');
    await flushPromises();
    expect(router.currentRoute.value.fullPath).toBe('/customer/2');
  });

  it.each([
    ['no category marked', [] as Category[], '[data-no-categories]', 'Δεν υπάρχουν κατηγορίες που εμφανίζονται στην αρχική σελίδα'],
    ['a marked category whose codes match no company', [marked([404])], '[data-category]', 'Δεν υπάρχουν πελάτες σε αυτή την κατηγορία'],
  ])('%s', async (_name, list, selector, text) => {
    signIn();
    useCategoriesStore().categories = list;
    native.on('execute_sql_query', ({ query }) => (query.includes(' IN (') ? '[]' : answer(query)));
    const w = await show();
    expect(w.find(selector).text()).toContain(text);
    if (list.length > 0) expect(w.find('[data-category-count]').text()).toBe('0');
  });

  it('counts the targets as the targets store changes', async () => {
    signIn();
    const w = await show();
    const value = () => w.find('[data-figure="Στόχοι"] [data-figure-value]').text();
    expect(value()).toBe('0');
    useTargetsStore().targets.push({ id: 1, CMPCODE: 1 } as Target, { id: 2, CMPCODE: 2 } as Target);
    await flushPromises();
    expect(value()).toBe('2');
  });
});

describe('without the permission, and after a failure', () => {
  it('shows only the no-permission text to a user without "view dashboard"', async () => {
    signIn([]);
    const w = await show();
    expect(w.find('[data-no-permission]').text()).toBe('Δεν έχετε δικαίωμα να δείτε την καρτέλα');
    expect(w.find('[data-dashboard]').exists()).toBe(false);
  });

  it.each([[['view dashboard']], [[]]])('shows the error box with the database text (keys %j), and "Επαναλήψη" loads again', async (keys) => {
    signIn(keys);
    vi.spyOn(console, 'error').mockImplementation(() => undefined);
    native.on('execute_sql_query', ({ query }) => {
      if (query.includes('MINUTES')) throw "Invalid column name 'MINUTES'.";
      return answer(query);
    });
    const w = await show();
    expect(w.find('[data-dashboard-error]').text()).toContain('Σφάλμα φόρτωσης δεδομένων');
    expect(w.find('[data-error-text]').text()).toBe("Invalid column name 'MINUTES'.");
    expect(w.find('[data-no-permission]').exists()).toBe(false);

    native.on('execute_sql_query', ({ query }) => answer(query));
    await w.find('[data-retry]').trigger('click');
    await flushPromises();
    expect(w.find('[data-dashboard-error]').exists()).toBe(false);
    expect(useDashboardStore().hasLoaded).toBe(true);
    vi.restoreAllMocks();
  });
});
