import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { createPinia, setActivePinia } from 'pinia';

vi.mock('@/shell/toast', () => ({
  toast: { success: vi.fn(), info: vi.fn(), warning: vi.fn(), error: vi.fn(), loading: vi.fn(), dismiss: vi.fn() },
}));
vi.mock('./capture', async (original) => ({
  ...(await original<object>()),
  chartPicture: vi.fn(),
  elementPicture: vi.fn(),
  pictureSize: vi.fn(),
  downloadAddress: vi.fn(),
  downloadChartCsv: vi.fn(),
}));

import { toast } from '@/shell/toast';
import { chartPicture, downloadAddress, downloadChartCsv, elementPicture, MissingExportSource, pictureSize } from './capture';
import { useExportStore, type ExportItem } from './export';

// Pictures of the fake kits: the address names the size the decoder reports.
const sizes = new Map<string, { width: number; height: number }>();
function picture(kind: string, id: string, width: number, height: number): string {
  const data = `data:image/${kind};${id}`;
  sizes.set(data, { width, height });
  return data;
}

let onPage: Record<string, { width: number; height: number }>;

/** The notice of a capture under way, then its outcome under the same id. */
function captureNotices(outcome: 'success' | 'dismiss'): [string, unknown[]][] {
  const id = vi.mocked(toast.loading).mock.calls[0]?.[1]?.id;
  expect(id).toEqual(expect.any(String));
  return [
    ['loading', ['Η κάρτα προστίθεται στη λίστα εξαγωγής…', { id }]],
    outcome === 'success' ? ['success', ['Η κάρτα προστέθηκε στη λίστα εξαγωγής', { id }]] : ['dismiss', [id]],
  ];
}

/** Every notice shown, in the order shown. */
function toastCalls(): [string, unknown[]][] {
  return Object.entries(toast)
    .flatMap(([kind, fn]) => vi.mocked(fn).mock.calls.map((args, i) => [vi.mocked(fn).mock.invocationCallOrder[i], kind, args] as [number, string, unknown[]]))
    .sort((a, b) => a[0] - b[0])
    .map(([, kind, args]) => [kind, args]);
}

beforeEach(() => {
  setActivePinia(createPinia());
  sizes.clear();
  onPage = {};
  for (const fn of Object.values(toast)) vi.mocked(fn).mockClear();
  vi.mocked(chartPicture).mockReset().mockImplementation(async (id) => {
    if (!onPage[id]) throw new MissingExportSource('chart', id);
    return picture('png', id, onPage[id].width, onPage[id].height);
  });
  vi.mocked(elementPicture).mockReset().mockImplementation(async (id, kind) => {
    if (!onPage[id]) throw new MissingExportSource('element', id);
    return picture(kind, id, onPage[id].width, onPage[id].height);
  });
  vi.mocked(pictureSize).mockReset().mockImplementation(async (data) => sizes.get(data)!);
  vi.mocked(downloadAddress).mockReset();
  vi.mocked(downloadChartCsv).mockReset().mockImplementation(async (id) => {
    if (!onPage[id]) throw new MissingExportSource('chart', id);
  });
  vi.spyOn(console, 'error').mockImplementation(() => undefined);
});

afterEach(() => vi.mocked(console.error).mockRestore());

