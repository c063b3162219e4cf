// The export list of this window: page elements and charts of the open customer picked for the
// PDF report, each captured as a picture when it was picked, with the user's remarks.
// Also the one-off PNG and CSV downloads of the same elements and charts.
import { defineStore } from 'pinia';
import { computed, ref } from 'vue';
import { toast } from '@/shell/toast';

// The picture kit loads with the first picture asked for, not with the customer page.
const capture = () => import('./capture');

export interface ExportItem {
  /** Id of the page element or of the chart the picture was taken from. */
  id: string;
  /** A data: URL (PNG for charts, WebP for elements) with its size in CSS pixels. */
  image: { data: string; width: number; height: number };
  remarks: string;
  isChart: boolean;
  /** Gets a page of its own in the report, scaled to the page. */
  isLargeComponent: boolean;
}

/** Ids under which the customer views offer their content; those in `LARGE_EXPORT_IDS` get a page each. */
export const EXPORT_IDS = {
  card: (index: number) => `card-${index}`,
  advancedCard: (index: number) => `advanced-card-${index}`,
  fpa: 'card-fpa',
  topReceivables: 'top-ofiles',
  topPayables: 'top-upoxreoseis',
  incomeExpensesChart: 'first-chart',
  ebidtaChart: 'ebidta-chart',
  pnl: 'pnl',
  kpi: (group: number, item: number) => `kpi-${group}-${item}`,
  target: (id: number | string) => `target-${id}`,
  analyzeChart: 'analyze-chart',
} as const;

export const LARGE_EXPORT_IDS: ReadonlySet<string> = new Set(['pnl', 'analyze-chart', 'first-chart', 'ebidta-chart']);

/** Charts are captured at their displayed size and placed at half of it. */
const CHART_SIZE_FACTOR = 0.5;

/** How long the notice of a capture under way is given to come into view before the page capture holds the page. */
const NOTICE_ENTRY_MS = 400;

/** Lets the page paint the notice that a capture is under way before the capture holds it. */
function noticeShown(waitMs: number): Promise<void> {
  return new Promise((resolve) => {
    const after = () => setTimeout(resolve, waitMs);
    if (typeof requestAnimationFrame === 'function') requestAnimationFrame(after);
    else after();
  });
}

let captureNotices = 0;

interface ReportComposer {
  exportPDF(items: ExportItem[]): Promise<void>;
}

// The report composer lives with the export view; it is loaded when a report is asked for.
const composers = import.meta.glob<Record<string, unknown>>(['../export/*.ts', '!../export/*.test.ts']);

async function reportComposer(): Promise<ReportComposer> {
  for (const load of Object.values(composers)) {
    const module = await load();
    if (typeof module.exportPDF === 'function') return module as unknown as ReportComposer;
  }
  throw new Error('the PDF report composer is not available');
}

export const useExportStore = defineStore('export', () => {
  const exportData = ref<ExportItem[]>([]);
  const hasExportData = computed(() => exportData.value.length > 0);

  function isSelectedForExport(id: string): boolean {
    return exportData.value.some((item) => item.id === id);
  }

  async function addExportData(id: string, isChart = false): Promise<void> {
    // A large element takes seconds to capture: a notice shows that the work is under way, and
    // its outcome takes its place.
    const notice = `export-capture-${++captureNotices}`;
    toast.loading('Η κάρτα προστίθεται στη λίστα εξαγωγής…', { id: notice });
    try {
      // The chart kit's picture is quick; a page element's takes seconds.
      await noticeShown(isChart ? 0 : NOTICE_ENTRY_MS);
      const { chartPicture, elementPicture, pictureSize } = await capture();
      const data = isChart ? await chartPicture(id) : await elementPicture(id, 'webp');
      const size = await pictureSize(data);
      const factor = isChart ? CHART_SIZE_FACTOR : 1;
      exportData.value = [...exportData.value, {
        id,
        image: { data, width: size.width * factor, height: size.height * factor },
        remarks: '',
        isChart,
        isLargeComponent: LARGE_EXPORT_IDS.has(id),
      }];
      toast.success('Η κάρτα προστέθηκε στη λίστα εξαγωγής', { id: notice });
    } catch (error) {
      toast.dismiss(notice);
      console.error(error);
    }
  }

  function removeExportData(id: string): void {
    exportData.value = exportData.value.filter((item) => item.id !== id);
    toast.info('Η κάρτα αφαιρέθηκε από τη λίστα εξαγωγής');
  }

  function clearExportList(notify = true): void {
    if (exportData.value.length > 0) {
      exportData.value = [];
      if (notify) toast.info('Επιτυχής εκκαθάριση', { description: 'Τα στοιχεία της λίστας εξαγωγής αφαιρέθηκαν επιτυχώς.' });
    } else if (notify) {
      toast.error('Αδυναμία εκκαθάρισης', { description: 'Η λίστα εξαγωγής είναι ήδη κενή.' });
    }
  }

  async function exportPNG(id: string, fileName = 'export', isChart = false): Promise<void> {
    try {
      const { chartPicture, downloadAddress, elementPicture } = await capture();
      const data = isChart ? await chartPicture(id) : await elementPicture(id, 'png');
      downloadAddress(data, `${fileName}.png`);
    } catch (error) {
      console.error(error);
    }
  }

  async function exportCSV(id: string, fileName = 'export', isChart = false): Promise<void> {
    // A page element has no series to write.
    if (!isChart) return;
    try {
      await (await capture()).downloadChartCsv(id, fileName);
    } catch (error) {
      console.error(error);
    }
  }

  /** True while a report is being composed and saved; a second request meanwhile is ignored. */
  const exportingPDF = ref(false);

  async function exportPDF(): Promise<void> {
    if (exportingPDF.value) return;
    exportingPDF.value = true;
    try {
      const composer = await reportComposer();
      await composer.exportPDF(exportData.value);
    } finally {
      exportingPDF.value = false;
    }
  }

  return {
    exportData, hasExportData, exportingPDF,
    addExportData, removeExportData, isSelectedForExport, clearExportList, exportPNG, exportCSV, exportPDF,
  };
});

export type ExportStore = ReturnType<typeof useExportStore>;
