export { default as ExportableContent } from './ExportableContent.vue';
export { useExportable } from './exportable';
export type { ChartTypeChoice, ExportableOptions } from './exportable';
