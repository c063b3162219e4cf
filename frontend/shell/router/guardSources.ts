// What the guard reads: the window label, the session, the database settings, connectivity.
import type { Pinia } from 'pinia';
import { checkOnline, getToken } from '../bridge';
import { currentWindowLabel } from '../native';
import { mainRecovery, pageRecovered } from '../recovery';
import { optionalStore } from '../stores/registry';
import { useUserStore } from '../stores/user';
import type { GuardSources } from './guard';

export function guardSources(pinia: Pinia): GuardSources {
  const recoverSession = mainRecovery({ recovered: pageRecovered, getToken, get session() { return useUserStore(pinia); } });
  return {
    windowLabel: currentWindowLabel,
    isUserLoaded: () => useUserStore(pinia).isUserLoaded,
    isDatabaseSettingsLoaded: () =>
      optionalStore<{ isDatabaseSettingsLoaded: boolean }>('databaseSettings', pinia)?.isDatabaseSettingsLoaded ?? false,
    checkOnline,
    recoverSession,
  };
}
