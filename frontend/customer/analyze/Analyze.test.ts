// The analysis tab and its tree nodes, with the database replies given by the test.
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { flushPromises, mount, type VueWrapper } from '@vue/test-utils';
import { createPinia, setActivePinia } from 'pinia';
import { defineComponent, h, nextTick } from 'vue';

const db = vi.hoisted(() => ({
  queries: [] as string[],
  answer: (_sql: string): unknown => [],
}));
vi.mock('@/shell/bridge', async (importOriginal) => ({
  ...(await importOriginal<typeof import('@/shell/bridge')>()),
  runSqlQuery: vi.fn(async (sql: string) => {
    db.queries.push(sql);
    return db.answer(sql);
  }),
}));
vi.mock('@/shell/toast', () => ({ toast: { success: vi.fn(), info: vi.fn(), warning: vi.fn(), error: vi.fn(), loading: vi.fn(), dismiss: vi.fn() } }));

import { useCustomerStore } from '@/data/customerStore';
import { useExportStore } from '@/customer/stores/export';
import Analyze from './Analyze.vue';
import TreeItem from './TreeItem.vue';
import TreeView from './TreeView.vue';
import { Select } from '@/shell/components/ui/select';
import { accountLabel, type AccountNode } from './accountTree';

const Icon = defineComponent({ props: { icon: String }, setup: (props) => () => h('i', { 'data-icon': props.icon }) });
const apexchart = defineComponent({
  props: { type: String, series: Array, options: Object, height: [Number, String] },
  setup: (props) => () => h('div', { 'data-chart': props.type, 'data-series': JSON.stringify(props.series) }),
});
const global = { components: { Icon, apexchart } };

let wrapper: VueWrapper | undefined;
beforeEach(() => {
  setActivePinia(createPinia());
  useCustomerStore().customer = { CMPCODE: 1, CMPNAME: 'Άλφα', CMPCATG: 3 };
  db.queries = [];
  db.answer = () => [];
});
afterEach(() => {
  wrapper?.unmount();
  wrapper = undefined;
  document.body.innerHTML = '';
});

const node = (value: string, year = 2024, description = 'Πελάτες'): AccountNode =>
  ({ value, CMPCODE: 1, label: accountLabel(value, description), year, loaded: false, open: false });

describe('tree node', () => {
  it('ticks a leaf, and shows a selected one with the ticked icon', async () => {
    const leaf = node('30-00-00-0001');
    wrapper = mount(TreeItem, { props: { item: leaf, selectedAccounts: [node('30-00-00-0001', 2023)] }, global, attachTo: document.body });
    expect(wrapper.find('[data-icon="lucide:file"]').exists()).toBe(true);
    await wrapper.find('button[role="checkbox"]').trigger('click');
    expect(wrapper.emitted('checkItem')).toEqual([[true, leaf]]);
    await wrapper.setProps({ selectedAccounts: [node('30-00-00-0001')] });
    expect(wrapper.find('[data-icon="lucide:file-check"]').exists()).toBe(true);
    expect(wrapper.find('button[role="checkbox"]').attributes('id')).toBe('2024-30-00-00-0001');
  });

  it('loads a branch\'s children on opening, "Loading..." meanwhile, and passes their ticks up', async () => {
    let release!: (rows: unknown) => void;
    db.answer = () => new Promise((resolve) => { release = resolve; });
    const branch = node('30');
    wrapper = mount(TreeItem, { props: { item: branch }, global, attachTo: document.body });
    await wrapper.find('[data-slot="collapsible-trigger"]').trigger('click');
    await nextTick();
    expect(db.queries[0]).toContain("LIKE N'30%'");
    expect(wrapper.text()).toContain('Loading...');
    release([{ value: '30-00', CMPCODE: 1, label: '<b>Εσωτερικού</b>' }]);
    await flushPromises();
    expect(wrapper.text()).not.toContain('Loading...');
    expect(wrapper.find('[data-icon="lucide:folder-open"]').exists()).toBe(true);
    // the description is shown as text, never as markup
    expect(wrapper.find('[data-account="30-00"]').text()).toContain('[30-00]\u00a0\u00a0\u00a0<b>Εσωτερικού</b>');
    await wrapper.find('[data-account="30-00"] button[role="checkbox"]').trigger('click');
    expect(wrapper.emitted('checkItem')).toEqual([[true, expect.objectContaining({ value: '30-00', year: 2024 })]]);
  });
});

