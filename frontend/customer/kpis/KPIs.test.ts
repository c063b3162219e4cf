// The ratios view over a customer store whose ratio statement is replaced by a spy.
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { flushPromises, mount, type VueWrapper } from '@vue/test-utils';
import { createPinia, setActivePinia } from 'pinia';
import { defineComponent, h } from 'vue';
import { abilitiesPlugin } from '@casl/vue';
import { createPermissionAbility, type PermissionAbility } from '@/shell/ability';
import { useCustomerStore } from '@/data/customerStore';
import { fillKpis, kpiDefinitions } from '@/data/kpiDefinitions';

const toasts = vi.hoisted(() => ({ success: vi.fn(), info: vi.fn(), warning: vi.fn(), error: vi.fn(), loading: vi.fn(), dismiss: vi.fn() }));
vi.mock('@/shell/toast', () => ({ toast: toasts }));

import KPIs from './KPIs.vue';

const Icon = defineComponent({ props: { icon: String }, setup: (props) => () => h('i', { 'data-icon': props.icon }) });

type Store = ReturnType<typeof useCustomerStore>;
let store: Store;
let ability: PermissionAbility;
let wrapper: VueWrapper | undefined;

const reply = { current_ratio: 1.2, gross_profit_margin: 0.3, days_sales_outstanding: 44.5, clean_profit_margin: -0.05 };

beforeEach(() => {
  Object.values(toasts).forEach((spy) => spy.mockClear());
  setActivePinia(createPinia());
  store = useCustomerStore();
  store.customer = { CMPCODE: 1, CMPNAME: 'Άλφα', CMPCATG: 3 };
  store.getCustomerKPIs = vi.fn(async () => { store.kpis = fillKpis(reply); });
  ability = createPermissionAbility();
  ability.update([{ action: 'view kpis' }]);
});
afterEach(() => {
  wrapper?.unmount();
  wrapper = undefined;
});

async function open() {
  wrapper = mount(KPIs, {
    attachTo: document.body,
    global: { components: { Icon }, plugins: [[abilitiesPlugin, ability, { useGlobalProperties: true }]] },
  });
  await flushPromises();
  return wrapper;
}

const card = (w: VueWrapper, key: string) => w.find(`[data-kpi-key="${key}"]`);