describe('picking for the export list', () => {
  it.each([
    ['a chart is placed at half its captured size', 'first-chart', true, { width: 1100, height: 550 }, { width: 550, height: 275, kind: 'png', large: true }],
    ['an element keeps its captured size', 'card-0', false, { width: 300, height: 150 }, { width: 300, height: 150, kind: 'webp', large: false }],
    ['the profit-and-loss table is an element of its own page', 'pnl', false, { width: 900, height: 1200 }, { width: 900, height: 1200, kind: 'webp', large: true }],
    ['the analysis chart gets a page', 'analyze-chart', true, { width: 800, height: 400 }, { width: 400, height: 200, kind: 'png', large: true }],
    ['a ratio card does not', 'kpi-1-2', false, { width: 250, height: 120 }, { width: 250, height: 120, kind: 'webp', large: false }],
  ])('%s', async (_name, id, isChart, captured, expected) => {
    onPage[id] = captured;
    const store = useExportStore();
    await store.addExportData(id, isChart);
    expect(store.exportData).toEqual<ExportItem[]>([{
      id,
      image: { data: `data:image/${expected.kind};${id}`, width: expected.width, height: expected.height },
      remarks: '',
      isChart,
      isLargeComponent: expected.large,
    }]);
    expect(toastCalls()).toEqual(captureNotices('success'));
  });

  it('says that a capture is under way until its outcome replaces the notice', async () => {
    onPage = { pnl: { width: 900, height: 1200 } };
    const store = useExportStore();
    let release!: () => void;
    const gate = new Promise<void>((resolve) => { release = resolve; });
    vi.mocked(elementPicture).mockImplementationOnce(async (id, kind) => { await gate; return picture(kind, id, 900, 1200); });
    const slow = store.addExportData('pnl');
    await new Promise((resolve) => setTimeout(resolve, 50));
    expect(toastCalls()).toEqual([['loading', ['Η κάρτα προστίθεται στη λίστα εξαγωγής…', { id: expect.any(String) }]]]);
    release();
    await slow;
    expect(toastCalls()).toEqual(captureNotices('success'));
  });

  it('appends in the order picked, and an item joins only once its capture has finished', async () => {
    onPage = { 'card-1': { width: 10, height: 10 }, 'ebidta-chart': { width: 20, height: 10 } };
    const store = useExportStore();
    let release!: () => void;
    const gate = new Promise<void>((resolve) => { release = resolve; });
    vi.mocked(pictureSize).mockImplementationOnce(async (data) => { await gate; return sizes.get(data)!; });
    const slow = store.addExportData('card-1');
    await Promise.resolve();
    expect([store.isSelectedForExport('card-1'), store.hasExportData]).toEqual([false, false]);
    release();
    await slow;
    await store.addExportData('ebidta-chart', true);
    expect(store.exportData.map((i) => i.id)).toEqual(['card-1', 'ebidta-chart']);
    expect([store.isSelectedForExport('card-1'), store.isSelectedForExport('card-2'), store.hasExportData]).toEqual([true, false, true]);
  });

  it.each([
    ['no such element', () => undefined],
    ['a capture that fails', () => {
      onPage['card-2'] = { width: 5, height: 5 };
      vi.mocked(elementPicture).mockRejectedValueOnce(new Error('canvas refused'));
    }],
    ['a picture that cannot be decoded', () => {
      onPage['card-2'] = { width: 5, height: 5 };
      vi.mocked(pictureSize).mockRejectedValueOnce(new Error('not an image'));
    }],
  ])('%s: nothing is added, the notice of the capture goes away, the console has it', async (_name, arrange) => {
    const store = useExportStore();
    arrange();
    await expect(store.addExportData('card-2')).resolves.toBeUndefined();
    expect(store.exportData).toEqual([]);
    expect(toastCalls()).toEqual(captureNotices('dismiss'));
    expect(console.error).toHaveBeenCalledTimes(1);
  });
});

