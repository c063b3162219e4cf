// The stores that the areas above the shell lend it, found by their store id: those it drives
// at window start and in its cross-window listeners, and those its layouts show. Each area
// lends them from its `shellStores.ts`, found the way the router finds the areas' routes, so
// the shell names no area and imports none. A store whose module comes only with its area's
// views (the open customer) lends itself with `lendStore` when that module loads; until then
// the shell finds nothing of it. The shapes the shell relies on are in `./lent.ts`.
import type { Pinia } from 'pinia';
import { shallowReactive } from 'vue';
import type { LentStoreId } from './lent';

type StoreDefinition = ((pinia?: Pinia) => any) & { $id?: string };

const modules = import.meta.glob<Record<string, unknown>>(
  ['../../*/shellStores.ts', './categories.ts'],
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

// Reactive, so that a layout shown before a store lends itself picks it up.
const definitions = shallowReactive(storeDefinitions());

/** Lends a store definition to the shell (by its id); the first one lent for an id stays. */
export function lendStore(define: StoreDefinition): void {
  if (define.$id && !definitions.has(define.$id)) definitions.set(define.$id, define);
}

/** The store with this id in the active store container, or undefined when no area lends it. */
export function optionalStore<T = any>(id: LentStoreId, pinia?: Pinia): T | undefined {
  const define = definitions.get(id);
  return define ? (define(pinia) as T) : undefined;
}
