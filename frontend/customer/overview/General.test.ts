// The overview tab over customers of the fixture ledger, loaded by the real customer store.
import { beforeEach, describe, expect, it, vi } from 'vitest';
import { defineComponent, h, nextTick } from 'vue';
import { flushPromises, mount, type VueWrapper } from '@vue/test-utils';
import { createPinia, setActivePinia, type Pinia } from 'pinia';
import { abilitiesPlugin } from '@casl/vue';
import { PureAbility } from '@casl/ability';
import { createMemoryHistory, createRouter, type Router } from 'vue-router';
import { ledgerPerFile } from '../../../tests/ledger/perFile';

const env = vi.hoisted(() => ({ ledger: undefined as unknown as { run(sql: string): Promise<unknown> } }));

// In the page environment a file's own address is served from the dev server ("/@fs/<path>"):
// the ledger finds its SQL files through the path behind it.
vi.mock('node:url', async (importOriginal) => {
  const original = await importOriginal<typeof import('node:url')>();
  return {
    ...original,
    fileURLToPath: (url: string | URL) => {
      const served = /^https?:\/\/[^/]+\/@fs(\/.*)$/.exec(String(url));
      return served ? `${decodeURI(served[1]!).replace(/\/?$/, '/')}` : original.fileURLToPath(url);
    },
  };
});

vi.mock('@/data/sql/dialect', async (importOriginal) => {
  const original = await importOriginal<typeof import('@/data/sql/dialect')>();
  const pinned = original.postgresDialect({ now: "TIMESTAMP '2025-06-15 12:00:00'" });
  return { ...original, activeDialect: () => pinned };
});

vi.mock('@/shell', () => ({
  runSqlQuery: (query: string) => env.ledger.run(query),
  currentWindowLabel: () => 'window-1',
  getLocalStore: async () => { throw new Error('not used in a customer window'); },
  toast: { success: () => undefined, info: () => undefined, warning: () => undefined, error: () => undefined, loading: () => undefined, dismiss: () => undefined },
}));

vi.mock('@/shell/stores/registry', () => ({
  optionalStore: (id: string) => (id === 'databaseSettings' ? { databaseSettings: { database: 'ledger' } } : undefined),
  lendStore: () => undefined,
}));
// The chart kit is replaced by a component that shows what it was given.
vi.mock('vue3-apexcharts', () => ({ default: {} }));

import { useCustomerStore } from '@/data/customerStore';
import { useExportStore } from '@/customer/stores/export';
import { COLOR_MODE_KEY } from '@/shell/components/theme/colorMode';
import General from './General.vue';
import VatCard from './VatCard.vue';

const ChartStub = defineComponent({
  name: 'apexchart',
  props: { type: String, options: Object, series: Array, height: [Number, String] },
  setup: (props) => () => h('div', { 'data-apexchart': props.type }),
});
const IconStub = defineComponent({ props: { icon: String }, setup: (props) => () => h('i', { 'data-icon': props.icon }) });

// Intl writes a no-break space before the euro sign.
const plain = (text: string) => text.replace(/\u00a0|\u202f/g, ' ').replace(/\s+/g, ' ').trim();

let pinia: Pinia;
ledgerPerFile((ledger) => { env.ledger = ledger; });

beforeEach(() => {
  vi.useFakeTimers({ now: new Date(2025, 5, 15, 12, 0, 0), toFake: ['Date'] });
  pinia = createPinia();
  setActivePinia(pinia);
  document.body.innerHTML = '';
  document.documentElement.classList.remove('dark');
});

/** A router standing at the overview of customer `code`. */
async function routeTo(code: number): Promise<Router> {
  const router = createRouter({ history: createMemoryHistory(), routes: [{ path: '/customer/:id', component: { render: () => null } }] });
  await router.push(`/customer/${code}`);
  return router;
}

async function overview(code: number, permissions: string[] = []): Promise<VueWrapper> {
  await useCustomerStore().loadCustomer(String(code), 'CMPCODE');
  const ability = new PureAbility<string>(permissions.map((action) => ({ action })));
  const wrapper = mount(General, {
    attachTo: document.body,
    global: {
      plugins: [await routeTo(code), pinia, [abilitiesPlugin, ability, { useGlobalProperties: true }]],
      components: { apexchart: ChartStub, Icon: IconStub },
    },
  });
  // The charts and the chart kit are loaded on first use.
  await vi.waitFor(() => {
    if (wrapper.findAllComponents(ChartStub).length < 2) throw new Error('the charts are not drawn yet');
  }, { timeout: 20_000, interval: 20 });
  await flushPromises();
  return wrapper;
}

