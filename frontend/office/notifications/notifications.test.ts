import { beforeEach, describe, expect, it, vi } from 'vitest';
import { createPinia, setActivePinia } from 'pinia';
import { flushPromises, mount } from '@vue/test-utils';
import { abilitiesPlugin } from '@casl/vue';
import { createMemoryHistory, createRouter } from 'vue-router';
import { FakeNative } from '@/shell/native/testing/fakeNative';
import { createPermissionAbility, setPermissionAbility } from '@/shell/ability';
import { useUserStore, type User } from '@/shell/stores/user';
import { useCategoriesStore, type Category } from '@/shell/stores/categories';
import { useTargetsStore, type TargetNotification } from '@/data/targets';
import { allCustomers, checkTimeText, emptyText, filterNotifications, matchesSearch, recheckTargets, type CategoryChoice } from './notifications';
import NotificationsView from './NotificationsView.vue';

const shown = vi.hoisted(() => ({ success: vi.fn(), info: vi.fn(), warning: vi.fn(), error: vi.fn() }));
vi.mock('vue-sonner', async (original) => ({ ...(await original<object>()), toast: shown }));
vi.mock('@/data/sql/dialect', async (original) => {
  const real = await original<typeof import('@/data/sql/dialect')>();
  const pg = real.postgresDialect();
  return { ...real, activeDialect: () => pg };
});
vi.mock('@/shell/layouts/SidebarLayout.vue', async () => {
  const { defineComponent, h } = await import('vue');
  return { default: defineComponent({ setup: (_p, { slots }) => () => h('div', slots.default?.()) }) };
});
vi.mock('@iconify/vue', async () => {
  const { defineComponent, h } = await import('vue');
  return { Icon: defineComponent({ props: { icon: String }, setup: (props) => () => h('i', { 'data-icon': props.icon }) }) };
});

let native: FakeNative;

const note = (id: number, CMPCODE: number, type: string, is_achieve: boolean, message = `μήνυμα ${id}`): TargetNotification => ({
  id, target_id: id, title: `Ειδοποίηση ${id}`, message, is_achieve, is_active: true, notify_from: '2026-01-01', CMPCODE, type,
});
const big: Category = { id: 1, office_id: 7, name: 'Μεγάλοι πελάτες', color: '#1d4ed8', description: null, show_in_dashboard: true, customers: [1, { CMPCODE: 6, CMPNAME: 'Ζήτα' }] } as unknown as Category;
const empty: Category = { id: 2, office_id: 7, name: 'Εποχικοί', color: '#16a34a', description: null, show_in_dashboard: false, customers: [99] } as unknown as Category;

const fired = [
  note(1, 1, 'relational', true), note(2, 6, 'thresholded', true), note(3, 2, 'thresholded', true),
  note(4, 1, 'thresholded', false), note(5, 2, 'relational', false),
];

beforeEach(() => {
  native = new FakeNative('main').install();
  setActivePinia(createPinia());
  for (const spy of Object.values(shown)) spy.mockClear();
});

describe('filters and texts', () => {
  it.each<[string, CategoryChoice, 'all' | 'relational' | 'thresholded', number[]]>([
    // a category names its customers by code or by record
    ['everything', allCustomers(), 'all', [1, 2, 3, 4, 5]],
    ['one category', big, 'all', [1, 2, 4]],
    ['one kind', allCustomers(), 'thresholded', [2, 3, 4]],
    ['category first, then kind', big, 'thresholded', [2, 4]],
    ['a category whose customers fired nothing', empty, 'all', []],
  ])('%s', (_name, category, type, ids) => {
    expect(filterNotifications(fired, category, type).map((n) => n.id)).toEqual(ids);
  });

  it.each([
    [true, allCustomers(), 'Δεν υπάρχουν επιτευγμένες ειδοποιήσεις'],
    [false, allCustomers(), 'Δεν υπάρχουν μη επιτευγμένες ειδοποιήσεις'],
    [true, empty, 'Δεν υπάρχουν επιτευγμένες ειδοποιήσεις πελατών της κατηγορίας Εποχικοί'],
    [false, empty, 'Δεν υπάρχουν μη επιτευγμένες ειδοποιήσεις πελατών της κατηγορίας Εποχικοί'],
  ])('empty text (achieved %s)', (achieved, category, text) => {
    expect(emptyText(achieved, category)).toBe(text);
  });

  it('searches categories without regard to accents or case; no check yet means no time', () => {
    expect(['μεγαλοι', 'ΜΕΓΆΛΟΙ', 'πελατες', 'Εποχ'].map((q) => matchesSearch('Μεγάλοι πελάτες', q))).toEqual([true, true, true, false]);
    expect(checkTimeText(null)).toBe('');
    expect(checkTimeText(new Date(2026, 11, 16, 9, 5))).toMatch(/16 Δεκεμβρίου 2026.*09:05/);
  });
});

