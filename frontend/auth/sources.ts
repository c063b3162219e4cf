// The stores and services that the step runners and retry pages act on, bound for this window.
import { currentWindow, emitCloseApp, useUserStore } from '@/shell';
import { useActionStore } from '@/shell/stores/actionStore';
import { useCategoriesStore } from '@/shell/stores/categories';
import { useCustomerStore } from '@/data/customerStore';
import { useTargetsStore } from '@/data/targets';
import { useDatabaseSettingsStore } from './databaseSettings';
import type { PostSignInSources, SignOutSources } from './steps';

interface RealtimeModule {
  initRealtime(): unknown;
  startRealtime(): unknown;
  stopRealtime(): unknown;
}

// The real-time channel is optional for these pages: without its module the steps do nothing.
const realtimeModules = import.meta.glob<RealtimeModule>('../shell/realtime/index.ts');

async function realtime(): Promise<RealtimeModule | undefined> {
  const load = Object.values(realtimeModules)[0];
  return load ? load() : undefined;
}

export function postSignInSources(): PostSignInSources {
  const user = useUserStore();
  const settings = useDatabaseSettingsStore();
  const targets = useTargetsStore();
  return {
    userDatabaseSettings: () => user.user?.database_settings,
    setDatabaseSettings: (fields) => settings.setDatabaseSettings(fields as Parameters<typeof settings.setDatabaseSettings>[0]),
    isDatabaseCredentialsValid: () => settings.isDatabaseCredentialsValid(),
    loadRecentCustomers: () => useCustomerStore().loadRecentCustomers(user.user?.id ?? null),
    loadCategories: () => useCategoriesStore().loadCategories(),
    loadTargets: () => targets.loadTargets(),
    targetCount: () => targets.targets.length,
    checkAllTargets: () => targets.checkAllTargets(),
    loadActions: () => useActionStore().loadActions(),
    initRealtime: async () => (await realtime())?.initRealtime(),
    startRealtime: async () => (await realtime())?.startRealtime(),
  };
}

export function signOutSources(): SignOutSources {
  return {
    emitCloseApp: () => emitCloseApp(),
    clearTargets: () => { useTargetsStore().targets = []; },
    clearCustomerData: () => { useCustomerStore().forgetUser(); },
    clearActions: () => { useActionStore().actions = []; },
    clearCategories: () => {
      const categories = useCategoriesStore();
      categories.categories = [];
      categories.isCategoriesLoaded = false;
    },
    clearDatabaseSettings: () => useDatabaseSettingsStore().setDatabaseSettings({
      driver: '', host: '', port: '', username: '', password: '', database: '',
    }),
    stopRealtime: async () => (await realtime())?.stopRealtime(),
    logout: (forced) => useUserStore().logout(forced),
  };
}

/** Closes this window; for the main window, with no other window left, the program ends. */
export function closeCurrentWindow(): Promise<void> {
  return currentWindow().close();
}