function card(wrapper: VueWrapper, id: string) {
  const element = wrapper.find(`#${id}`);
  if (!element.exists()) return null;
  return {
    value: plain(element.find('[data-value]').text()),
    growth: plain(element.find('[data-growth]').text()),
    arrow: element.find('[data-arrow]').attributes('data-arrow'),
  };
}

const charts = (wrapper: VueWrapper) => wrapper.findAllComponents(ChartStub).map((c) => ({
  id: (c.props('options') as { chart: { id: string } }).chart.id,
  categories: (c.props('options') as { xaxis: { categories: string[] } }).xaxis.categories,
  series: c.props('series') as Array<{ name: string; data: Array<number | null> }>,
}));

describe('a double-entry customer', () => {
  it('shows the period against a year earlier, the advanced figures and the top lists', async () => {
    const wrapper = await overview(1, ['view all book types']);
    const ids = ['card-0', 'card-1', 'card-2', 'card-3', 'advanced-card-0', 'advanced-card-1', 'advanced-card-2', 'advanced-card-3'];
    expect(Object.fromEntries(ids.map((id) => [id, card(wrapper, id)]))).toEqual({
      'card-0': { value: '871,45 €', growth: '74,29%', arrow: 'up' },
      'card-1': { value: '540 €', growth: '440%', arrow: 'up' },
      'card-2': { value: '331,45 €', growth: '-17,14%', arrow: 'down' },
      'card-3': { value: '84,55 €', growth: '100%', arrow: 'up' },
      'advanced-card-0': { value: '56,6%', growth: '-29,25%', arrow: 'down' },
      'advanced-card-1': { value: '1.443 €', growth: '621,5%', arrow: 'up' },
      'advanced-card-2': { value: '300,00 €', growth: '200%', arrow: 'up' },
      'advanced-card-3': { value: '100,00 €', growth: '0%', arrow: 'up' },
    });
    expect(wrapper.find('#card-fpa').exists()).toBe(false);
    const receivables = wrapper.find('#top-ofiles');
    expect(receivables.findAll('[data-top-row]').slice(0, 2).map((r) => r.findAll('td').map((cell) => plain(cell.text()))))
      .toEqual([['Πελάτης Τέσσερα', '999 €'], ['Πελάτης Ένα', '800 €']]);
    expect(receivables.text()).toContain('Η λίστα των 5 πιο σημαντικών οφειλών του πελατή');
  });

  it('leaves out the advanced section for a user not allowed every book type', async () => {
    const wrapper = await overview(1);
    expect(wrapper.find('[data-section="advanced"]').exists()).toBe(false);
    expect(wrapper.text()).not.toContain('Αναλυτικά Στοιχεία');
    expect(['card-0', 'card-1', 'card-2', 'card-3'].every((id) => wrapper.find(`#${id}`).exists())).toBe(true);
    expect(wrapper.find('[data-section="top"]').exists()).toBe(true);
  });

  it('takes the permissions that arrive after the figures (a customer window restoring its user)', async () => {
    const ability = new PureAbility<string>([]);
    await useCustomerStore().loadCustomer('1', 'CMPCODE');
    const wrapper = mount(General, {
      attachTo: document.body,
      global: { plugins: [await routeTo(1), pinia, [abilitiesPlugin, ability]], components: { apexchart: ChartStub, Icon: IconStub } },
    });
    await flushPromises();
    expect([card(wrapper, 'card-0')?.value, wrapper.find('[data-section="advanced"]').exists()]).toEqual(['871,45 €', false]);
    ability.update([{ action: 'view all book types' }]);
    await flushPromises();
    expect([card(wrapper, 'card-0')?.value, card(wrapper, 'advanced-card-1')?.value]).toEqual(['871,45 €', '1.443 €']);
  });

  it('feeds both charts from the monthly rows', async () => {
    const wrapper = await overview(1);
    expect(charts(wrapper)).toEqual([
      {
        id: 'first-chart',
        categories: ['Ιαν', 'Φεβ', 'Μαρ', 'Απρ', 'Μαϊ', 'Ιουν'],
        series: [{ name: 'Έσοδα', data: [806.45, 0, 0, 65, 0, 999] }, { name: 'Έξοδα', data: [0, 300, 225, 15, 0, 0] }],
      },
      {
        id: 'ebidta-chart',
        categories: ['Ιαν', 'Φεβ', 'Μαρ', 'Απρ', 'Μαϊ', 'Ιουν', 'Ιουλ', 'Αυγ', 'Σεπ', 'Οκτ', 'Νοε', 'Δεκ'],
        series: [
          { name: '2025', data: [806.45, -300, -100, 60, 0, 999, null, null, null, null, null, null] },
          { name: '2024', data: [null, 200, -100, null, null, 300, null, null, null, null, null, null] },
        ],
      },
    ]);
    expect(wrapper.find('#first-chart').text()).toBe('');
    const titles = wrapper.findAllComponents(ChartStub).map((c) => (c.props('options') as { title: { text: string } }).title.text);
    expect(titles).toEqual(['Έσοδα και Έξοδα 2025', 'EBIDTA']);
  });

  it('turns both titles white in dark colour mode', async () => {
    localStorage.setItem(COLOR_MODE_KEY, 'dark');
    try {
      const wrapper = await overview(1);
      const colours = wrapper.findAllComponents(ChartStub).map((c) => (c.props('options') as { title: { style: { color: string } } }).title.style.color);
      expect(colours).toEqual(['#fff', '#fff']);
    } finally {
      localStorage.removeItem(COLOR_MODE_KEY);
    }
  });

  it('shows zeros, empty lists and empty charts for a customer without journal lines', async () => {
    const wrapper = await overview(3, ['view all book types']);
    expect(card(wrapper, 'card-0')).toEqual({ value: '0 €', growth: '100%', arrow: 'up' });
    expect(card(wrapper, 'advanced-card-0')).toEqual({ value: '0%', growth: '0%', arrow: 'down' });
    expect(plain(wrapper.find('#top-ofiles').text())).toContain('Δεν υπάρχουν οφειλές');
    expect(plain(wrapper.find('#top-upoxreoseis').text())).toContain('Δεν υπάρχουν υποχρεώσεις');
    const [incomeExpenses, ebidta] = charts(wrapper);
    expect(incomeExpenses!.categories).toEqual([]);
    expect(ebidta!.series.map((s) => s.data.every((v) => v === null))).toEqual([true, true]);
  });
});