describe('re-check', () => {
  it('without targets warns and evaluates nothing', async () => {
    const store = { targets: [], checkAllTargets: vi.fn() };
    await recheckTargets(store);
    expect(store.checkAllTargets).not.toHaveBeenCalled();
    expect(shown.warning).toHaveBeenCalledWith('Δεν υπάρχουν στόχοι', { description: 'Πρέπει να δημιουργήσετε έναν τουλάχιστον στόχο πρωτού προβείτε σε επανέλεγχο.' });
  });

  it('shows the success notice 350 ms after the evaluation, with the button busy until then', async () => {
    vi.useFakeTimers();
    try {
      const ability = createPermissionAbility();
      setPermissionAbility(ability);
      useUserStore().setUser({ token: 't', user: { id: 1, name: 'Μαρία', permission_names: ['view targets'] } as unknown as User });
      const targets = useTargetsStore();
      targets.targets = [{ id: 1, CMPCODE: 1, name: 'x', type: 'relational', field: 'a', value: 1, is_smaller: false, notifications: [] }];
      native.on('execute_sql_query', () => '[]');
      const w = mount(NotificationsView, { global: { plugins: [[abilitiesPlugin, ability]] } });
      await w.find('[data-slot=recheck]').trigger('click');
      await vi.advanceTimersByTimeAsync(300);
      expect(w.find('[data-slot=recheck]').attributes('disabled')).toBeDefined();
      expect(w.find('[data-slot=last-check]').text()).not.toBe('Τελευταία ενημέρωση:');
      expect(shown.success).not.toHaveBeenCalled();
      await vi.advanceTimersByTimeAsync(60);
      expect(shown.success).toHaveBeenCalledWith('Επιτυχής επανέλεγχος στόχων', { description: 'Οι στόχοι ελέγχθηκαν και ενημερώθηκαν.' });
      expect(w.find('[data-slot=recheck]').attributes('disabled')).toBeUndefined();
    } finally {
      vi.useRealTimers();
    }
  });
});

describe('the notifications view', () => {
  async function show(permissions: string[]) {
    const ability = createPermissionAbility();
    setPermissionAbility(ability);
    useUserStore().setUser({ token: 't', user: { id: 1, name: 'Μαρία', permission_names: permissions } as unknown as User });
    useTargetsStore().notificationsToTrigger = [...fired, note(6, 1, 'relational', true)];
    useCategoriesStore().categories = [big, empty];
    const router = createRouter({ history: createMemoryHistory(), routes: [{ path: '/:p(.*)*', component: { render: () => null } }] });
    const w = mount(NotificationsView, { attachTo: document.body, global: { plugins: [router, [abilitiesPlugin, ability]] } });
    await flushPromises();
    return w;
  }

  it('without "view targets" shows only the refusal', async () => {
    const w = await show([]);
    expect(w.find('[data-slot=no-permission]').text()).toBe('Δεν έχετε δικαίωμα να δείτε την καρτέλα');
    expect(w.find('[data-slot=notifications-view]').exists()).toBe(false);
    w.unmount();
  });

  it('lists both cards and opens one entry at a time', async () => {
    const w = await show(['view targets']);
    const titles = (card: string) => w.findAll(`[data-slot=${card}-card] [data-slot=notification] button`).map((b) => b.text());
    expect(titles('achieved')).toEqual(['Ειδοποίηση 1', 'Ειδοποίηση 2', 'Ειδοποίηση 3', 'Ειδοποίηση 6']);
    expect(titles('missed')).toEqual(['Ειδοποίηση 4', 'Ειδοποίηση 5']);
    const triggers = w.findAll('[data-slot=achieved-card] [data-slot=notification] button');
    await triggers[3].trigger('click');
    await flushPromises();
    expect(w.find('[data-slot=notification-message]').exists()).toBe(true);
    await triggers[0].trigger('click');
    await flushPromises();
    expect(w.findAll('[data-slot=achieved-card] [data-state=open][data-slot=notification]')).toHaveLength(1);
    w.unmount();
  });
});
