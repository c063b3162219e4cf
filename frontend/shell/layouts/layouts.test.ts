import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { createPinia, setActivePinia, type Pinia } from 'pinia';
import { defineComponent, h, nextTick } from 'vue';
import { flushPromises, mount, type VueWrapper } from '@vue/test-utils';
import { createMemoryHistory, createRouter, type Router } from 'vue-router';
import { abilitiesPlugin } from '@casl/vue';
import { FakeNative } from '../native/testing/fakeNative';
import { createPermissionAbility, setPermissionAbility, type PermissionAbility } from '../ability';
import { useUserStore, type User } from '../stores/user';
import { useActionStore, type Action } from '../stores/actionStore';
import { useAppInfoStore } from '../stores/appInfoStore';
import { useCustomerStore } from '@/data/customerStore';
import { SidebarProvider } from '../components/ui/sidebar';
import AuthLayout from './AuthLayout.vue';
import AppSidebar from './AppSidebar.vue';
import SidebarLayout from './SidebarLayout.vue';
import WindowDecorations from './WindowDecorations.vue';

const shown = vi.hoisted(() => ({ success: vi.fn(), info: vi.fn(), warning: vi.fn(), error: vi.fn() }));
vi.mock('vue-sonner', async (original) => ({ ...(await original<object>()), toast: shown }));

const Icon = defineComponent({ props: { icon: String }, setup: (props) => () => h('i', { 'data-icon': props.icon }) });
const Blank = defineComponent({ render: () => h('div') });

let native: FakeNative;
let pinia: Pinia;
let router: Router;
let ability: PermissionAbility;
let wrapper: VueWrapper | undefined;

beforeEach(async () => {
  native = new FakeNative('main').install();
  native.on('plugin:app|version', () => '0.8.0');
  for (const cmd of ['minimize', 'toggle_maximize', 'close', 'destroy']) native.on(`plugin:window|${cmd}`, () => null);
  native.on('plugin:window|is_maximized', () => false);
  vi.stubGlobal('fetch', async () => new Response('{}', { status: 404 }));
  pinia = createPinia();
  setActivePinia(pinia);
  ability = createPermissionAbility();
  setPermissionAbility(ability);
  for (const spy of Object.values(shown)) spy.mockClear();
  router = createRouter({
    history: createMemoryHistory(),
    routes: [
      { path: '/auth', component: AuthLayout, children: [{ path: 'login', component: Blank }, { path: 'post-logout', name: 'post-logout', component: Blank }] },
      { path: '/dashboard', name: 'dashboard', component: Blank, meta: { title: 'Dashboard', icon: 'material-symbols:dashboard', showInSidebar: true } },
      { path: '/actions', name: 'actions', component: Blank, meta: { title: 'Ενέργειες', icon: 'lucide:list-check', showInSidebar: true } },
      { path: '/customer/:id', name: 'customer', component: Blank, meta: { title: 'Πελάτης' }, children: [{ path: 'pdf-export', name: 'pdf-export', component: Blank }] },
    ],
  });
  document.cookie = 'sidebar_state=; max-age=0; path=/';
});
afterEach(() => { wrapper?.unmount(); wrapper = undefined; vi.unstubAllGlobals(); });

function signIn(permission_names: string[] = []): void {
  useUserStore().setUser({ token: 't', user: { id: 1, name: 'μαρία', email: 'm@x.test', avatar: '', role_name: '', permission_names } as unknown as User });
}

async function show(component: unknown, at: string, attachTo?: HTMLElement): Promise<VueWrapper> {
  await router.push(at);
  wrapper = mount(component as never, {
    attachTo,
    global: { plugins: [router, pinia, [abilitiesPlugin, ability, { useGlobalProperties: true }]], components: { Icon } },
  });
  await flushPromises();
  return wrapper;
}

const inSidebar = (component: unknown) => defineComponent({ render: () => h(SidebarProvider, () => h(component as never)) });

/** A button of the close confirmation, once it is drawn (its dialog kit loads when first asked for). */
async function confirmButton(text: string): Promise<HTMLElement> {
  const find = () => [...document.querySelectorAll('[data-slot=close-confirm] button')].find((b) => b.textContent === text) as HTMLElement | undefined;
  await vi.waitFor(() => expect(find()).toBeDefined());
  return find()!;
}

