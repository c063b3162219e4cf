// What the guard reads: the window label, the session, the database settings, connectivity.
import type { Pinia } from 'pinia';
import { checkOnline } from '../bridge';
import { currentWindowLabel } from '../native';
import { optionalStore } from '../stores/registry';
import { useUserStore } from '../stores/user';
import type { GuardSources } from './guard';

export function guardSources(pinia: Pinia): GuardSources {
  return {
    windowLabel: currentWindowLabel,
    isUserLoaded: () => useUserStore(pinia).isUserLoaded,
    isDatabaseSettingsLoaded: () =>
      optionalStore<{ isDatabaseSettingsLoaded: boolean }>('databaseSettings', pinia)?.isDatabaseSettingsLoaded ?? false,
    checkOnline,
  };
}
