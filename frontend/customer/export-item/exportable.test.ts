import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { defineComponent, h, nextTick } from 'vue';
import { flushPromises, mount, type VueWrapper } from '@vue/test-utils';
import { createPinia, setActivePinia } from 'pinia';

vi.mock('@/shell/toast', () => ({
  toast: { success: vi.fn(), info: vi.fn(), warning: vi.fn(), error: vi.fn(), loading: vi.fn(), dismiss: vi.fn() },
}));
vi.mock('@/customer/stores/capture', async (original) => ({
  ...(await original<object>()),
  chartPicture: vi.fn(async (id: string) => `data:image/png;${id}`),
  elementPicture: vi.fn(async (id: string, kind: string) => `data:image/${kind};${id}`),
  pictureSize: vi.fn(async () => ({ width: 100, height: 50 })),
  downloadAddress: vi.fn(),
  downloadChartCsv: vi.fn(async () => undefined),
}));

import { chartPicture, downloadAddress, downloadChartCsv, elementPicture, pictureSize } from '@/customer/stores/capture';
import { useExportStore } from '@/customer/stores/export';
import ExportableContent from './ExportableContent.vue';
import { useExportable } from './exportable';

const Icon = defineComponent({ props: { icon: String }, setup: (props) => () => h('i', { 'data-icon': props.icon }) });
const mounted: VueWrapper[] = [];
const settle = async () => { await flushPromises(); await nextTick(); await new Promise((r) => setTimeout(r, 0)); await flushPromises(); };
const inBody = (selector: string) => document.body.querySelector<HTMLElement>(selector);

function show(props: Record<string, unknown>) {
  const wrapper = mount(defineComponent({
    setup: () => () => h(ExportableContent, props as never, {
      default: ({ picked }: { picked: boolean }) => h('section', { class: 'card', 'data-picked-slot': String(picked) }, 'Πωλήσεις'),
    }),
  }), { attachTo: document.body, global: { components: { Icon } } });
  mounted.push(wrapper);
  return wrapper;
}

async function openMenu(wrapper: VueWrapper) {
  await wrapper.find('section').trigger('contextmenu', { clientX: 10, clientY: 10 });
  await settle();
}

async function openDownloads() {
  inBody('[data-export-entry=download]')!.click();
  await settle();
}

async function choose(entry: string) {
  const element = inBody(`[data-export-entry=${entry}]`)!;
  element.click();
  await settle();
}

beforeEach(() => {
  setActivePinia(createPinia());
  vi.mocked(downloadAddress).mockClear();
  vi.mocked(downloadChartCsv).mockClear();
  vi.mocked(chartPicture).mockClear();
  vi.mocked(elementPicture).mockClear();
});

afterEach(() => {
  while (mounted.length) mounted.pop()!.unmount();
  document.body.innerHTML = '';
});

describe('the exportable wrapper', () => {
  it('an element: its child bears the id, the tick puts it on the list and draws it dashed, a second tick takes it off', async () => {
    const wrapper = show({ exportId: 'card-0', fileName: 'Πωλήσεις-Άλφα' });
    const card = () => wrapper.find('section');
    expect([card().attributes('id'), card().attributes('style') ?? '', card().attributes('data-picked-slot')]).toEqual(['card-0', expect.not.stringContaining('dashed'), 'false']);

    await openMenu(wrapper);
    expect(inBody('[data-export-entry=pick]')?.textContent).toContain('Επιλογή για Export');
    await choose('pick');
    // A page element's capture starts once the notice that it is under way has come into view.
    await vi.waitFor(() => expect(useExportStore().exportData.map((i) => i.id)).toEqual(['card-0']));
    await settle();
    expect(elementPicture).toHaveBeenCalledWith('card-0', 'webp');
    expect(card().attributes('style')).toMatch(/border-style: dashed; border-width: 2px; border-color: var\(--primary\)/);
    expect([card().attributes('data-export-picked'), card().attributes('data-picked-slot')]).toEqual(['true', 'true']);

    await openMenu(wrapper);
    expect(inBody('[data-export-entry=pick]')?.getAttribute('data-state')).toBe('checked');
    await choose('pick');
    expect(useExportStore().exportData).toEqual([]);
    expect(card().attributes('style') ?? '').not.toContain('dashed');
  });

  it.each([
    ['an element offers PNG only, drawn by the page', { exportId: 'top-ofiles', fileName: 'Οφειλές-Άλφα' }, ['png'], [['data:image/png;top-ofiles', 'Οφειλές-Άλφα.png']]],
    ['a chart offers PNG and CSV, from the kit', { exportId: 'first-chart', fileName: 'Έσοδα-Έξοδα-Άλφα', isChart: true }, ['png', 'csv'], [['data:image/png;first-chart', 'Έσοδα-Έξοδα-Άλφα.png']]],
  ])('downloads: %s', async (_name, props, entries, downloads) => {
    const wrapper = show(props);
    expect(wrapper.find('section').attributes('id')).toBe('isChart' in props ? undefined : props.exportId);
    await openMenu(wrapper);
    await openDownloads();
    expect([...document.body.querySelectorAll('[data-export-entry=png], [data-export-entry=csv]')].map((e) => e.getAttribute('data-export-entry'))).toEqual(entries);
    await choose('png');
    expect(vi.mocked(downloadAddress).mock.calls).toEqual(downloads);
  });

  it('CSV of a chart under its own name; a view may give its own CSV', async () => {
    const chart = show({ exportId: 'analyze-chart', fileName: 'Ανάλυση-PNG-Άλφα', csvFileName: 'Ανάλυση-CSV-Άλφα', isChart: true });
    await openMenu(chart);
    await openDownloads();
    await choose('csv');
    expect(vi.mocked(downloadChartCsv).mock.calls).toEqual([['analyze-chart', 'Ανάλυση-CSV-Άλφα']]);
    chart.unmount();
    document.body.innerHTML = '';

    const own = vi.fn();
    const table = show({ exportId: 'pnl', fileName: 'pnl-Άλφα-2025', csv: own });
    await openMenu(table);
    await openDownloads();
    await choose('csv');
    expect([own.mock.calls.length, vi.mocked(downloadChartCsv).mock.calls.length]).toEqual([1, 1]);
  });
});

describe('picking logic', () => {
  it('a second tick while the picture is being taken adds nothing twice', async () => {
    let release!: () => void;
    vi.mocked(pictureSize).mockImplementationOnce(() => new Promise((resolve) => { release = () => resolve({ width: 1, height: 1 }); }));
    const exportable = useExportable({ exportId: 'kpi-0-1', fileName: 'x' });
    const first = exportable.togglePicked();
    await exportable.togglePicked();
    await vi.waitFor(() => expect(release).toBeTypeOf('function'));
    release();
    await first;
    expect(useExportStore().exportData.map((i) => i.id)).toEqual(['kpi-0-1']);
    expect(exportable.picked.value).toBe(true);
  });

  it('a target card keeps its border colour and only turns dashed', async () => {
    const exportable = useExportable({ exportId: 'target-7', fileName: 'x', keepBorderColor: true });
    await exportable.togglePicked();
    expect(exportable.pickedStyle.value).toEqual({ borderStyle: 'dashed', borderWidth: '2px' });
  });
});
