import { describe, expect, it, vi } from 'vitest';
import { createMemoryHistory, type RouteLocationNormalized } from 'vue-router';
import { defineComponent, h } from 'vue';
import { buildRoutes, createAppRouter } from '.';
import { routeNames, routeTable } from './table';
import { decideNavigation, installGuard, type GuardSources } from './guard';
import { expectedLanding, preloadViews, runStarts } from './landing';

const View = defineComponent({ render: () => h('div') });
const allViews = Object.fromEntries(routeNames().map((name) => [name, async () => View]));

function routerWith(views = allViews, sources?: GuardSources) {
  const router = createAppRouter(createMemoryHistory(), buildRoutes(views));
  if (sources) installGuard(router, sources);
  return router;
}

describe('route table', () => {
  it('merges meta from the outermost route to the innermost', () => {
    const router = routerWith();
    const meta = (path: string) => router.resolve(path).meta;
    expect(meta('/auth/login')).toMatchObject({ guarded: false, needInternet: false, icon: 'lucide:log-in', title: 'Σύνδεση' });
    expect(meta('/auth/register')).toMatchObject({ needInternet: true });
    expect(meta('/auth')).toMatchObject({ guarded: false, needInternet: true });
    expect(meta('/auth/post-logout')).toMatchObject({ guarded: true, needInternet: false });
    expect(meta('/customer/12/pdf-export')).toMatchObject({ guarded: true, icon: 'material-symbols:person-search', showInSidebar: false });
    expect(meta('/customer/12/kpis')).toMatchObject({ canKey: 'view kpis', restrictedBookType: true, needInternet: false });
    expect(meta('/settings/users')).toMatchObject({ guarded: true, showInSidebar: false, needInternet: false, title: 'Χρήστες' });
  });

  it('needs internet for exactly the routes that say so, in their combined meta', () => {
    const router = routerWith();
    const needing = router.getRoutes().filter((r) => router.resolve(r.path.replace(':id', '1')).meta.needInternet)
      .map((r) => r.name ?? r.path);
    expect(needing.sort()).toEqual(['account', 'auth', 'calendar', 'forgot-password', 'my-tabulexa-requests', 'my-tabulexa-users', 'register', 'updates'].sort());
  });

  it('lists top-level routes in sidebar order and keeps the title with its trailing blank', () => {
    expect(routeTable.filter((r) => r.meta.showInSidebar).map((r) => r.name))
      .toEqual(['dashboard', 'search-customer', 'notifications', 'actions', 'calendar']);
    expect(routeTable.find((r) => r.name === 'customer')!.children!.map((c) => c.name))
      .toEqual(['general', 'pnl', 'kpis', 'analyze', 'targets', 'pdf-export']);
    expect(routeTable.find((r) => r.name === 'customer')!.children![1].meta.title).toBe('Αποτελέσματα Χρήσης - Profit & Loss Statement ');
  });

  it('holds only the routes whose views exist; a parent without its view drops its children', () => {
    const routes = buildRoutes({ dashboard: allViews.dashboard, login: allViews.login, generic: allViews.generic, settings: allViews.settings });
    expect(routes.map((r) => r.path)).toEqual(['/', '/dashboard', '/settings', '/:unknown(.*)*']);
    expect(routes[2].children!.map((c) => c.name)).toEqual(['generic']);
  });

  it('"/" opens "/dashboard"', async () => {
    const router = routerWith();
    await router.push('/');
    expect(router.currentRoute.value.fullPath).toBe('/dashboard');
  });
});

describe('addresses the router does not know', () => {
  type Case = [string, { label?: string; user?: boolean; settings?: boolean }, string];
  const addresses = ['/index.html', '/no/such/path', '/index.html?lang=el#top', '/customer', '/settings/nowhere?x=1'];
  const cases: Case[] = [
    ['a first start goes to sign-in', {}, '/auth/login'],
    ['a signed-in user without database settings goes to the settings page', { user: true }, '/auth/database-settings'],
    ['a prepared session opens the dashboard', { user: true, settings: true }, '/dashboard'],
    ['a customer window opens the dashboard unguarded', { label: 'window-1' }, '/dashboard'],
  ];

  it.each(cases)('%s', async (_name, state, landing) => {
    for (const address of addresses) {
      const router = routerWith(allViews, {
        windowLabel: () => state.label ?? 'main',
        isUserLoaded: () => state.user ?? false,
        isDatabaseSettingsLoaded: () => state.settings ?? false,
        checkOnline: async () => true,
      });
      await router.push(address);
      expect(router.currentRoute.value.fullPath, address).toBe(landing);
      expect(router.currentRoute.value.matched.length, address).toBeGreaterThan(0);
    }
  });

  it('leaves known addresses, their queries and a customer window\'s own page alone', async () => {
    const router = routerWith(allViews, {
      windowLabel: () => 'window-2', isUserLoaded: () => false, isDatabaseSettingsLoaded: () => false, checkOnline: async () => true,
    });
    for (const address of ['/customer/C-12', '/customer/C-12/pnl', '/auth/post-logout?logout=1', '/settings/users']) {
      await router.push(address);
      expect(router.currentRoute.value.fullPath).toBe(address);
    }
  });
});

