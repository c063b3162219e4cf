import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { createPinia, setActivePinia, type Pinia } from 'pinia';
import { defineComponent, h, nextTick } from 'vue';
import { flushPromises, mount, type VueWrapper } from '@vue/test-utils';
import { createMemoryHistory, createRouter, RouterView, type RouteMeta, type RouteRecordRaw, type Router } from 'vue-router';
import { abilitiesPlugin } from '@casl/vue';
import { FakeNative } from '@/shell/native/testing/fakeNative';
import { createPermissionAbility, setPermissionAbility, type PermissionAbility } from '@/shell/ability';
import { useUserStore, type User } from '@/shell/stores/user';
import { useCategoriesStore } from '@/shell/stores/categories';
import { routeTable } from '@/shell/router/table';
import { useCustomerStore, type CmpRow } from '@/data/customerStore';
import { useTargetsStore, type Target } from '@/data/targets';
import { useExportStore } from '@/customer/stores/export';
import { toast } from '@/shell/toast';
import CustomerLayout from './CustomerLayout.vue';
import { customerTabs } from './customerFrame';
import { yearToDate } from './calendar';

vi.mock('@/shell/toast', () => ({
  toast: { success: vi.fn(), info: vi.fn(), warning: vi.fn(), error: vi.fn(), loading: vi.fn(), dismiss: vi.fn() },
}));

const Icon = defineComponent({ props: { icon: String }, setup: (props) => () => h('i', { 'data-icon': props.icon }) });
const Tab = (name: string) => defineComponent({ name: `Tab-${name}`, render: () => h('div', { 'data-tab-view': name }) });

const ledger: Record<string, CmpRow> = {
  1: { CMPCODE: 1, CMPNAME: "Άλφα Ο'Νηλ Α.Ε.", VAT: '099999991', CMPCATG: 3, LASTLOGON: '2025-06-01T09:30:00' },
  2: { CMPCODE: 2, CMPNAME: 'Βήτα Απλογραφική', VAT: '099999992', CMPCATG: 2, LASTLOGON: '2025-05-01T00:00:00' },
  3: { CMPCODE: 3, CMPNAME: '', VAT: '099999993', CMPCATG: 2, LASTLOGON: null },
};

const customerChildren = routeTable.find((r) => r.name === 'customer')!.children!;

let native: FakeNative;
let pinia: Pinia;
let router: Router;
let ability: PermissionAbility;
let wrapper: VueWrapper | undefined;
let loads: { id: unknown; column: unknown; period: unknown }[];
let holdLoads: (() => void)[] | undefined;
/** Held after the figures are set and the page told (as the recent customers are saved). */
let holdRecording: (() => void)[] | undefined;
let failing: Set<string>;

function signIn(permission_names: string[]): void {
  useUserStore().setUser({ token: 't', user: { id: 1, name: 'Μαρία', email: 'm@x.test', avatar: '', role_name: '', permission_names } as unknown as User });
}

beforeEach(() => {
  native = new FakeNative('window-1').install();
  for (const cmd of ['minimize', 'toggle_maximize', 'close', 'destroy']) native.on(`plugin:window|${cmd}`, () => null);
  native.on('plugin:window|is_maximized', () => false);
  pinia = createPinia();
  setActivePinia(pinia);
  ability = createPermissionAbility();
  setPermissionAbility(ability);
  for (const fn of Object.values(toast)) vi.mocked(fn).mockClear();
  loads = [];
  holdLoads = undefined;
  holdRecording = undefined;
  failing = new Set();
  const store = useCustomerStore();
  vi.spyOn(store, 'loadCustomer').mockImplementation(async (id, column, onShown) => {
    loads.push({ id, column, period: JSON.parse(JSON.stringify(store.period)) });
    if (holdLoads) await new Promise<void>((resolve) => holdLoads!.push(resolve));
    if (failing.has(String(id))) throw new Error('Failed to load customer data');
    store.customer = ledger[String(id)];
    store.customerData = { cards: [], fpa: [], ebidta: [[], []], incomeExpenses: [], topOfeiles: [], topUpoxreoseis: [] };
    onShown?.(store.customer!);
    if (holdRecording) await new Promise<void>((resolve) => holdRecording!.push(resolve));
  });
  const routes: RouteRecordRaw[] = [
    { path: '/dashboard', name: 'dashboard', component: Tab('dashboard') },
    {
      path: '/customer/:id', name: 'customer', component: CustomerLayout, meta: { title: 'Πελάτης' },
      children: customerChildren.map((c) => ({ path: c.path, name: c.name!, meta: c.meta as RouteMeta, component: Tab(c.name!) })),
    },
  ];
  router = createRouter({ history: createMemoryHistory(), routes });
});

