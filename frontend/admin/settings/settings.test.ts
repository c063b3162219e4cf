import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { defineComponent, h } from 'vue';
import { flushPromises, mount, type VueWrapper } from '@vue/test-utils';
import { createMemoryHistory, createRouter, RouterView, type Router } from 'vue-router';
import { buildRoutes } from '@/shell/router';
import { routeTable } from '@/shell/router/table';
import { COLOR_MODE_KEY } from '@/shell/components/theme/colorMode';
import { settingsEntries } from './menu';
import { preferencesSchema, START_PREFERENCES } from './preferences';
import Settings from './Settings.vue';
import Generic from './Generic.vue';
import Interface from './Interface.vue';

const Icon = defineComponent({ props: { icon: String }, setup: (props) => () => h('i', { 'data-icon': props.icon }) });
const Passthrough = defineComponent({ setup: (_p, { slots }) => () => h('div', slots.default?.()) });
const Other = (name: string) => defineComponent({ setup: () => () => h('p', { 'data-other': name }) });

function settingsRouter(): Router {
  const views = {
    settings: () => Promise.resolve(Settings),
    generic: () => Promise.resolve(Generic),
    interface: () => Promise.resolve(Interface),
    office: () => Promise.resolve(Other('office')),
    users: () => Promise.resolve(Other('users')),
    categories: () => Promise.resolve(Other('categories')),
  };
  return createRouter({ history: createMemoryHistory(), routes: buildRoutes(views, routeTable) });
}

const settle = async () => { await flushPromises(); await new Promise((r) => setTimeout(r, 20)); await flushPromises(); };

let wrapper: VueWrapper | undefined;
async function open(path: string) {
  const router = settingsRouter();
  await router.push(path);
  wrapper = mount(defineComponent({ setup: () => () => h(RouterView) }), {
    attachTo: document.body,
    global: { plugins: [router], stubs: { SidebarLayout: Passthrough, Icon } },
  });
  await flushPromises();
  return { router, wrapper };
}

beforeEach(() => {
  localStorage.clear();
  document.documentElement.className = '';
  document.documentElement.setAttribute('data-theme', 'default');
});
afterEach(() => {
  wrapper?.unmount();
  wrapper = undefined;
});

describe('settings shell', () => {
  it('lists every settings page of the route table, in its order, whatever the permissions', () => {
    const routes = buildRoutes(Object.fromEntries(['settings', 'generic', 'office', 'users', 'categories', 'interface'].map((n) => [n, () => Promise.resolve(Other(n))])), routeTable);
    expect(settingsEntries(routes)).toEqual([
      { name: 'generic', title: 'Γενικές', icon: 'lucide:settings' },
      { name: 'office', title: 'Γραφείο', icon: 'lucide:building' },
      { name: 'users', title: 'Χρήστες', icon: 'lucide:users' },
      { name: 'categories', title: 'Κατηγορίες', icon: 'lucide:bookmark' },
      { name: 'interface', title: 'Περιβάλλον', icon: 'lucide:app-window' },
    ]);
  });

  it.each([
    ['/settings', 'generic', 'Γενικές', 'Οι γενικές ρυθμίσεις της εφαρμογής', '[data-slot=settings-generic]'],
    ['/settings/interface', 'interface', 'Περιβάλλον', 'Ρυθμίσεις για το περιβάλλον της εφαρμογής', '[data-slot=interface-form]'],
    ['/settings/office', 'office', 'Γραφείο', 'Τα στοιχεία του γραφείου', '[data-other=office]'],
  ])('%s highlights "%s" and titles the card with its page', async (path, active, title, description, body) => {
    const { wrapper } = await open(path);
    const highlighted = wrapper.findAll('[data-entry]').filter((e) => e.attributes('data-active') === 'true');
    expect(highlighted.map((e) => e.attributes('data-entry'))).toEqual([active]);
    expect(highlighted[0].classes()).toContain('bg-primary');
    expect(wrapper.find('[data-slot=settings-title]').text()).toBe(title);
    expect(wrapper.find('[data-slot=settings-description]').text()).toBe(description);
    expect(wrapper.find(body).exists()).toBe(true);
    if (active === 'generic') expect(wrapper.find(body).text()).toBe('Περισσότερες ρυθμίσεις έρχονται σύντομα');
  });

  it('follows a click on another entry without rebuilding the frame', async () => {
    const { wrapper, router } = await open('/settings');
    const frame = wrapper.find('[data-slot=settings-view]').element;
    await wrapper.find('[data-entry=interface]').trigger('click');
    await flushPromises();
    expect(router.currentRoute.value.name).toBe('interface');
    expect(wrapper.find('[data-slot=settings-view]').element).toBe(frame);
    expect(wrapper.find('[data-slot=settings-title]').text()).toBe('Περιβάλλον');
  });

  it('marks no settings page as needing the internet', () => {
    const settings = routeTable.find((r) => r.path === '/settings')!;
    expect([settings, ...settings.children!].map((r) => r.meta.needInternet)).toEqual([false, false, false, false, false, false]);
  });
});

