// The profit and loss view over a customer store whose statements are replaced by spies.
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { flushPromises, mount, type VueWrapper } from '@vue/test-utils';
import { createPinia, setActivePinia } from 'pinia';
import { defineComponent, h } from 'vue';
import { useCustomerStore } from '@/data/customerStore';
import { Select } from '@/shell/components/ui/select';
import PnL from './PnL.vue';

type Store = ReturnType<typeof useCustomerStore>;

const Icon = defineComponent({ props: { icon: String }, setup: (props) => () => h('i', { 'data-icon': props.icon }) });

const figures: Record<number, Record<string, number | null>> = {
  2023: { turnover: 1000, cost_of_goods_sold: 400, gross_profit: 600, amortization: 50, pre_tax_profit: -200 },
  2024: { turnover: 0, cost_of_goods_sold: 300, gross_profit: -300, pre_tax_profit: 0 },
  2025: { turnover: 2000, cost_of_goods_sold: 0, gross_profit: 2000, amortization: 50, pre_tax_profit: -100 },
};

let store: Store;
let wrapper: VueWrapper | undefined;

function setUp(load?: (year: number, unified: boolean) => Promise<unknown>) {
  setActivePinia(createPinia());
  store = useCustomerStore();
  store.customer = { CMPCODE: 1, CMPNAME: 'Άλφα', CMPCATG: 3 };
  store.period = { start: { year: 2025, month: 1, day: 1 }, end: { year: 2025, month: 6, day: 15 } };
  store.getYears = vi.fn(async () => [{ year: 2023 }, { year: 2024 }, { year: 2025 }]);
  store.loadPnlForYear = vi.fn(load ?? (async (year: number) => ({ year, ...figures[year] }))) as Store['loadPnlForYear'];
}

async function open() {
  wrapper = mount(PnL, { global: { components: { Icon } }, attachTo: document.body });
  await flushPromises();
  return wrapper;
}

async function choose(w: VueWrapper, years: number[]) {
  w.findComponent(Select).vm.$emit('update:modelValue', years);
  await flushPromises();
}

/** The years the choice offers. */
const offered = (w: VueWrapper) => (w.vm as unknown as { years: number[] }).years;
const headings = (w: VueWrapper) => w.findAll('thead th[data-year]').map((th) => th.attributes('data-year'));
const cells = (w: VueWrapper, key: string, kind: string) =>
  w.findAll(`tr[data-row="${key}"] td[data-cell="${kind}"]`)
    .map((td) => Array.from(td.element.children, (child) => child.textContent?.trim() ?? '').join(' '));

beforeEach(() => setUp());
afterEach(() => {
  wrapper?.unmount();
  wrapper = undefined;
});

describe('profit and loss view', () => {
  it('asks for the years before anything is chosen and shows the empty state', async () => {
    const w = await open();
    expect(store.getYears).toHaveBeenCalledWith(1);
    expect(store.loadPnlForYear).not.toHaveBeenCalled();
    expect(w.find('#pnl').text()).toBe('Επιλέξτε Χρονιά/ές για να εμφανιστούν τα αποτελέσματα');
    expect(w.find('[data-testid="pnl-clear"]').exists()).toBe(false);
  });

  it('loads in picking order, shows the columns ascending with the change between them', async () => {
    const w = await open();
    await choose(w, [2025, 2023]);
    expect(vi.mocked(store.loadPnlForYear).mock.calls).toEqual([[2025, false], [2023, false]]);
    expect(headings(w)).toEqual(['2023', '2025']);
    expect(w.findAll('tr[data-row="turnover"] td[data-cell="change"]')).toHaveLength(1);
    // values, their shares of turnover (none on the turnover row) and the change
    expect(cells(w, 'turnover', 'value')).toEqual(['1.000 €', '2.000 €']);
    expect(cells(w, 'cost_of_goods_sold', 'value')).toEqual(['400 € 40%', '0 €']);
    expect(cells(w, 'turnover', 'change')).toEqual(['100%']);
    expect(cells(w, 'cost_of_goods_sold', 'change')).toEqual(['-100%']);
    expect(cells(w, 'pre_tax_profit', 'change')).toEqual(['50%']);
    expect(cells(w, 'amortization', 'value')).toEqual(['50 € 5%', '50 € 2,5%']);
    expect(cells(w, 'other_turnover', 'change')).toEqual(['']);
    const icon = (key: string) => w.find(`tr[data-row="${key}"] td[data-cell="change"] [data-icon]`).attributes('data-icon');
    expect([icon('pre_tax_profit'), icon('cost_of_goods_sold')]).toEqual(['lucide:trending-up', 'lucide:trending-down']);
    expect(w.find('tr[data-row="pre_tax_profit"] td[data-cell="value"] div').classes()).toContain('text-destructive');
    expect(w.find('tr[data-row="turnover"] td[data-cell="value"] div').classes()).toContain('text-success');
  });

  it('shows no share badges in a year without turnover, and a change from 0 as 100%', async () => {
    const w = await open();
    await choose(w, [2024, 2025]);
    expect(w.findAll('td[data-year="2024"] [data-cell="share"]')).toHaveLength(0);
    expect(cells(w, 'turnover', 'change')).toEqual(['100%']);
    expect(cells(w, 'cost_of_goods_sold', 'change')).toEqual(['-100%']);
  });

  it('reloads on a period change and with the unified box, which also shows the period', async () => {
    const w = await open();
    await choose(w, [2023]);
    vi.mocked(store.loadPnlForYear).mockClear();
    store.period = { start: { year: 2025, month: 2, day: 1 }, end: { year: 2025, month: 3, day: 31 } };
    await flushPromises();
    expect(vi.mocked(store.loadPnlForYear).mock.calls).toEqual([[2023, false]]);
    expect(w.find('thead th[data-year] div.text-xs').exists()).toBe(false);
    await w.find('#unifiedPeriod').trigger('click');
    await flushPromises();
    expect(vi.mocked(store.loadPnlForYear).mock.calls.at(-1)).toEqual([2023, true]);
    expect(w.find('thead th[data-year] div.text-xs').text()).toBe('(1 Φεβ 2025 - 31 Μαρ 2025)');
  });

  it('reloads the table from the menu entry "Επαναφόρτωση", which names no shortcut that does nothing', async () => {
    const w = await open();
    await choose(w, [2023, 2025]);
    vi.mocked(store.loadPnlForYear).mockClear();
    await w.find('[data-testid="pnl-area"]').trigger('contextmenu', { clientX: 10, clientY: 10 });
    await flushPromises();
    const menu = document.body.querySelector<HTMLElement>('[data-slot="export-menu"]')!;
    expect(menu.textContent).not.toContain('Ctrl');
    const entries = [...menu.querySelectorAll('[data-export-entry]')].map((e) => e.getAttribute('data-export-entry'));
    expect(entries).toEqual(['reload', 'download', 'pick']);
    menu.querySelector<HTMLElement>('[data-export-entry="reload"]')!.click();
    await flushPromises();
    expect(vi.mocked(store.loadPnlForYear).mock.calls).toEqual([[2023, false], [2025, false]]);
    expect(cells(w, 'turnover', 'value')).toEqual(['1.000 €', '2.000 €']);
  });

  it('clearing the choice brings back the empty state', async () => {
    const w = await open();
    await choose(w, [2023]);
    await w.find('[data-testid="pnl-clear"]').trigger('click');
    await flushPromises();
    expect(w.find('table').exists()).toBe(false);
    expect(w.find('[data-testid="pnl-clear"]').exists()).toBe(false);
  });
});

