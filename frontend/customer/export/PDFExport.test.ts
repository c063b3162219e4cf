import { beforeAll, beforeEach, describe, expect, it, vi } from 'vitest';
import { mount } from '@vue/test-utils';
import { createPinia, setActivePinia } from 'pinia';
import { VueDraggable } from 'vue-draggable-plus';

vi.mock('@/shell/toast', () => ({
  toast: { success: vi.fn(), info: vi.fn(), warning: vi.fn(), error: vi.fn(), loading: vi.fn(), dismiss: vi.fn() },
}));

import { toast } from '@/shell/toast';
import { registerIcons } from '@/shell/icons';
import { useExportStore, type ExportItem } from '../stores/export';
import PDFExport from './PDFExport.vue';
import { PNG_2x1, WEBP_2x2 } from './testing/pictures';

const item = (id: string, width: number, height: number, isChart = false): ExportItem => ({
  id, image: { data: isChart ? PNG_2x1 : WEBP_2x2, width, height }, remarks: '', isChart, isLargeComponent: isChart,
});

function mountView() {
  const store = useExportStore();
  store.exportData = [item('card-0', 300, 150), item('first-chart', 550, 275, true), item('kpi-1-2', 200, 120)];
  return { store, wrapper: mount(PDFExport) };
}

const rowIds = (wrapper: ReturnType<typeof mount>) => wrapper.findAll('[data-export-row]').map((r) => r.attributes('data-export-row'));

beforeAll(registerIcons);

beforeEach(() => {
  setActivePinia(createPinia());
  for (const fn of Object.values(toast)) vi.mocked(fn).mockClear();
});

describe('export view', () => {
  it('shows each picked picture at its recorded size, with an empty remarks field', () => {
    const { wrapper } = mountView();
    expect(rowIds(wrapper)).toEqual(['card-0', 'first-chart', 'kpi-1-2']);
    const pictures = wrapper.findAll('img');
    expect(pictures.map((p) => [p.attributes('style')])).toEqual([
      ['width: 300px; aspect-ratio: 300 / 150;'], ['width: 550px; aspect-ratio: 550 / 275;'], ['width: 200px; aspect-ratio: 200 / 120;'],
    ]);
    const fields = wrapper.findAll('textarea');
    expect(fields.map((f) => [f.attributes('placeholder'), f.attributes('rows'), f.element.value])).toEqual([
      ['Σχόλια', '5', ''], ['Σχόλια', '5', ''], ['Σχόλια', '5', ''],
    ]);
  });

  it('writes every keystroke of a remark into the store item', async () => {
    const { store, wrapper } = mountView();
    await wrapper.findAll('textarea')[1].setValue('Αύξηση εσόδων');
    expect(store.exportData.map((i) => i.remarks)).toEqual(['', 'Αύξηση εσόδων', '']);
  });

  it('keeps the new order a drop hands over as the store list, remarks and all', async () => {
    const { store, wrapper } = mountView();
    store.exportData[0].remarks = 'Πρώτη κάρτα';
    const [a, b, c] = store.exportData;
    wrapper.findComponent(VueDraggable).vm.$emit('update:modelValue', [c, a, b]);
    await wrapper.vm.$nextTick();
    expect(store.exportData.map((i) => [i.id, i.remarks])).toEqual([['kpi-1-2', ''], ['card-0', 'Πρώτη κάρτα'], ['first-chart', '']]);
    expect(rowIds(wrapper)).toEqual(['kpi-1-2', 'card-0', 'first-chart']);
  });

  it('removes a row at once with the notice; only the handles start a drag', async () => {
    const { store, wrapper } = mountView();
    const handles = wrapper.findAll('.handle');
    expect(handles).toHaveLength(3);
    for (const handle of handles) expect(handle.element.tagName).toBe('BUTTON');
    expect(wrapper.findComponent(VueDraggable).props('handle')).toBe('.handle');
    await wrapper.findAll('button[aria-label="Αφαίρεση"]')[1].trigger('click');
    expect(store.exportData.map((i) => i.id)).toEqual(['card-0', 'kpi-1-2']);
    expect(rowIds(wrapper)).toEqual(['card-0', 'kpi-1-2']);
    expect(toast.info).toHaveBeenCalledWith('Η κάρτα αφαιρέθηκε από τη λίστα εξαγωγής');
  });

  it('offers the report button over an empty list, which answers with the notice', async () => {
    const wrapper = mount(PDFExport);
    expect(rowIds(wrapper)).toEqual([]);
    const button = wrapper.get('[data-testid="export-pdf"]');
    expect(button.text()).toBe('Εξαγωγή PDF');
    // The icon drawings are bundled with the page.
    await vi.waitFor(() => expect(wrapper.findAll('svg')).toHaveLength(1));
    await button.trigger('click');
    await vi.waitFor(() => expect(toast.error).toHaveBeenCalledWith('Αδυναμία εξαγωγής', { description: 'Η λίστα εξαγωγής είναι κενή.' }));
  });
});
