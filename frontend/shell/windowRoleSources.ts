// The real stores behind the window-role start.
import { getToken } from './bridge';
import { currentWindowLabel } from './native';
import { optionalStore } from './stores/registry';
import { useUserStore } from './stores/user';
import { useWindowStore } from './stores/window';
import type { WindowRoleSources } from './windowRole';

export { startWindowRole } from './windowRole';

interface Identified { id: unknown }

interface TargetsStore {
  targets: Identified[];
  loadTargets(): Promise<void>;
  checkAllTargets(): Promise<unknown>;
  checkTarget(target: Identified, returnOnly?: boolean): Promise<unknown>;
}

export function windowRoleSources(): WindowRoleSources {
  const userStore = useUserStore();
  const windowStore = useWindowStore();
  const targets = () => optionalStore<TargetsStore>('targets');
  const categories = () => optionalStore<{ categories: unknown[]; loadCategories(): Promise<void> }>('categories');
  return {
    label: currentWindowLabel(),
    getToken,
    session: userStore,
    releaseSlot: (label) => windowStore.releaseSlot(label),
    restoreDatabaseSettings: async () => {
      await optionalStore<{ setDatabaseSettingsFromConnectionString(): Promise<void> }>('databaseSettings')
        ?.setDatabaseSettingsFromConnectionString();
    },
    loadTargets: async () => { await targets()?.loadTargets(); },
    loadCategories: async () => { await categories()?.loadCategories(); },
    replaceCategories: (list) => {
      const store = categories();
      if (store) store.categories = list;
    },
    targets: {
      replaceAll: (list) => {
        const store = targets();
        if (store) store.targets = list;
      },
      replaceOne: (target) => {
        const store = targets();
        if (!store) return target;
        const index = store.targets.findIndex((t) => t.id === target.id);
        if (index >= 0) store.targets[index] = target;
        return index >= 0 ? store.targets[index] : target;
      },
      append: (target) => {
        const store = targets();
        if (!store) return target;
        store.targets.push(target);
        return store.targets[store.targets.length - 1];
      },
      checkAllTargets: async () => targets()?.checkAllTargets(),
      checkTarget: async (target) => targets()?.checkTarget(target),
    },
  };
}