describe('navigation guard', () => {
  type Case = [string, string, { label?: string; online?: boolean; user?: boolean; settings?: boolean }, string, boolean];
  const cases: Case[] = [
    ['a signed-out visitor of "/" goes to sign-in, without a connectivity test', '/', {}, '/auth/login', false],
    ['sign-in needs no internet', '/auth/login', { online: false }, '/auth/login', false],
    ['registration offline goes to the no-internet page', '/auth/register', { online: false }, '/auth/internet', true],
    ['registration online opens', '/auth/register', { online: true }, '/auth/register', true],
    ['internet is tested before the session', '/updates', { online: false, user: true, settings: true }, '/auth/internet', true],
    ['a signed-in user without database settings goes to the settings page', '/dashboard', { user: true }, '/auth/database-settings', false],
    ['signing out needs no database settings', '/auth/post-logout', { user: true }, '/auth/post-logout', false],
    ['signing out signed out goes to sign-in', '/auth/post-logout', {}, '/auth/login', false],
    ['a prepared session opens the dashboard', '/dashboard', { user: true, settings: true }, '/dashboard', false],
    ['permission keys are not tested', '/customer/7/kpis', { user: true, settings: true }, '/customer/7/kpis', false],
    ['a customer window is never redirected', '/dashboard', { label: 'window-2' }, '/dashboard', false],
    ['a customer window is never tested for internet', '/updates', { label: 'window-5', online: false }, '/updates', false],
  ];

  it.each(cases)('%s', async (_name, path, state, landing, probed) => {
    let probes = 0;
    const router = routerWith(allViews, {
      windowLabel: () => state.label ?? 'main',
      isUserLoaded: () => state.user ?? false,
      isDatabaseSettingsLoaded: () => state.settings ?? false,
      checkOnline: async () => { probes++; return state.online ?? true; },
    });
    await router.push(path);
    expect(router.currentRoute.value.path).toBe(landing);
    expect(probes > 0).toBe(probed);
  });

  it('lets a path without a route through', async () => {
    const to = { name: undefined, meta: {} } as unknown as RouteLocationNormalized;
    await expect(decideNavigation(to, {
      windowLabel: () => 'main', isUserLoaded: () => false, isDatabaseSettingsLoaded: () => false, checkOnline: async () => false,
    })).resolves.toBe(true);
  });
});

describe('views of the first page', () => {
  it.each([
    ['the main window opens on sign-in', 'main', false, '/index.html', '/auth/login'],
    ['a main window loaded again waits for its session', 'main', true, '/dashboard', null],
    ['a customer window opens its address', 'window-3', false, '/customer/12', '/customer/12'],
  ])('%s', (_name, label, recovered, path, landing) => {
    expect(expectedLanding(label, recovered, path)).toBe(landing);
  });

  it('load for the routes the landing matches only; a loader that fails is left to the router', async () => {
    const started: string[] = [];
    const views = Object.fromEntries(routeNames().map((name) => [name, async () => {
      started.push(name);
      if (name === 'general') throw new Error('no chunk');
      return View;
    }]));
    const router = routerWith(views);
    preloadViews(router, '/customer/12');
    await new Promise((r) => setTimeout(r));
    expect(started.sort()).toEqual(['customer', 'general']);
    preloadViews(router, '/auth/login');
    await new Promise((r) => setTimeout(r));
    expect(started.slice(2).sort()).toEqual(['auth', 'login']);
  });

  it('runs the starts of the matched routes with their parameters; one that throws is only logged', () => {
    const error = vi.spyOn(console, 'error').mockImplementation(() => undefined);
    const ran: unknown[] = [];
    runStarts(routerWith(), '/customer/C-12', {
      customer: () => { throw new Error('broken'); },
      general: (params) => ran.push(['general', params.id]),
      dashboard: () => ran.push('dashboard'),
    });
    expect(ran).toEqual([['general', 'C-12']]);
    expect(error).toHaveBeenCalledTimes(1);
    error.mockRestore();
  });
});
