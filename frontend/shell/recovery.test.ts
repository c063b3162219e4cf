import { afterAll, beforeAll, beforeEach, describe, expect, it, vi } from 'vitest';
import { createPinia, setActivePinia } from 'pinia';
import { createMemoryHistory } from 'vue-router';
import { defineComponent, h } from 'vue';
import { FakeNative } from './native/testing/fakeNative';
import { startStandIn, settingsWithStandIn } from '../../devtools/service/standIn';
import type { RunningService } from '../../devtools/service/server';
import { createPermissionAbility, setPermissionAbility } from './ability';
import { buildRoutes, createAppRouter } from './router';
import { installGuard } from './router/guard';
import { routeNames } from './router/table';
import { useUserStore } from './stores/user';
import { mainRecovery, PAGE_RECOVERED_TEXT, PAGE_RECOVERED_TITLE } from './recovery';

const shown = vi.hoisted(() => ({ success: vi.fn(), info: vi.fn(), warning: vi.fn(), error: vi.fn() }));
vi.mock('vue-sonner', async (original) => ({ ...(await original<object>()), toast: shown }));
vi.mock('@/settings', (original) => settingsWithStandIn(original));

let service: RunningService;
beforeAll(async () => { service = await startStandIn(); });
afterAll(async () => { await service.close(); });
beforeEach(() => {
  service.reset();
  new FakeNative('main').install();
  setActivePinia(createPinia());
  setPermissionAbility(createPermissionAbility());
  for (const spy of Object.values(shown)) spy.mockClear();
});

const View = defineComponent({ render: () => h('div') });

/** The main window's router with its guard, in a page that was (or was not) recovered. */
function mainWindow(token: string, recovered = true) {
  const getToken = vi.fn(async () => token);
  const session = useUserStore();
  const router = createAppRouter(createMemoryHistory(), buildRoutes(Object.fromEntries(routeNames().map((n) => [n, async () => View]))));
  installGuard(router, {
    windowLabel: () => 'main',
    isUserLoaded: () => session.isUserLoaded,
    isDatabaseSettingsLoaded: () => false,
    checkOnline: async () => true,
    recoverSession: mainRecovery({ recovered: () => recovered, getToken, session }),
  });
  return { router, session, getToken };
}

describe('main window after its web process ended', () => {
  it.each([
    ['an office with settings prepares the session again', 'token-maria', '/auth/post-auth-initialize', 'Μαρία'],
    ['an office without settings goes to the settings page', 'token-eleni', '/auth/database-settings', 'Ελένη'],
  ])('%s, signed in with the native token and told so once', async (_name, token, landing, name) => {
    const { router, session } = mainWindow(token);
    await router.push('/dashboard');
    expect(router.currentRoute.value.path).toBe(landing);
    expect(session.token).toBe(token);
    expect(session.user?.name).toContain(name);
    expect(shown.info.mock.calls).toEqual([[PAGE_RECOVERED_TITLE, { description: PAGE_RECOVERED_TEXT }]]);
    // Later navigations are the guard's usual ones.
    await router.push('/auth/login');
    expect(router.currentRoute.value.path).toBe('/auth/login');
    expect(service.state.requests.filter((r) => r.path === '/api/users/me')).toHaveLength(1);
  });

  it.each([
    ['a token the web service refuses', 'token-revoked'],
    ['no native token', ''],
  ])('%s: signed out on the sign-in page, no notice', async (_name, token) => {
    const { router, session } = mainWindow(token);
    await router.push('/dashboard');
    expect(router.currentRoute.value.path).toBe('/auth/login');
    expect(session.isUserLoaded).toBe(false);
    expect(session.token).toBeNull();
    expect(shown.info).not.toHaveBeenCalled();
  });

  it('a page that was not recovered asks for no token', async () => {
    const { router, getToken } = mainWindow('token-maria', false);
    await router.push('/dashboard');
    expect(router.currentRoute.value.path).toBe('/auth/login');
    expect(getToken).not.toHaveBeenCalled();
    expect(service.state.requests).toEqual([]);
  });

  it('navigations that overlap the restore share it and only the first is redirected', async () => {
    const getToken = vi.fn(async () => 'token-maria');
    const recover = mainRecovery({ recovered: () => true, getToken, session: useUserStore() });
    const answers = await Promise.all([recover(), recover(), recover()]);
    expect(answers.filter((a) => a !== null)).toEqual(['/auth/post-auth-initialize']);
    expect(getToken).toHaveBeenCalledTimes(1);
  });
});