describe('profit and loss view on another customer', () => {
  it('starts afresh: the choice is cleared and the new customer\'s years are asked for', async () => {
    const w = await open();
    await choose(w, [2023, 2025]);
    store.getYears = vi.fn(async () => [{ year: 2020 }]);
    store.customer = { CMPCODE: 5, CMPNAME: 'Έψιλον', CMPCATG: 3 };
    await flushPromises();
    expect(store.getYears).toHaveBeenCalledWith(5);
    expect(w.find('table').exists()).toBe(false);
    expect(offered(w)).toEqual([2020]);
  });

  it('drops a years reply that arrives after the customer changed', async () => {
    let answer: (rows: unknown[]) => void = () => {};
    store.getYears = vi.fn(() => new Promise((resolve) => { answer = resolve as never; })) as Store['getYears'];
    const w = await open();
    store.getYears = vi.fn(async () => [{ year: 2020 }]);
    store.customer = { CMPCODE: 5, CMPNAME: 'Έψιλον', CMPCATG: 3 };
    await flushPromises();
    answer([{ year: 2023 }]);
    await flushPromises();
    expect(offered(w)).toEqual([2020]);
  });
});

describe('profit and loss view failures and overlapping reloads', () => {
  it('stops at a failing year; the later years read 0 €', async () => {
    setUp(async (year) => {
      if (year === 2023) throw new Error('Query did not return any results');
      return { year, ...figures[year] };
    });
    vi.spyOn(console, 'error').mockImplementation(() => {});
    const w = await open();
    await choose(w, [2023, 2025]);
    expect(vi.mocked(store.loadPnlForYear).mock.calls).toEqual([[2023, false]]);
    expect(cells(w, 'turnover', 'value')).toEqual(['0 €', '0 €']);
  });

  it('keeps the years list empty when it cannot be read', async () => {
    vi.spyOn(console, 'error').mockImplementation(() => {});
    store.getYears = vi.fn(async () => { throw new Error('No connection string set'); });
    const w = await open();
    expect(w.findComponent(Select).exists()).toBe(true);
    expect(w.text()).toContain('Επιλέξτε Χρονιά/ές');
  });

  it('a reload that was overtaken does not write its older figures', async () => {
    const pending: Array<() => void> = [];
    let calls = 0;
    setUp((year) => {
      calls += 1;
      const turnover = calls === 1 ? 111 : 222;
      return new Promise((resolve) => pending.push(() => resolve({ year, turnover })));
    });
    const w = await open();
    await choose(w, [2023]);
    store.period = { start: { year: 2025, month: 3, day: 1 }, end: { year: 2025, month: 4, day: 1 } };
    await flushPromises();
    pending[1]();
    await flushPromises();
    pending[0]();
    await flushPromises();
    expect(cells(w, 'turnover', 'value')).toEqual(['222 €']);
  });
});