describe('a single-entry customer', () => {
  it('shows three basic cards and the VAT card on the current month, no advanced section and no top lists', async () => {
    const wrapper = await overview(2, ['view all book types']);
    expect(['card-0', 'card-1', 'card-2', 'card-3'].map((id) => wrapper.find(`#${id}`).exists())).toEqual([true, true, true, false]);
    const vat = wrapper.find('#card-fpa');
    // June's own credit plus May's credit carried into the current month.
    expect(plain(vat.find('[data-value]').text())).toBe('-150 €');
    expect(vat.find('[data-vat-state]').text()).toBe('Πιστωτικό');
    expect(vat.find('[data-vat-period]').text()).toContain('Ιούνιος');
    expect(wrapper.find('[data-section="advanced"]').exists()).toBe(false);
    expect(wrapper.find('[data-section="top"]').exists()).toBe(false);
  });

  it('selects the current VAT row of the customer loaded next', async () => {
    const wrapper = await overview(1);
    expect(wrapper.find('#card-fpa').exists()).toBe(false);
    await useCustomerStore().loadCustomer('2', 'CMPCODE');
    await flushPromises();
    expect(wrapper.find('#card-fpa [data-vat-period]').text()).toContain('Ιούνιος');
    expect(wrapper.find('#card-3').exists()).toBe(false);
  });
});

describe('export list', () => {
  it('draws elements on the list with a dashed border', async () => {
    const wrapper = await overview(1);
    useExportStore().exportData = [
      { id: 'card-1', image: { data: 'data:,', width: 1, height: 1 }, remarks: '', isChart: false, isLargeComponent: false },
      { id: 'ebidta-chart', image: { data: 'data:,', width: 1, height: 1 }, remarks: '', isChart: true, isLargeComponent: true },
    ];
    await nextTick();
    const dashed = ['card-0', 'card-1', 'first-chart', 'ebidta-chart']
      .map((id) => (wrapper.find(`#${id}`).element as HTMLElement).style.borderStyle === 'dashed');
    expect(dashed).toEqual([false, true, false, true]);
  });
});

