// The export list store of the customer views, found by its id wherever its area defines it.
type StoreDefinition = (() => { clearExportList(notify?: boolean): void }) & { $id?: string };

const modules = import.meta.glob<Record<string, unknown>>(['../../*/export*.ts', '../../*/stores/export*.ts', '!**/*.test.ts'], { eager: true });

export function exportStore(): ReturnType<StoreDefinition> | undefined {
  for (const module of Object.values(modules)) {
    for (const value of Object.values(module)) {
      if (typeof value === 'function' && (value as StoreDefinition).$id === 'export') return (value as StoreDefinition)();
    }
  }
  return undefined;
}
