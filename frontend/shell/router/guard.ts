// The navigation guard of the main window: no internet, no session, no database settings.
import type { RouteLocationNormalized, Router } from 'vue-router';

export interface GuardSources {
  windowLabel(): string;
  isUserLoaded(): boolean;
  isDatabaseSettingsLoaded(): boolean;
  checkOnline(): Promise<boolean>;
  /** In a page loaded again after its web process ended: where the restored session goes first, once. */
  recoverSession?(): Promise<string | null>;
}

export type GuardDecision = true | string;

/** Decides one navigation: let it through (true) or the path to redirect to. */
export async function decideNavigation(to: RouteLocationNormalized, sources: GuardSources): Promise<GuardDecision> {
  if (sources.windowLabel() !== 'main') return true;
  const recovered = sources.recoverSession ? await sources.recoverSession() : null;
  if (recovered !== null && to.path !== recovered) return recovered;
  if (to.meta.needInternet && !(await sources.checkOnline())) return '/auth/internet';
  if (to.meta.guarded) {
    if (!sources.isUserLoaded()) return '/auth/login';
    if (to.name === 'post-logout') return true;
    if (!sources.isDatabaseSettingsLoaded()) return '/auth/database-settings';
  }
  return true;
}

/** Installs the guard; sources still loading hold the first navigation until they are ready. */
export function installGuard(router: Router, sources: GuardSources | Promise<GuardSources>): void {
  router.beforeEach(async (to) => decideNavigation(to, await sources));
}