describe('AuthLayout', () => {
  it('shows the version the shell returns, and no placeholder before it', async () => {
    let answer: (version: string) => void = () => undefined;
    native.on('plugin:app|version', () => new Promise((resolve) => { answer = resolve; }));
    const w = await show(defineComponent({ render: () => h(AuthLayout) }), '/auth/login');
    expect(w.find('[data-slot=app-version]').text()).toBe('');
    answer('0.8.0');
    await flushPromises();
    expect(w.find('[data-slot=app-version]').text()).toBe('Έκδοση 0.8.0');
    expect(useAppInfoStore().appVersion).toBe('0.8.0');
    expect(w.find('header').attributes()).toHaveProperty('data-tabulexa-drag-region');
  });

  it.each([
    ['main, signed in: the sign-out steps with quitApp "true"', 'main', true, { path: '/auth/post-logout', quitApp: 'true' }, []],
    ['main, signed out: closes at once', 'main', false, { path: '/auth/login' }, ['main']],
    ['a customer window: closes it', 'window-2', true, { path: '/auth/login' }, ['window-2']],
  ])('"Κλείσιμο" in %s', async (_name, label, signedIn, expected, closed) => {
    native = new FakeNative(label).install();
    native.on('plugin:app|version', () => '0.8.0');
    native.on('plugin:window|close', () => null);
    if (signedIn) signIn();
    await show(defineComponent({ render: () => h(AuthLayout) }), '/auth/login', document.body);
    (document.querySelector('[data-window-button=close]') as HTMLElement).click();
    const close = await confirmButton('Κλείσιμο');
    close.click();
    await flushPromises();
    expect({ path: router.currentRoute.value.path, ...router.currentRoute.value.query }).toEqual(expected);
    expect(native.callsOf('plugin:window|close').map((a) => a.label)).toEqual(closed);
  });

  it('"Ακύρωση" leaves window and route as they were', async () => {
    signIn();
    await show(defineComponent({ render: () => h(AuthLayout) }), '/auth/login', document.body);
    (document.querySelector('[data-window-button=close]') as HTMLElement).click();
    (await confirmButton('Ακύρωση')).click();
    await flushPromises();
    expect(router.currentRoute.value.path).toBe('/auth/login');
    expect(native.callsOf('plugin:window|close')).toEqual([]);
    expect(document.querySelector('[data-slot=close-confirm]')).toBeNull();
  });

  it('the maximise icon follows the shell\'s answer on every resize', async () => {
    const w = await show(defineComponent({ render: () => h(AuthLayout) }), '/auth/login');
    const icon = () => w.find('[data-window-button=maximize] i').attributes('data-icon');
    expect(icon()).toBe('mdi:fullscreen-exit');
    native.notifyWindow('main', 'tabulexa://resize', { width: 1000, height: 700 });
    await flushPromises();
    expect(icon()).toBe('mdi:fullscreen');
    await w.find('[data-window-button=minimize]').trigger('click');
    await w.find('[data-window-button=maximize]').trigger('click');
    expect(native.calls.filter((c) => /minimize|toggle_maximize/.test(c.cmd)).map((c) => [c.cmd, c.args.label]))
      .toEqual([['plugin:window|minimize', 'main'], ['plugin:window|toggle_maximize', 'main']]);
  });
});

describe('WindowDecorations', () => {
  it.each([
    ['the dashboard: only the window buttons', '/dashboard', ['edit target', 'edit category'], { menus: [], placeholder: true }],
    ['a customer route with every key', '/customer/12', ['edit target', 'edit category'], { menus: ['Παράθυρο', 'Εργαλεία', 'Εμφάνιση', 'Κατηγορίες'], placeholder: false }],
    ['a customer route without "edit category"', '/customer/12', [], { menus: ['Παράθυρο', 'Εργαλεία', 'Εμφάνιση'], placeholder: false }],
  ])('%s', async (_name, at, keys, expected) => {
    signIn(keys);
    const w = await show(inSidebar(WindowDecorations), at);
    expect({
      menus: w.findAll('[data-slot=menu-bar] > button').map((b) => b.text()),
      placeholder: w.find('[data-slot=menu-placeholder]').exists(),
    }).toEqual(expected);
  });

  it.each([
    ['a customer window destroys itself without asking', 'window-3', ['window-3'], false],
    ['the main window asks first', 'main', [], true],
  ])('close: %s', async (_name, label, destroyed, asks) => {
    native = new FakeNative(label).install();
    native.on('plugin:window|destroy', () => null);
    await show(inSidebar(WindowDecorations), '/dashboard', document.body);
    (document.querySelector('[data-window-button=close]') as HTMLElement).click();
    await flushPromises();
    expect(native.callsOf('plugin:window|destroy').map((a) => a.label)).toEqual(destroyed);
    const confirmation = () => document.querySelector('[data-slot=close-confirm]');
    if (asks) await vi.waitFor(() => expect(confirmation()).not.toBeNull());
    else expect(confirmation()).toBeNull();
  });

  it('the categories menu marks the customer\'s category in its icon', async () => {
    signIn(['edit category']);
    const customers = useCustomerStore();
    customers.customer = { CMPCODE: 12, CMPNAME: 'Άλφα' } as never;
    const { useCategoriesStore } = await import('../stores/categories');
    const categories = useCategoriesStore();
    categories.categories = [{ id: 3, office_id: 7, name: 'Νέοι', color: '#123456', description: null, show_in_dashboard: false, customers: [] }];
    const w = await show(inSidebar(WindowDecorations), '/customer/12');
    const icon = () => w.find('[data-menu=categories] i').attributes('data-icon');
    expect(icon()).toBe('lucide:bookmark');
    categories.categories[0].customers.push({ CMPCODE: 12 });
    await nextTick();
    expect(icon()).toBe('lucide:bookmark-check');
  });
});

