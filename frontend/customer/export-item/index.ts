export { default as ExportableContent } from './ExportableContent.vue';
export { useExportable } from './exportable';
export type { ExportableOptions } from './exportable';
