import { afterAll, beforeAll, beforeEach, describe, expect, it, vi } from 'vitest';
import { createPinia, defineStore, setActivePinia } from 'pinia';
import { ref } from 'vue';
import { FakeNative, flush } from './native/testing/fakeNative';
import { startStandIn, settingsWithStandIn } from '../../devtools/service/standIn';
import type { RunningService } from '../../devtools/service/server';
import { createPermissionAbility, permissionAbility, setPermissionAbility } from './ability';
import { useUserStore } from './stores/user';
import { useWindowStore } from './stores/window';
import { startWindowRole, type WindowRoleSources } from './windowRole';

const shown = vi.hoisted(() => ({ success: vi.fn(), info: vi.fn(), warning: vi.fn(), error: vi.fn() }));
vi.mock('vue-sonner', async (original) => ({ ...(await original<object>()), toast: shown }));
vi.mock('@/settings', (original) => settingsWithStandIn(original));

interface Target { id: number; name: string; checked?: number }

// Stand-ins for the other areas' stores, with the operations the start-up drives.
const useSideStores = defineStore('sideStoresForTest', () => {
  const categories = ref<unknown[]>([]);
  const targets = ref<Target[]>([]);
  const log = ref<string[]>([]);
  return { categories, targets, log };
});

let service: RunningService;
let native: FakeNative;

beforeAll(async () => { service = await startStandIn(); });
afterAll(async () => { await service.close(); });

function sources(label: string, overrides: Partial<WindowRoleSources> = {}): WindowRoleSources {
  const side = useSideStores();
  const user = useUserStore();
  const step = (name: string) => async () => { side.log.push(name); };
  return {
    label,
    getToken: () => native.handlers.get('get_token')!({}) as Promise<string>,
    session: user,
    releaseSlot: (l) => useWindowStore().releaseSlot(l),
    restoreDatabaseSettings: step('restoreDatabaseSettings'),
    loadTargets: step('loadTargets'),
    loadCategories: step('loadCategories'),
    replaceCategories: (list) => { side.categories = list; },
    targets: {
      replaceAll: (list) => { side.targets = list as Target[]; },
      replaceOne: (t) => {
        const i = side.targets.findIndex((x) => x.id === t.id);
        side.targets[i] = t as Target;
        return side.targets[i];
      },
      append: (t) => { side.targets.push(t as Target); return side.targets.at(-1)!; },
      checkAllTargets: async () => { side.log.push('checkAllTargets'); },
      checkTarget: async (t) => { (t as Target).checked = ((t as Target).checked ?? 0) + 1; side.log.push(`checkTarget ${t.id}`); },
    },
    ...overrides,
  };
}

beforeEach(() => {
  service.reset();
  setActivePinia(createPinia());
  setPermissionAbility(createPermissionAbility());
  for (const spy of Object.values(shown)) spy.mockClear();
});

describe('main window', () => {
  beforeEach(() => { native = new FakeNative('main').install(); });

  it('restores nothing and frees the slot named by "close-subwindow", whatever label the payload carries', async () => {
    const windows = useWindowStore();
    windows.windows['window-3'] = { isAvailable: false, url: '/customer/3' };
    windows.windows['window-4'] = { isAvailable: false, url: '/customer/4' };
    await expect(startWindowRole(sources('main'))).resolves.toBe('main');
    expect(native.callsOf('get_token')).toEqual([]);
    native.emitFrom('main', 'close-subwindow', { label: 'window-3' });
    expect(windows.windows['window-3']).toEqual({ isAvailable: true, url: '' });
    expect(windows.windows['window-4']).toEqual({ isAvailable: false, url: '/customer/4' });
  });
});