describe('menu bar entries', () => {
  async function openMenu(w: VueWrapper, title: string): Promise<void> {
    const trigger = w.findAll('[data-slot=menu-bar] > button').find((b) => b.text() === title)!;
    await trigger.trigger('pointerdown', { button: 0, ctrlKey: false, pointerType: 'mouse' });
    await flushPromises();
  }
  const entry = (css: string) => document.querySelector(css) as HTMLElement | null;
  const choose = async (css: string) => {
    entry(css)!.dispatchEvent(new Event('pointerup', { bubbles: true }));
    entry(css)!.click();
    await flushPromises();
  };

  it.each([
    ['with "edit target" the re-check comes first', ['edit target'], true],
    ['without it the menu starts with the separator', [], false],
  ])('Εργαλεία %s', async (_name, keys, first) => {
    signIn(keys);
    const w = await show(inSidebar(WindowDecorations), '/customer/12', document.body);
    await openMenu(w, 'Εργαλεία');
    const items = [...document.querySelectorAll('[role=menu] > *')];
    expect(items[0]?.getAttribute('role')).toBe(first ? 'menuitem' : 'separator');
  });

  it.each([
    ['no targets warns and evaluates nothing', 0, { warning: [['Δεν υπάρχουν στόχοι', { description: 'Πρέπει να δημιουργήσετε έναν τουλάχιστον στόχο πρωτού προβείτε σε επανέλεγχο.' }]] }, 0],
    ['with targets evaluates them and confirms', 1, { success: [['Επιτυχής επανέλεγχος στόχων', { description: 'Οι στόχοι ελέγχθηκαν και ενημερώθηκαν.' }]] }, 1],
  ])('Επανέλεγχος Στόχων: %s', async (_name, count, expected, checks) => {
    signIn(['edit target']);
    const { useTargetsStore } = await import('@/data/targets');
    const targets = useTargetsStore();
    targets.targets = Array.from({ length: count }, (_, i) => ({ id: i + 1 })) as never;
    const check = vi.spyOn(targets, 'checkAllTargets').mockResolvedValue(undefined);
    const w = await show(inSidebar(WindowDecorations), '/customer/12', document.body);
    await openMenu(w, 'Εργαλεία');
    await choose('[data-menu-item=recheck]');
    expect(check).toHaveBeenCalledTimes(checks);
    const calls = Object.fromEntries(Object.entries(shown).map(([k, s]) => [k, s.mock.calls]).filter(([, c]) => (c as unknown[]).length > 0));
    expect(calls).toEqual(expected);
  });

  it('PDF Export goes to the export page of the current customer', async () => {
    signIn();
    const w = await show(inSidebar(WindowDecorations), '/customer/12', document.body);
    await openMenu(w, 'Εργαλεία');
    await choose('[data-menu-item=pdf-export]');
    expect(router.currentRoute.value.fullPath).toBe('/customer/12/pdf-export');
  });
});

