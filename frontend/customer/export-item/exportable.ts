// What every exportable card, table or chart of the customer views does with the export list:
// its tick follows the list, the tick adds or removes it, and the downloads go through the store.
import { computed, ref, toValue, type CSSProperties, type MaybeRefOrGetter } from 'vue';
import { useExportStore } from '@/customer/stores/export';

/** A choice of the "Είδος διαγράμματος" sub-menu. */
export interface ChartTypeChoice {
  type: string;
  label: string;
  icon: string;
}

export interface ExportableOptions {
  /** Id of the page element, or of the chart in the chart kit. */
  exportId: MaybeRefOrGetter<string>;
  /** Download name without extension. */
  fileName: MaybeRefOrGetter<string>;
  isChart?: MaybeRefOrGetter<boolean | undefined>;
  /** CSV name when it differs from the picture's. */
  csvFileName?: MaybeRefOrGetter<string | undefined>;
  /** Keep the element's own border colour while picked (only the style and width change). */
  keepBorderColor?: MaybeRefOrGetter<boolean | undefined>;
}

export function useExportable(options: ExportableOptions) {
  const store = useExportStore();
  const id = () => toValue(options.exportId);
  const chart = () => toValue(options.isChart) === true;
  const capturing = ref(false);

  const picked = computed(() => store.isSelectedForExport(id()));

  const pickedStyle = computed<CSSProperties | undefined>(() => {
    if (!picked.value) return undefined;
    return toValue(options.keepBorderColor) === true
      ? { borderStyle: 'dashed', borderWidth: '2px' }
      : { borderStyle: 'dashed', borderWidth: '2px', borderColor: 'var(--primary)' };
  });

  /** Adds the content to the list, or takes it off; a second tick while the picture is taken does nothing. */
  async function togglePicked(): Promise<void> {
    if (capturing.value) return;
    if (picked.value) {
      store.removeExportData(id());
      return;
    }
    capturing.value = true;
    try {
      await store.addExportData(id(), chart());
    } finally {
      capturing.value = false;
    }
  }

  function downloadPng(): Promise<void> {
    return store.exportPNG(id(), toValue(options.fileName), chart());
  }

  function downloadCsv(): Promise<void> {
    return store.exportCSV(id(), toValue(options.csvFileName) ?? toValue(options.fileName), chart());
  }

  return { picked, pickedStyle, capturing, togglePicked, downloadPng, downloadCsv };
}