describe('interface preferences', () => {
  it.each([
    [{}, {}],
    [{ theme: undefined }, { theme: 'Παρακαλώ επιλέξτε ένα θέμα.' }],
    [{ font: undefined }, { font: 'Επιλέξτε μία γραμματοσειρά' }],
    [{ font: 3 }, { font: 'Επιλέξτε μία γραμματοσειρά' }],
    [{ color: undefined }, { color: 'Παρακαλώ επιλέξτε ένα χρώμα.' }],
    [{ color: 'purple' }, { color: 'Επιλέξτε ένα χρώμα' }],
    [{ color: 7 }, { color: 'Επιλέξτε ένα χρώμα' }],
  ])('values %o give the messages %o', (change, messages) => {
    const result = preferencesSchema.safeParse({ ...START_PREFERENCES, ...change });
    const found = result.success ? {} : Object.fromEntries(result.error.issues.map((i) => [i.path[0], i.message]));
    expect(found).toEqual(messages);
  });

  async function choose(wrapper: VueWrapper, option: string) {
    await wrapper.find(`[data-option=${option}] input`).setValue(true);
  }
  const root = document.documentElement;

  it('opens on Light, Inter and Default even while dark mode and another palette are in force', async () => {
    localStorage.setItem(COLOR_MODE_KEY, 'dark');
    root.setAttribute('data-theme', 'graphite');
    const { wrapper } = await open('/settings/interface');
    expect(wrapper.find('[data-option=theme-light] [data-selected=true]').exists()).toBe(true);
    expect(wrapper.find('[data-option=color-default] [data-selected=true]').exists()).toBe(true);
    expect(wrapper.find('[data-field=font]').attributes('disabled')).toBeDefined();
    expect(wrapper.find('[data-field=font]').text()).toBe('Inter');
    await wrapper.find('form').trigger('submit');
    await vi.waitFor(() => expect([localStorage.getItem(COLOR_MODE_KEY), root.classList.contains('dark'), root.getAttribute('data-theme')]).toEqual(['light', false, 'default']));
  });

  it('applies the chosen mode and palette only when saved', async () => {
    const { wrapper } = await open('/settings/interface');
    await choose(wrapper, 'theme-dark');
    await choose(wrapper, 'color-graphite');
    await settle();
    expect(wrapper.find('[data-option=color-graphite] [data-selected=true]').exists()).toBe(true);
    expect([root.classList.contains('dark'), root.getAttribute('data-theme')]).toEqual([false, 'default']);
    await wrapper.find('[data-slot=save-preferences]').trigger('click');
    await vi.waitFor(() => expect([localStorage.getItem(COLOR_MODE_KEY), root.classList.contains('dark'), root.getAttribute('data-theme')]).toEqual(['dark', true, 'graphite']));
    expect(wrapper.findAll('[data-field-error]')).toHaveLength(0);
  });
});
