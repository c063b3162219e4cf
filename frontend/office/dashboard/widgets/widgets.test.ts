// The dashboard cards drawn from their rows: titles, totals, series, and the empty states.
import { beforeEach, describe, expect, it } from 'vitest';
import { createPinia, setActivePinia } from 'pinia';
import { defineComponent, h } from 'vue';
import { mount } from '@vue/test-utils';
import { createMemoryHistory, createRouter } from 'vue-router';
import { abilitiesPlugin } from '@casl/vue';
import { createPermissionAbility } from '@/shell/ability';
import CustomerBookStats from './CustomerBookStats.vue';
import CustomerMinutes from './CustomerMinutes.vue';
import CustomerPerYear from './CustomerPerYear.vue';
import WritesPerCustomerYear from './WritesPerCustomerYear.vue';
import WritesPerMonthYear from './WritesPerMonthYear.vue';

const Icon = defineComponent({ props: { icon: String }, setup: (props) => () => h('i', { 'data-icon': props.icon }) });
const Chart = defineComponent({
  props: { series: Array, options: Object, type: String },
  setup: (props) => () => h('div', { 'data-chart': props.type, 'data-series': JSON.stringify(props.series), 'data-options': JSON.stringify(props.options) }),
});

const thisYear = new Date().getFullYear();
let pinia: ReturnType<typeof createPinia>;
beforeEach(() => { pinia = createPinia(); setActivePinia(pinia); });

function draw(component: unknown, props: Record<string, unknown>) {
  const router = createRouter({ history: createMemoryHistory(), routes: [{ path: '/', component: Icon }] });
  return mount(component as never, {
    props: props as never,
    global: { plugins: [pinia, router, [abilitiesPlugin, createPermissionAbility()]], components: { Icon, apexchart: Chart } },
  });
}

const chart = (w: ReturnType<typeof draw>) => {
  const el = w.find('[data-chart]');
  return el.exists() ? { series: JSON.parse(el.attributes('data-series')!), options: JSON.parse(el.attributes('data-options')!) } : null;
};

describe('entries per month', () => {
  it.each([
    ['the current year', [{ year: thisYear, month: 3, value: 4 }, { year: thisYear, month: 14, value: 9 }, { year: thisYear - 1, month: 1, value: 2 }], 4],
    ['a year without rows', [{ year: thisYear - 1, month: 1, value: 2 }], 0],
  ])('%s: twelve bars, the total, the title with the year', (_name, rows, total) => {
    const w = draw(WritesPerMonthYear, { writesPerMonthYear: rows });
    const { series, options } = chart(w)!;
    expect(series[0].name).toBe(`Χρόνια ${thisYear}`);
    expect(series[0].data).toHaveLength(12);
    expect(options.xaxis.categories[4]).toBe('Μαϊ');
    expect(w.find('[data-total]').text()).toBe(`${total} εγγραφές`);
    expect(w.text()).toContain(`Εγγραφές ανά μήνα του έτους ${thisYear}`);
  });
});

describe('customers per book type', () => {
  it('shows the total, the change with its icon, and the pie by position', () => {
    const w = draw(CustomerBookStats, {
      customerCategories: [{ category: 2, CustomerCount: 10 }, { category: 3, CustomerCount: 30 }],
      currentPreviousYear: [{ Year: 2025, CustomerCount: 30 }, { Year: 2024, CustomerCount: 40 }],
    });
    expect(w.find('[data-total]').text()).toBe('40 πελάτες');
    expect(w.find('[data-change]').text().replace(/\s/g, '')).toBe('-25%(-10)');
    expect(w.find('[data-change] [data-icon]').attributes('data-icon')).toBe('tabler:trending-down');
    expect(chart(w)).toMatchObject({ series: [10, 30], options: { labels: ['Απλογραφικά', 'Διπλογραφικά'] } });
  });

  it('draws no chart without rows', () => {
    const w = draw(CustomerBookStats, { customerCategories: [], currentPreviousYear: [] });
    expect(chart(w)).toBeNull();
    expect(w.find('[data-change]').text().replace(/\s/g, '')).toBe('100%(+0)');
  });
});

describe('customers per year', () => {
  it('one bar per row, newest leftmost, only the download tool', () => {
    const w = draw(CustomerPerYear, { customerPerYear: [{ Year: 2025, CustomerCount: 3 }, { Year: 2023, CustomerCount: 1 }] });
    const { series, options } = chart(w)!;
    expect(series).toEqual([{ name: 'Πελάτες', data: [3, 1] }]);
    expect(options.xaxis.categories).toEqual(['2025', '2023']);
    expect(options.chart.toolbar.tools).toMatchObject({ download: true, zoom: false, pan: false, reset: false });
  });
});

describe('connection minutes', () => {
  it('titles with the row count and writes the minutes', () => {
    const w = draw(CustomerMinutes, { customerMinutes: [{ CMPNAME: 'Άλφα', CMPCODE: 1, MINUTES: 3000 }, { CMPNAME: 'Βήτα', CMPCODE: 2 }] });
    expect(w.text()).toContain('Οι 2 πελάτες με τα περισσότερα συνολικά λεπτά συνδεσιμότητας');
    expect(w.findAll('[data-minutes]').map((c) => c.text())).toEqual(['2 μέρες και 2 ώρες', '-']);
  });

  it('without rows: the title with 0 and the empty text', () => {
    const w = draw(CustomerMinutes, { customerMinutes: [] });
    expect(w.text()).toContain('Οι 0 πελάτες');
    expect(w.text()).toContain('Δεν υπάρχουν πελάτες σε αυτή την κατηγορία');
    expect(w.find('table').exists()).toBe(false);
  });
});

describe('entries per customer', () => {
  it('draws every tied customer of the year as a bar with its own colour', () => {
    const rows = [1, 2, 3, 4, 5, 6].map((code) => ({ Year: thisYear, CMPCODE: code, CMPNAME: `Π${code}`, WriteCount: code > 3 ? 2 : 5 }));
    const w = draw(WritesPerCustomerYear, { writesPerCustomerYear: [...rows, { Year: thisYear - 1, CMPCODE: 9, CMPNAME: 'Άλλο', WriteCount: 50 }] });
    const { series, options } = chart(w)!;
    expect(series).toEqual([{ name: 'Εγγραφές', data: [5, 5, 5, 2, 2, 2] }]);
    expect(options.xaxis.categories).toEqual(['Π1', 'Π2', 'Π3', 'Π4', 'Π5', 'Π6']);
    expect(options.plotOptions.bar).toMatchObject({ horizontal: true, distributed: true, barHeight: '70%', borderRadius: 8 });
    expect(options.colors).toHaveLength(15);
  });

  it('shows the empty box for a year without rows', () => {
    const w = draw(WritesPerCustomerYear, { writesPerCustomerYear: [{ Year: thisYear - 1, CMPCODE: 9, CMPNAME: 'Άλλο', WriteCount: 50 }] });
    expect(chart(w)).toBeNull();
    expect(w.find('[data-empty]').text()).toBe('Δεν υπάρχουν δεδομένα για το επιλεγμένο έτος');
  });
});