describe('context menus', () => {
  async function openMenu(wrapper: VueWrapper, id: string): Promise<void> {
    await wrapper.find(`#${id}`).trigger('contextmenu', { clientX: 10, clientY: 10 });
    await flushPromises();
  }
  const entry = (name: string) => document.body.querySelector<HTMLElement>(`[data-export-entry="${name}"]`);

  it.each([
    ['card-0', false],
    ['top-upoxreoseis', false],
    ['first-chart', true],
  ])('the tick of %s puts it on the export list (chart %s)', async (id, chart) => {
    const wrapper = await overview(1);
    const exports = useExportStore();
    const add = vi.spyOn(exports, 'addExportData').mockResolvedValue(undefined);
    await openMenu(wrapper, id);
    entry('pick')!.click();
    await flushPromises();
    expect(add).toHaveBeenCalledWith(id, chart);
  });

  it.each([
    [1, 'card-2', 'png', 'exportPNG', "Κέρδη-Άλφα Ο'Νηλ Α.Ε.", false],
    [1, 'top-ofiles', 'png', 'exportPNG', "Οφειλές-Άλφα Ο'Νηλ Α.Ε.", false],
    [2, 'card-fpa', 'png', 'exportPNG', 'ΦΠΑ-Βήτα Απλογραφική', false],
    [1, 'first-chart', 'csv', 'exportCSV', "Έσοδα-Έξοδα-Άλφα Ο'Νηλ Α.Ε.", true],
    [1, 'ebidta-chart', 'png', 'exportPNG', "EBIDTA-Άλφα Ο'Νηλ Α.Ε.", true],
  ] as const)('customer %s: %s downloads as %s named after it', async (code, id, kind, action, name, chart) => {
    const wrapper = await overview(code);
    const download = vi.spyOn(useExportStore(), action).mockResolvedValue(undefined);
    await openMenu(wrapper, id);
    entry('download')!.click();
    await flushPromises();
    entry(kind)!.click();
    expect(download).toHaveBeenCalledWith(id, name, chart);
  });

  it('switches a chart to radar and keeps its data', async () => {
    const wrapper = await overview(1);
    const before = charts(wrapper)[1];
    await openMenu(wrapper, 'ebidta-chart');
    entry('chart-type')!.click();
    await flushPromises();
    document.body.querySelector<HTMLElement>('[data-chart-choice="radar"]')!.click();
    await flushPromises();
    const ebidta = wrapper.findAllComponents(ChartStub)[1]!;
    expect(ebidta.props('type')).toBe('radar');
    expect(charts(wrapper)[1]).toEqual(before);
    expect(wrapper.findAllComponents(ChartStub)[0]!.props('type')).toBe('area');
  });
});

describe('period picked on another tab', () => {
  it('reloads the figures when the overview is shown again, and only then', async () => {
    const first = await overview(1);
    const store = useCustomerStore();
    first.unmount();
    const load = vi.spyOn(store, 'loadCustomer');
    const again = async (code = 1) => {
      const wrapper = mount(General, {
        global: { plugins: [await routeTo(code), pinia, [abilitiesPlugin, new PureAbility<string>([]), { useGlobalProperties: true }]], components: { apexchart: ChartStub, Icon: IconStub } },
      });
      await flushPromises();
      return wrapper;
    };
    (await again()).unmount();
    expect(load).not.toHaveBeenCalled();
    // February alone: no income in it.
    store.period = { start: { year: 2025, month: 2, day: 1 }, end: { year: 2025, month: 2, day: 28 } };
    // shown under another customer's address, the figures of the previous one are not reloaded
    (await again(2)).unmount();
    expect(load).not.toHaveBeenCalled();
    const wrapper = await again();
    expect(load).toHaveBeenCalledWith('1', 'CMPCODE');
    await vi.waitFor(() => expect(plain(wrapper.find('#card-0 [data-value]').text())).toBe('0 €'));
  });
});

describe('VAT card', () => {
  const quarters = (current: number, fpa: number[]) => fpa.map((value, i) => ({
    month: i + 1, monthName: `${i + 1}ο Τρίμηνο`, fpa: value, isCurrent: (i + 1 === current ? 1 : 0) as 0 | 1,
  }));

  it('shows the picked period until the rows are loaded anew, then their current one', async () => {
    const wrapper = mount(VatCard, { props: { rows: quarters(2, [100, -30, 0, 5]) }, attachTo: document.body, global: { components: { Icon: IconStub } } });
    const shown = () => [plain(wrapper.find('[data-value]').text()), wrapper.find('[data-vat-state]').text(), wrapper.find('[data-vat-period]').text()];
    expect(shown()).toEqual(['-30 €', 'Πιστωτικό', '2ο Τρίμηνο']);
    await wrapper.find('[data-vat-period]').trigger('pointerdown', { button: 0, pointerType: 'mouse' });
    await wrapper.find('[data-vat-period]').trigger('pointerup', { button: 0, pointerType: 'mouse' });
    await flushPromises();
    const option = [...document.body.querySelectorAll<HTMLElement>('[data-slot="select-item"]')].find((e) => e.textContent?.includes('1ο Τρίμηνο'));
    option!.dispatchEvent(new PointerEvent('pointerup', { bubbles: true }));
    option!.click();
    await flushPromises();
    expect(shown()).toEqual(['100 €', 'Χρεωστικό', '1ο Τρίμηνο']);
    await wrapper.setProps({ rows: quarters(3, [100, -30, 0, 5]) });
    expect(shown()).toEqual(['0 €', 'Μηδενικό', '3ο Τρίμηνο']);
  });
});