afterEach(() => {
  wrapper?.unmount();
  wrapper = undefined;
  document.body.innerHTML = '';
});

async function open(at: string, keys: string[] = ['view kpis', 'view targets', 'view all book types']): Promise<VueWrapper> {
  signIn(keys);
  await router.push(at);
  wrapper = mount(RouterView, {
    attachTo: document.body,
    global: { plugins: [router, pinia, [abilitiesPlugin, ability, { useGlobalProperties: true }]], components: { Icon } },
  });
  await settle();
  return wrapper;
}

const settle = async () => { await flushPromises(); await nextTick(); await new Promise((r) => setTimeout(r, 0)); await flushPromises(); };
const text = (selector: string) => document.querySelector(selector)?.textContent?.trim();
const press = async (code: string, options: KeyboardEventInit = {}) => {
  window.dispatchEvent(new KeyboardEvent('keydown', { code, key: code.slice(3).toLowerCase(), ctrlKey: true, bubbles: true, ...options }));
  await settle();
};
const toastCalls = () => Object.entries(toast).flatMap(([kind, fn]) => vi.mocked(fn).mock.calls.map((args) => [kind, ...args]));

async function openTabPanel(): Promise<string[]> {
  (document.querySelector('[data-slot=tab-switcher]') as HTMLElement).click();
  await settle();
  return [...document.querySelectorAll('[data-slot=tab-panel] [data-tab]')].map((e) => e.getAttribute('data-tab')!);
}

describe('tab list', () => {
  it.each([
    ['single entry, every key', 2, ['view kpis', 'view targets'], ['general', 'pnl', 'targets']],
    ['single entry, no keys', 2, [], ['general', 'pnl']],
    ['double entry, every key', 3, ['view kpis', 'view targets'], ['general', 'pnl', 'kpis', 'analyze', 'targets']],
    ['double entry, only "view targets"', 3, ['view targets'], ['general', 'pnl', 'analyze', 'targets']],
    ['double entry, no keys', 3, [], ['general', 'pnl', 'analyze']],
    ['no customer yet', null, ['view kpis', 'view targets'], ['general', 'pnl', 'targets']],
  ])('%s', (_name, catg, keys, expected) => {
    const tabs = customerTabs(customerChildren, (k) => keys.includes(k), catg === null ? null : { CMPCATG: catg });
    expect(tabs.map((t) => t.name)).toEqual(expected);
  });

  it('the panel shows the cards of the open customer, the current one filled, and a card goes to its tab', async () => {
    await open('/customer/1', ['view kpis', 'view all book types']);
    expect(await openTabPanel()).toEqual(['general', 'pnl', 'kpis', 'analyze']);
    const current = document.querySelector('[data-tab][data-current]')!;
    expect([current.getAttribute('data-tab'), current.className.includes('bg-primary')]).toEqual(['general', true]);
    expect(text('[data-tab=pnl]')).toContain('Εμφάνιση της κατάστασης αποτελεσμάτων της επιχείρησης.');
    (document.querySelector('[data-tab=analyze]') as HTMLElement).click();
    await settle();
    expect(router.currentRoute.value.fullPath).toBe('/customer/1/analyze');
    expect(document.querySelector('[data-tab-view=analyze]')).not.toBeNull();
    // the panel stays until dismissed, now marking the new tab
    expect(document.querySelector('[data-tab][data-current]')?.getAttribute('data-tab')).toBe('analyze');
  });
});