describe('ratios view', () => {
  it('computes on opening and draws every ratio of the catalogue as a graded card', async () => {
    const w = await open();
    expect(store.getCustomerKPIs).toHaveBeenCalledTimes(1);
    expect(w.findAll('section[data-group]').map((s) => s.attributes('data-group'))).toEqual(kpiDefinitions.map((g) => g.id));
    const items = kpiDefinitions.flatMap((g, gi) => g.items.map((item, ii) => [item.key, `kpi-${gi}-${ii}`]));
    expect(items.map(([key]) => card(w, key).attributes('id'))).toEqual(items.map(([, id]) => id));
    const shown = (key: string) => {
      const c = card(w, key);
      return [c.find('[data-kpi="value"]').text(), c.find('[data-kpi="grade"]').text(), c.find('[data-kpi="gauge"]').attributes('style')];
    };
    expect(shown('current_ratio')).toEqual(['1.20', 'Οριακό', expect.stringContaining('width: 34%')]);
    expect(shown('gross_profit_margin')).toEqual(['30.0%', 'Καλό', expect.stringContaining('width: 30%')]);
    expect(shown('clean_profit_margin')).toEqual(['-5.0%', 'Μη Κατηγοριοποιημένο', expect.stringContaining('width: 0%')]);
    expect(shown('days_sales_outstanding').slice(0, 2)).toEqual(['45 ημέρες', 'Εξαιρετικό']);
    expect(shown('quick_ratio').slice(0, 2)).toEqual(['Μ/Δ', 'Μη Διαθέσιμο']);
  });

  it('recomputes when the period changes', async () => {
    await open();
    store.period = { start: { year: 2025, month: 2, day: 1 }, end: { year: 2025, month: 3, day: 1 } };
    await flushPromises();
    expect(store.getCustomerKPIs).toHaveBeenCalledTimes(2);
  });

  it('shows the spinner while computing', async () => {
    let finish = () => {};
    store.getCustomerKPIs = vi.fn(() => new Promise<void>((resolve) => { finish = resolve; }));
    const w = await open();
    expect(w.find('[data-testid="kpis-computing"]').text()).toContain('Υπολογισμός δεικτών...');
    finish();
    await flushPromises();
    expect(w.find('[data-testid="kpis-computing"]').exists()).toBe(false);
  });

  it('announces a failed computation and offers a retry from the empty state', async () => {
    vi.spyOn(console, 'error').mockImplementation(() => {});
    store.getCustomerKPIs = vi.fn(async () => { throw new Error('Failed to connect to the database using the connection string'); });
    const w = await open();
    expect(toasts.error).toHaveBeenCalledWith('Σφάλμα', { description: 'Δεν ήταν δυνατός ο υπολογισμός των δεικτών' });
    expect(console.error).toHaveBeenCalledWith('Error refreshing KPIs:', expect.any(Error));
    const empty = w.find('[data-testid="kpis-empty"]');
    expect(empty.text()).toContain('Δεν υπάρχουν διαθέσιμα δεδομένα');
    store.getCustomerKPIs = vi.fn(async () => { store.kpis = fillKpis(reply); });
    await empty.find('button').trigger('click');
    await flushPromises();
    expect(card(w, 'current_ratio').exists()).toBe(true);
  });

  it('keeps the previous figures when a recomputation fails', async () => {
    vi.spyOn(console, 'error').mockImplementation(() => {});
    const w = await open();
    store.getCustomerKPIs = vi.fn(async () => { throw new Error('boom'); });
    store.period = { start: { year: 2025, month: 2, day: 1 }, end: { year: 2025, month: 3, day: 1 } };
    await flushPromises();
    expect(card(w, 'current_ratio').find('[data-kpi="value"]').text()).toBe('1.20');
  });

  it('follows a change of customer inside the page, never showing one customer\'s ratios under another', async () => {
    const w = await open();
    store.customer = { CMPCODE: 7, CMPNAME: 'Ήτα', CMPCATG: 3 };
    await flushPromises();
    expect(store.getCustomerKPIs).toHaveBeenCalledTimes(2);
    expect(card(w, 'current_ratio').exists()).toBe(true);
    // the store refuses single-entry books and leaves the list as it was
    store.getCustomerKPIs = vi.fn(async () => {});
    store.customer = { CMPCODE: 2, CMPNAME: 'Βήτα', CMPCATG: 2 };
    await flushPromises();
    expect(store.getCustomerKPIs).toHaveBeenCalledTimes(1);
    expect(card(w, 'current_ratio').exists()).toBe(false);
    expect(w.find('[data-testid="kpis-empty"]').exists()).toBe(true);
  });

  it('computes nothing without a customer', async () => {
    store.customer = null;
    await open();
    expect(store.getCustomerKPIs).not.toHaveBeenCalled();
    expect(toasts.error).toHaveBeenCalledWith('Σφάλμα', { description: 'Δεν έχει επιλεγεί πελάτης για τον υπολογισμό των δεικτών' });
  });

  it('refuses a user without "view kpis" and computes nothing, until the permission arrives', async () => {
    ability.update([]);
    const w = await open();
    expect(w.text()).toBe('Δεν έχετε δικαίωμα να δείτε την καρτέλα');
    expect(w.find('[data-icon="lucide:info"]').classes()).toContain('text-destructive');
    expect(store.getCustomerKPIs).not.toHaveBeenCalled();
    ability.update([{ action: 'view kpis' }]);
    await flushPromises();
    expect(store.getCustomerKPIs).toHaveBeenCalledTimes(1);
    expect(card(w, 'current_ratio').exists()).toBe(true);
  });
});
