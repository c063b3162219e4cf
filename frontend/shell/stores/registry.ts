// Stores of other areas that the shell drives at window start and in the cross-window
// listeners: the database settings (auth), the targets (data) and the categories (shell).
// They are found by their store id, so the shell does not depend on their file layout.
import type { Pinia } from 'pinia';

type StoreDefinition = ((pinia?: Pinia) => any) & { $id?: string };

const modules = import.meta.glob<Record<string, unknown>>(
  ['../../auth/databaseSettings*.ts', '../../data/**/targets*.ts', './categories*.ts', '!**/*.test.ts'],
  { eager: true },
);

export function storeDefinitions(from: Record<string, Record<string, unknown>> = modules): Map<string, StoreDefinition> {
  const found = new Map<string, StoreDefinition>();
  for (const module of Object.values(from)) {
    for (const value of Object.values(module)) {
      const id = typeof value === 'function' ? (value as StoreDefinition).$id : undefined;
      if (id && !found.has(id)) found.set(id, value as StoreDefinition);
    }
  }
  return found;
}

const definitions = storeDefinitions();

/** The store with this id in the active store container, or undefined when no area defines it. */
export function optionalStore<T = any>(id: 'databaseSettings' | 'targets' | 'categories', pinia?: Pinia): T | undefined {
  const define = definitions.get(id);
  return define ? (define(pinia) as T) : undefined;
}