describe('analysis tab', () => {
  const series = [{ name: '2024 - [30]   Πελάτες', data: [1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12] }];
  const picker = () => wrapper!.findComponent(TreeView);

  async function open() {
    db.answer = (sql) => (sql.includes('ACCT') && !sql.includes('LIKE') ? [{ value: '30', CMPCODE: 1, label: 'Πελάτες' }]
      : sql.includes('DISTINCT') ? [{ year: 2024 }] : []);
    wrapper = mount(Analyze, { global, attachTo: document.body });
    await flushPromises();
    return wrapper;
  }
  const ctrlL = async () => {
    window.dispatchEvent(new KeyboardEvent('keydown', { key: 'l', code: 'KeyL', ctrlKey: true }));
    await flushPromises();
  };

  it('shows the hint until series arrive, then one chart; an empty list brings the hint back', async () => {
    const w = await open();
    expect(w.find('[data-analyze-empty]').text()).toBe('Πατήστε το κουμπί ή Ctrl + L για να επιλέξετε χρονιά/ές και λογαριασμούς');
    expect(picker().exists()).toBe(false);
    await ctrlL();
    expect(document.body.textContent).toContain('Επιλογή Λογαριασμών ανά Χρονιά');
    expect(db.queries.some((q) => q.includes('dbo.ACCT'))).toBe(true);
    picker().vm.$emit('update:data', series);
    await nextTick();
    const chart = w.find('#analyze-chart [data-chart]');
    expect(chart.attributes('data-chart')).toBe('area');
    expect(JSON.parse(chart.attributes('data-series')!)).toEqual(series);
    picker().vm.$emit('update:data', []);
    await nextTick();
    expect(w.find('[data-chart]').exists()).toBe(false);
    expect(w.find('[data-analyze-empty]').exists()).toBe(true);
  });

  it('draws anew in the chosen type after having been empty', async () => {
    const w = await open();
    await ctrlL();
    picker().vm.$emit('update:data', series);
    await nextTick();
    const typeSelect = w.findAllComponents({ name: 'Select' }).find((c) => c.props('modelValue') === 'area')!;
    typeSelect.vm.$emit('update:modelValue', 'bar');
    await nextTick();
    expect(w.find('[data-chart]').attributes('data-chart')).toBe('bar');
    picker().vm.$emit('update:data', []);
    await nextTick();
    picker().vm.$emit('update:data', series);
    await nextTick();
    expect(w.find('[data-chart]').attributes('data-chart')).toBe('bar');
  });

  it('starts a fresh picker on every opening while the chart keeps its series', async () => {
    const w = await open();
    await ctrlL();
    picker().vm.$emit('update:data', series);
    const first = picker().vm.$.uid;
    document.dispatchEvent(new KeyboardEvent('keydown', { key: 'Escape', code: 'Escape', bubbles: true }));
    await flushPromises();
    expect(picker().exists()).toBe(false);
    expect(w.find('[data-chart]').exists()).toBe(true);
    const roots = db.queries.filter((q) => q.includes('dbo.ACCT')).length;
    await ctrlL();
    expect(picker().vm.$.uid).not.toBe(first);
    expect(db.queries.filter((q) => q.includes('dbo.ACCT'))).toHaveLength(roots + 1);
    expect(w.find('[data-chart]').exists()).toBe(true);
  });

  it('downloads and picks nothing while no chart is shown', async () => {
    const w = await open();
    const store = useExportStore();
    const spies = [vi.spyOn(store, 'exportPNG'), vi.spyOn(store, 'exportCSV'), vi.spyOn(store, 'addExportData')];
    await w.find('[data-analyze-area]').trigger('contextmenu');
    await flushPromises();
    const entry = (name: string) => document.querySelector<HTMLElement>(`[data-export-entry="${name}"]`);
    expect(entry('pick')).not.toBeNull();
    entry('pick')!.click();
    await flushPromises();
    for (const spy of spies) expect(spy).not.toHaveBeenCalled();
  });
});

describe('account picker', () => {
  const accounts = [{ value: '30', CMPCODE: 1, label: 'Πελάτες' }];

  it.each([
    ['a company without accounts says so', () => Promise.resolve([]), true, 0],
    ['nothing is said while the accounts are on their way', () => new Promise<never>(() => {}), false, 0],
    ['a company with accounts shows its tree', () => Promise.resolve(accounts), false, 1],
  ])('%s', async (_name, roots, said, shown) => {
    db.answer = (sql) => (sql.includes('ACCT') && !sql.includes('LIKE') ? roots() : sql.includes('DISTINCT') ? [{ year: 2024 }] : []);
    wrapper = mount(TreeView, { global, attachTo: document.body });
    await flushPromises();
    wrapper.findComponent(Select).vm.$emit('update:modelValue', [2024]);
    await flushPromises();
    const card = wrapper.find('[data-year-card="2024"]');
    expect([card.exists(), card.find('[data-no-accounts]').exists(), card.findAll('[data-account]').length]).toEqual([true, said, shown]);
    if (said) expect(card.find('[data-no-accounts]').text()).toBe('Δεν υπάρχουν λογαριασμοί');
  });
});