describe('AppSidebar', () => {
  const action = (id: number, kind: string, read_at?: string | null) => ({
    id, ...(read_at === undefined ? {} : { read_at }), data: { model_type: 'Category', action: kind },
  }) as unknown as Action;

  it.each([
    ['no unread entries', [action(1, 'created', '2026-01-01')], 'lucide:list-check', {}],
    ['one unread update', [action(1, 'updated', null)], 'lucide:list', { updated: '1' }],
    ['an entry without read_at is not counted', [action(1, 'deleted')], 'lucide:list-check', {}],
    ['each kind counted', [action(1, 'created', null), action(2, 'created', null), action(3, 'deleted', null)], 'lucide:list', { created: '2', deleted: '1' }],
  ])('activity entry with %s', async (_name, entries, icon, badges) => {
    signIn();
    useActionStore().actions = entries;
    const w = await show(inSidebar(AppSidebar), '/dashboard');
    const entry = w.find('[data-route=actions]');
    expect(entry.find('[data-icon]').attributes('data-icon')).toBe(icon);
    expect(Object.fromEntries(entry.findAll('[data-badge]').map((b) => [b.attributes('data-badge'), b.text()]))).toEqual(badges);
  });

  it.each([
    ['with "view mytabulexa"', ['view mytabulexa'], true],
    ['without it', [], false],
  ])('the client-portal group %s', async (_name, keys, shownGroup) => {
    signIn(keys);
    const w = await show(inSidebar(AppSidebar), '/dashboard');
    expect(w.find('[data-group=mytabulexa]').exists()).toBe(shownGroup);
    expect(w.findAll('[data-group=main] [data-route]').map((e) => e.attributes('data-route'))).toEqual(expect.arrayContaining(['dashboard', 'actions']));
  });

  it('marks the entry of the current path active', async () => {
    signIn();
    const w = await show(inSidebar(AppSidebar), '/actions');
    expect(w.find('[data-route=actions]').attributes('data-active')).toBe('true');
    expect(w.find('[data-route=dashboard]').attributes('data-active')).toBeUndefined();
  });

  it('a recent customer opened in a new window hands windowStore the origin, the resolved path and its name', async () => {
    signIn();
    useCustomerStore().recentCustomers = [{ CMPCODE: 12, CMPNAME: 'Άλφα Α.Ε.', CMPCATG: 2 }] as never;
    const { useWindowStore } = await import('../stores/window');
    const open = vi.spyOn(useWindowStore(), 'openWindow').mockResolvedValue(undefined);
    const w = await show(inSidebar(AppSidebar), '/dashboard', document.body);
    expect(w.find('[data-recent="12"] [data-icon]').attributes('data-icon')).toBe('material-symbols-light:book-3');
    await w.find('[data-recent-more]').trigger('keydown', { key: 'Enter' });
    await flushPromises();
    const item = document.querySelector('[data-recent-action=new-window]') as HTMLElement;
    item.click();
    await flushPromises();
    expect(open.mock.calls).toEqual([[`${window.location.origin}/customer/12`, 'Άλφα Α.Ε.']]);
  });

  it('shows the fallbacks of a user without picture, name or role', async () => {
    useUserStore().setUser({ token: 't', user: { id: 1, permission_names: [] } as unknown as User });
    const w = await show(inSidebar(AppSidebar), '/dashboard');
    expect(w.findAll('[data-slot=user-menu] span').map((e) => e.text()).filter((t) => !t.includes('\n'))).toEqual(expect.arrayContaining(['U', 'Χρήστης', 'Xωρίς ρόλο']));
  });
});

describe('SidebarLayout', () => {
  it('Ctrl+B and Meta+B toggle the sidebar and write the cookie', async () => {
    signIn();
    const w = await show(defineComponent({ render: () => h(SidebarLayout, () => h('p', 'περιεχόμενο')) }), '/dashboard');
    const state = () => w.find('[data-slot=sidebar-wrapper]').attributes('data-state');
    expect(state()).toBe('expanded');
    window.dispatchEvent(new KeyboardEvent('keydown', { key: 'b', ctrlKey: true }));
    await nextTick();
    expect([state(), document.cookie]).toEqual(['collapsed', 'sidebar_state=false']);
    window.dispatchEvent(new KeyboardEvent('keydown', { key: 'b', metaKey: true }));
    await nextTick();
    expect([state(), document.cookie]).toEqual(['expanded', 'sidebar_state=true']);
    window.dispatchEvent(new KeyboardEvent('keydown', { key: 'b' }));
    await nextTick();
    expect(state()).toBe('expanded');
  });

  it.each([
    ['on the dashboard: the house and the page', '/dashboard', null, 'Tabulexa|Dashboard'],
    ['on a customer page still loading: the same two', '/customer/12', null, 'Tabulexa|Πελάτης'],
    ['on a loaded customer', '/customer/12', { CMPCODE: 12, CMPNAME: 'Άλφα Α.Ε.' }, 'Tabulexa|Πελάτες|Άλφα Α.Ε.|Πελάτης'],
  ])('breadcrumb %s', async (_name, at, customer, text) => {
    signIn();
    const w = await show(defineComponent({ render: () => h(SidebarLayout, { customer }) }), at);
    expect(w.findAll('[data-slot=breadcrumb] li').map((li) => li.text().trim()).filter(Boolean).join('|')).toBe(text);
  });
});