describe('loading', () => {
  it('the tab is drawn only once the customer is loaded; the header shows the row', async () => {
    holdLoads = [];
    await open('/customer/1');
    expect(loads.map((l) => [l.id, l.column])).toEqual([['1', 'CMPCODE']]);
    expect([text('[data-slot=customer-loading]'), document.querySelector('[data-tab-view]')]).toEqual(['Φόρτωση πελάτη...', null]);
    holdLoads.shift()!();
    await settle();
    expect(document.querySelector('[data-tab-view=general]')).not.toBeNull();
    expect([text('[data-slot=customer-name]'), text('[data-slot=customer-vat]'), text('[data-slot=customer-books]')])
      .toEqual(["Άλφα Ο'Νηλ Α.Ε.", '099999991', 'Διπλογραφικά']);
    expect(text('[data-slot=customer-last-update]')).toBe(new Date('2025-06-01T09:30:00').toLocaleString('el-GR'));
  });

  it('the tab is drawn once the figures are in, while the customer is still being recorded', async () => {
    holdRecording = [];
    await open('/customer/1');
    expect([text('[data-slot=customer-name]'), document.querySelector('[data-tab-view=general]') !== null]).toEqual(["Άλφα Ο'Νηλ Α.Ε.", true]);
    holdRecording.shift()!();
    await settle();
    expect(text('[data-slot=customer-name]')).toBe("Άλφα Ο'Νηλ Α.Ε.");
  });

  it.each([['a double-entry customer', '/customer/1'], ['a single-entry customer', '/customer/2']])(
    'without "view all book types", %s opens with its header and tab', async (_name, at) => {
      await open(at, ['view kpis', 'view targets']);
      expect(document.querySelector('[data-slot=customer-header]')).not.toBeNull();
      expect(document.querySelector('[data-tab-view=general]')).not.toBeNull();
    });

  it('a failed first load keeps the spinner; a failed reload keeps the customer shown', async () => {
    failing.add('1');
    await open('/customer/1');
    expect(text('[data-slot=customer-loading]')).toBe('Φόρτωση πελάτη...');
    failing.clear();
    await router.push('/customer/2');
    await settle();
    expect(text('[data-slot=customer-name]')).toBe('Βήτα Απλογραφική');
    failing.add('1');
    await router.push('/customer/1');
    await settle();
    expect([text('[data-slot=customer-name]'), toastCalls()]).toEqual(['Βήτα Απλογραφική', []]);
  });

  it('another customer in the same page: the header keeps the first until the second is loaded', async () => {
    await open('/customer/1');
    holdLoads = [];
    await router.push('/customer/2');
    await settle();
    expect(text('[data-slot=customer-name]')).toBe("Άλφα Ο'Νηλ Α.Ε.");
    holdLoads.shift()!();
    await settle();
    expect([text('[data-slot=customer-name]'), text('[data-slot=customer-books]')]).toEqual(['Βήτα Απλογραφική', 'Απλογραφικά']);
    expect(loads.map((l) => l.id)).toEqual(['1', '2']);
  });

  it('a load that finishes after a later one does not take the header', async () => {
    holdLoads = [];
    await open('/customer/1');
    await router.push('/customer/2');
    await settle();
    const [first, second] = holdLoads;
    second!();
    await settle();
    first!();
    await settle();
    expect([text('[data-slot=customer-name]'), text('[data-slot=customer-books]')]).toEqual(['Βήτα Απλογραφική', 'Απλογραφικά']);
  });

  it('the hidden flag blurs the name and the tax id only', async () => {
    await open('/customer/1');
    const toggle = document.querySelector('[data-slot=hide-toggle]') as HTMLElement;
    expect([toggle.getAttribute('aria-label'), toggle.querySelector('i')?.getAttribute('data-icon')]).toEqual(['Toggle information showing', 'lucide:eye-off']);
    toggle.click();
    await settle();
    const blurred = [...document.querySelectorAll('[data-slot=customer-header] .blur-sm')].map((e) => e.getAttribute('data-slot'));
    expect([blurred, toggle.querySelector('i')?.getAttribute('data-icon')]).toEqual([['customer-name', 'customer-vat'], 'lucide:eye']);
  });

  it('a customer without a name is headed as such, not as a load that goes on', async () => {
    await open('/customer/3');
    expect([text('[data-slot=customer-name]'), document.querySelector('[data-slot=customer-loading]')]).toEqual(['Χωρίς επωνυμία', null]);
  });

  it('the category badge follows the category list', async () => {
    await open('/customer/1');
    expect(document.querySelector('[data-slot=customer-category]')).toBeNull();
    useCategoriesStore().categories = [{ id: 4, name: 'VIP', color: '#aa0000', customers: [{ CMPCODE: 1 }] }] as never;
    await settle();
    const badge = document.querySelector('[data-slot=customer-category]') as HTMLElement;
    expect([badge.textContent?.trim(), badge.style.backgroundColor]).toEqual(['VIP', '#aa0000']);
  });
});

describe('period', () => {
  async function reset(): Promise<void> {
    (document.querySelector('[data-slot=period-button]') as HTMLElement).click();
    await settle();
    (document.querySelector('[data-slot=period-reset]') as HTMLElement).click();
    await settle();
  }

  it.each([
    ['on the overview the customer is loaded again', '/customer/1', 2],
    ['on another tab only the period changes', '/customer/1/pnl', 1],
  ])('reset: %s', async (_name, at, loadCount) => {
    useCustomerStore().period = { start: { year: 2024, month: 3, day: 1 }, end: { year: 2024, month: 4, day: 30 } };
    await open(at);
    await reset();
    expect(useCustomerStore().period).toEqual(yearToDate());
    expect(loads.length).toBe(loadCount);
    expect(loads.at(-1)!.period).toEqual(loadCount === 2 ? yearToDate() : { start: { year: 2024, month: 3, day: 1 }, end: { year: 2024, month: 4, day: 30 } });
  });

  it('after moving to another customer, a new period reloads the customer now shown', async () => {
    await open('/customer/1');
    await router.push('/customer/2');
    await settle();
    await reset();
    expect(loads.map((l) => l.id)).toEqual(['1', '2', '2']);
  });
});