describe('taking items off the list', () => {
  async function filled(ids: string[]) {
    const store = useExportStore();
    for (const id of ids) {
      onPage[id] = { width: 1, height: 1 };
      await store.addExportData(id);
    }
    for (const fn of Object.values(toast)) vi.mocked(fn).mockClear();
    return store;
  }

  it('remove takes every item of the id and always tells so', async () => {
    const store = await filled(['card-0', 'top-ofiles', 'card-0']);
    store.removeExportData('card-0');
    expect(store.exportData.map((i) => i.id)).toEqual(['top-ofiles']);
    store.removeExportData('card-9');
    expect(store.exportData.map((i) => i.id)).toEqual(['top-ofiles']);
    expect(toastCalls()).toEqual([
      ['info', ['Η κάρτα αφαιρέθηκε από τη λίστα εξαγωγής']],
      ['info', ['Η κάρτα αφαιρέθηκε από τη λίστα εξαγωγής']],
    ]);
  });

  it.each([
    ['a filled list, with notices', ['card-0'], [true], [['info', ['Επιτυχής εκκαθάριση', { description: 'Τα στοιχεία της λίστας εξαγωγής αφαιρέθηκαν επιτυχώς.' }]]]],
    ['a filled list, by default with notices', ['card-0'], [], [['info', ['Επιτυχής εκκαθάριση', { description: 'Τα στοιχεία της λίστας εξαγωγής αφαιρέθηκαν επιτυχώς.' }]]]],
    ['an empty list, with notices', [], [true], [['error', ['Αδυναμία εκκαθάρισης', { description: 'Η λίστα εξαγωγής είναι ήδη κενή.' }]]]],
    ['a filled list, silently', ['card-0', 'pnl'], [false], []],
    ['an empty list, silently', [], [false], []],
  ])('clearing %s', async (_name, ids, args, notices) => {
    const store = await filled(ids);
    store.clearExportList(...(args as [boolean?]));
    expect(store.exportData).toEqual([]);
    expect(store.hasExportData).toBe(false);
    expect(toastCalls()).toEqual(notices);
  });
});

describe('downloads', () => {
  it.each([
    ['an element as a PNG left unfilled', 'card-fpa', ['ΦΠΑ-Alpha', false], { picture: ['element', 'png'], name: 'ΦΠΑ-Alpha.png' }],
    ['a chart as the kit\'s PNG', 'first-chart', ['Έσοδα-Έξοδα-Alpha', true], { picture: ['chart'], name: 'Έσοδα-Έξοδα-Alpha.png' }],
    ['with the default name', 'card-3', [], { picture: ['element', 'png'], name: 'export.png' }],
  ])('PNG: %s', async (_name, id, args, expected) => {
    onPage[id] = { width: 4, height: 4 };
    await useExportStore().exportPNG(id, ...(args as [string?, boolean?]));
    const [kind, format] = expected.picture;
    const data = kind === 'chart' ? `data:image/png;${id}` : `data:image/${format};${id}`;
    expect(vi.mocked(kind === 'chart' ? chartPicture : elementPicture)).toHaveBeenCalledTimes(1);
    if (kind === 'element') expect(elementPicture).toHaveBeenCalledWith(id, format);
    expect(vi.mocked(downloadAddress).mock.calls).toEqual([[data, expected.name]]);
    expect(toastCalls()).toEqual([]);
  });

  it('PNG of something not on the page downloads nothing and tells only the console', async () => {
    await useExportStore().exportPNG('top-upoxreoseis', 'Υποχρεώσεις-Alpha');
    expect(downloadAddress).not.toHaveBeenCalled();
    expect(console.error).toHaveBeenCalledTimes(1);
  });

  it.each([
    ['a chart: the kit writes its series under the name', 'ebidta-chart', ['EBIDTA-Alpha', true], [['ebidta-chart', 'EBIDTA-Alpha']]],
    ['a chart with the default name', 'analyze-chart', [undefined, true], [['analyze-chart', 'export']]],
    ['a page element: nothing', 'pnl', ['pnl-Alpha-2025', false], []],
  ])('CSV of %s', async (_name, id, args, calls) => {
    onPage[id] = { width: 4, height: 4 };
    await useExportStore().exportCSV(id, ...(args as [string?, boolean?]));
    expect(vi.mocked(downloadChartCsv).mock.calls).toEqual(calls);
  });

  it('CSV of a chart that is not drawn fails quietly', async () => {
    await expect(useExportStore().exportCSV('first-chart', 'x', true)).resolves.toBeUndefined();
    expect(console.error).toHaveBeenCalledTimes(1);
  });
});

describe('the title bar', () => {
  it('finds this store by its id and clears the same list', async () => {
    const { exportStore } = await import('@/shell/layouts/exportStore');
    const store = useExportStore();
    onPage['card-0'] = { width: 1, height: 1 };
    await store.addExportData('card-0');
    exportStore()!.clearExportList();
    expect(store.exportData).toEqual([]);
  });
});