describe('customer window', () => {
  beforeEach(() => { native = new FakeNative('window-2').install(); });

  it('restores the session from the native token, the web service and the connection string, in order', async () => {
    native.on('get_token', async () => 'token-giorgos');
    await expect(startWindowRole(sources('window-2'))).resolves.toBe('restored');
    const user = useUserStore();
    expect(user.token).toBe('token-giorgos');
    expect(user.user).toMatchObject({ id: 2, name: 'Γιώργος Νικολάου' });
    expect(permissionAbility().can('view targets')).toBe(true);
    expect(permissionAbility().can('view kpis')).toBe(false);
    expect(useSideStores().log).toEqual(['restoreDatabaseSettings', 'loadTargets', 'loadCategories']);
    expect(service.state.requests.map((r) => [r.method, r.path, r.headers.authorization])).toEqual([
      ['GET', '/api/users/me', 'Bearer token-giorgos'],
    ]);
    expect(native.listenerCount('close-subwindow')).toBe(0);
  });

  it('a refused token shows one notice, skips the rest and attaches no listener', async () => {
    native.on('get_token', async () => 'token-revoked');
    await expect(startWindowRole(sources('window-2'))).resolves.toBe('refused');
    expect(shown.error.mock.calls).toEqual([['Προέκυψε σφάλμα', { description: 'Δεν είναι δυνατό το άνοιγμα του παραθύρου.' }]]);
    expect(useUserStore().isUserLoaded).toBe(false);
    expect(useSideStores().log).toEqual([]);
    native.emitFrom('main', 'categories-updated', { label: 'main', data: [{ id: 1 }] });
    expect(useSideStores().categories).toEqual([]);
  });

  it.each([
    ['the token command is refused', { getToken: async () => { throw 'Command get_token not found'; } }, []],
    ['a later step throws', { loadTargets: async () => { throw new Error('boom'); } }, ['restoreDatabaseSettings']],
  ])('when %s: logged only, later steps skipped, listeners still attached', async (_name, overrides, log) => {
    native.on('get_token', async () => 'token-maria');
    const errors = vi.spyOn(console, 'error').mockImplementation(() => undefined);
    await expect(startWindowRole(sources('window-2', overrides as Partial<WindowRoleSources>))).resolves.toBe('failed');
    expect(errors).toHaveBeenCalledTimes(1);
    errors.mockRestore();
    expect(shown.error).not.toHaveBeenCalled();
    expect(useSideStores().log).toEqual(log);
    native.emitFrom('main', 'categories-updated', { label: 'main', data: [{ id: 5 }] });
    expect(useSideStores().categories).toEqual([{ id: 5 }]);
  });
});

describe('cross-window listeners and the own-label rule', () => {
  const base: Target[] = [{ id: 1, name: 'a' }, { id: 2, name: 'b' }];

  it.each([
    ['categories-updated', [{ id: 9 }], (s: ReturnType<typeof useSideStores>) => s.categories, [{ id: 9 }], []],
    ['targets-updated', [{ id: 3, name: 'c' }], (s: ReturnType<typeof useSideStores>) => s.targets, [{ id: 3, name: 'c' }], ['checkAllTargets']],
    ['target-updated', { id: 2, name: 'B' }, (s: ReturnType<typeof useSideStores>) => s.targets, [{ id: 1, name: 'a' }, { id: 2, name: 'B', checked: 1 }], ['checkTarget 2']],
    ['target-created', { id: 4, name: 'd' }, (s: ReturnType<typeof useSideStores>) => s.targets, [...base, { id: 4, name: 'd', checked: 1 }], ['checkTarget 4']],
  ])('"%s" from another window is applied; from this window it is ignored', async (event, data, read, expected, evaluations) => {
    native = new FakeNative('window-1').install();
    native.on('get_token', async () => 'token-maria');
    await startWindowRole(sources('window-1'));
    const side = useSideStores();
    side.targets = structuredClone(base);
    side.log = [];

    native.emitFrom('window-1', event, { label: 'window-1', data });
    await flush();
    expect(read(side)).toEqual(event === 'categories-updated' ? [] : base);
    expect(side.log).toEqual([]);

    native.emitFrom('main', event, { label: 'main', data: structuredClone(data) });
    await flush();
    expect(read(side)).toEqual(expected);
    expect(side.log).toEqual(evaluations);
  });

  it('the main window applies changes sent by a customer window', async () => {
    native = new FakeNative('main').install();
    await startWindowRole(sources('main'));
    native.emitFrom('window-4', 'categories-updated', { label: 'window-4', data: [{ id: 1 }] });
    expect(useSideStores().categories).toEqual([{ id: 1 }]);
  });
});