describe('shortcuts', () => {
  it('Ctrl+E goes to the export view of the same customer', async () => {
    await open('/customer/1/pnl');
    await press('KeyE');
    expect(router.currentRoute.value.fullPath).toBe('/customer/1/pdf-export');
  });

  it('Ctrl+N clears with notices: the refusal on an empty list', async () => {
    await open('/customer/1');
    await press('KeyN');
    expect(toastCalls()).toEqual([['error', 'Αδυναμία εκκαθάρισης', { description: 'Η λίστα εξαγωγής είναι ήδη κενή.' }]]);
  });

  it('a held key, or another modifier with it, does nothing', async () => {
    await open('/customer/1');
    await press('KeyN', { repeat: true });
    await press('KeyN', { shiftKey: true });
    await press('KeyE', { ctrlKey: false });
    expect([toastCalls(), router.currentRoute.value.fullPath]).toEqual([[], '/customer/1']);
  });

  it.each([
    ['no targets: only the warning, no evaluation', [], false, [['warning', 'Δεν υπάρχουν στόχοι', { description: 'Πρέπει να δημιουργήσετε έναν τουλάχιστον στόχο πρωτού προβείτε σε επανέλεγχο.' }]]],
    ['targets: evaluated, then the success notice', [{ id: 1 }], false, [['success', 'Επιτυχής επανέλεγχος στόχων', { description: 'Οι στόχοι ελέγχθηκαν και ενημερώθηκαν.' }]]],
    ['a failing evaluation: no success notice', [{ id: 1 }], true, []],
  ])('Ctrl+T, %s', async (_name, targets, fails, notices) => {
    await open('/customer/1');
    const store = useTargetsStore();
    store.targets = targets as Target[];
    const check = vi.spyOn(store, 'checkAllTargets').mockImplementation(async () => { if (fails) throw new Error('down'); });
    vi.spyOn(console, 'error').mockImplementationOnce(() => undefined);
    await press('KeyT');
    expect([check.mock.calls.length, toastCalls()]).toEqual([targets.length > 0 ? 1 : 0, notices]);
  });

  it('the page stops listening once it is left', async () => {
    await open('/customer/1');
    await router.push('/dashboard');
    await settle();
    await press('KeyN');
    expect(toastCalls()).toEqual([]);
  });
});

describe('leaving', () => {
  it('empties the export list silently and clears the customer, keeping period and recent customers', async () => {
    await open('/customer/1');
    const store = useCustomerStore();
    store.kpis = [{}] as never;
    store.recentCustomers = [ledger[1]];
    store.customerCategory = { id: 4 };
    const period = { start: { year: 2026, month: 2, day: 1 }, end: { year: 2026, month: 2, day: 2 } };
    store.period = period;
    const list = useExportStore();
    list.exportData = [{ id: 'card-0', image: { data: 'data:', width: 1, height: 1 }, remarks: '', isChart: false, isLargeComponent: false }];
    await router.push('/customer/1/pnl');
    await settle();
    expect(list.exportData).toHaveLength(1);
    await router.push('/dashboard');
    await settle();
    expect({
      list: list.exportData, customer: store.customer, data: store.customerData, category: store.customerCategory, kpis: store.kpis,
      period: store.period, recent: store.recentCustomers.length, notices: toastCalls(),
    }).toEqual({ list: [], customer: null, data: null, category: null, kpis: [], period, recent: 1, notices: [] });
  });
});

describe('window layout', () => {
  it.each([
    ['a customer window: full screen, with its title bar and colour switch', 'window-1', [true, true, true, false]],
    ['the main window: the sidebar layout', 'main', [false, true, true, true]],
  ])('%s', async (_name, label, expected) => {
    native = new FakeNative(label).install();
    for (const cmd of ['minimize', 'toggle_maximize', 'close', 'destroy']) native.on(`plugin:window|${cmd}`, () => null);
    native.on('plugin:window|is_maximized', () => false);
    await open('/customer/1');
    // the main window's layout is loaded on first use (its other pages have it already)
    await vi.waitFor(() => expect(['full-screen-layout', 'window-decorations', 'color-mode-switch', 'app-sidebar']
      .map((s) => !!document.querySelector(`[data-slot=${s}]`))).toEqual(expected));
    expect(document.querySelector('[data-slot=customer-header]')).not.toBeNull();
  });
});
