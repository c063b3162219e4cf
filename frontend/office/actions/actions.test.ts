import { afterAll, afterEach, beforeAll, beforeEach, describe, expect, it, vi } from 'vitest';
import { defineComponent, h, nextTick } from 'vue';
import { flushPromises, mount, type VueWrapper } from '@vue/test-utils';
import { createPinia, setActivePinia, type Pinia } from 'pinia';
import { abilitiesPlugin } from '@casl/vue';
import { FakeNative } from '@/shell/native/testing/fakeNative';
import { startStandIn, settingsWithStandIn } from '../../../devtools/service/standIn';
import { createPermissionAbility, setPermissionAbility, type PermissionAbility, type PermissionKey } from '@/shell/ability';
import { useActionStore, type Action } from '@/shell/stores/actionStore';
import { useUserStore, type User } from '@/shell/stores/user';
import type { RunningService } from '../../../devtools/service/server';
import { actionStyle, feedColumns, timestampText } from './feed';
import ActionsView from './ActionsView.vue';

const shown = vi.hoisted(() => ({ success: vi.fn(), info: vi.fn(), warning: vi.fn(), error: vi.fn() }));
vi.mock('vue-sonner', async (original) => ({ ...(await original<object>()), toast: shown }));
vi.mock('@/settings', (original) => settingsWithStandIn(original));

const Icon = defineComponent({ props: { icon: String }, setup: (props) => () => h('i', { 'data-icon': props.icon }) });
const Passthrough = defineComponent({ setup: (_p, { slots }) => () => h('div', slots.default?.()) });

let service: RunningService;
let pinia: Pinia;
let ability: PermissionAbility;
let wrapper: VueWrapper | undefined;

beforeAll(async () => { service = await startStandIn(); });
afterAll(async () => { await service.close(); });

const entry = (id: number, model_type: string, action: string, read_at: string | null = null, extra: Partial<Action['data']> = {}): Action => ({
  id, read_at, created_at: '2026-12-15T10:00:00Z',
  data: { model_type, model_id: id, action, title: `Τίτλος ${id}`, message: `Μήνυμα ${id}`, action_user: 'Μαρία', timestamp: '2026-12-15T10:00:00Z', ...extra },
});
const feed = (): Action[] => [
  entry(1, 'Category', 'created'),
  entry(2, 'Target', 'updated', '2026-12-15T11:00:00Z'),
  entry(3, 'Category', 'deleted'),
  entry(4, 'User', 'customer-request'),
  entry(5, 'User', 'registered'),
  entry(6, 'Invoice', 'created'),
  entry(7, 'Target', 'archived', null, { message: 'Στόχος <b>Α</b>' }),
];

beforeEach(() => {
  service.reset();
  new FakeNative('main').install();
  pinia = createPinia();
  setActivePinia(pinia);
  ability = createPermissionAbility();
  setPermissionAbility(ability);
  for (const spy of Object.values(shown)) spy.mockClear();
});
afterEach(() => {
  wrapper?.unmount();
  wrapper = undefined;
});

const settle = async () => { await flushPromises(); await nextTick(); };

async function show(permissions: PermissionKey[], actions: Action[] = feed()) {
  useUserStore().setUser({ token: 'token-maria', user: { id: 1, name: 'Μαρία', office_id: 7, permission_names: permissions } as unknown as User });
  useActionStore().actions = actions;
  wrapper = mount(ActionsView, { global: { plugins: [pinia, [abilitiesPlugin, ability]], components: { Icon }, stubs: { SidebarLayout: Passthrough } } });
  await settle();
  return wrapper;
}
const column = (list: string) => wrapper!.find(`[data-column=${list}]`);
const ids = (list: string) => column(list).findAll('[data-action]').map((a) => Number(a.attributes('data-action')));
const beams = () => wrapper!.findAll('[data-slot=border-beam]').length;

describe('feed styles', () => {
  it.each([
    ['created', 'success-filled', '#16a34a', '#22c55e'],
    ['updated', 'warning-filled', '#d97706', '#f59e0b'],
    ['deleted', 'destructive-filled', '#dc2626', '#f87171'],
    ['restored', 'info-filled', '#3b82f6', '#60a5fa'],
    [undefined, 'info-filled', '#3b82f6', '#60a5fa'],
    ['toString', 'info-filled', '#3b82f6', '#60a5fa'],
  ])('"%s" is drawn %s with a beam from %s to %s', (action, variant, colorFrom, colorTo) => {
    expect(actionStyle(action)).toEqual({ variant, colorFrom, colorTo });
  });

  it.each([
    [true, ['categoryActions', 'targetActions', 'customerActions'], [125, 120, 50]],
    [false, ['categoryActions', 'targetActions'], [125, 120]],
  ])('with the portal permission %s the columns are %o', (portal, lists, sizes) => {
    expect(feedColumns(portal).map((c) => c.list)).toEqual(lists);
    expect(feedColumns(portal).map((c) => c.beamSize)).toEqual(sizes);
  });

  it('shows a timestamp in Greek form, and one that is no date as it is', () => {
    expect(timestampText('σήμερα')).toBe('σήμερα');
    expect(timestampText('2026-12-15T10:00:00')).toBe('15/12/2026, 10:00:00 π.μ.');
  });
});

describe('activity feed', () => {
  it.each([
    [['view mytabulexa'] as PermissionKey[], 'grid-cols-3', { categoryActions: [1, 3], targetActions: [2, 7], customerActions: [5] }],
    [[] as PermissionKey[], 'grid-cols-2', { categoryActions: [1, 3], targetActions: [2, 7] }],
  ])('with %o the grid is %s and holds only the three kinds', async (permissions, grid, expected) => {
    await show(permissions);
    expect(wrapper!.find('[data-slot=actions-grid]').classes()).toContain(grid);
    const found = Object.fromEntries(wrapper!.findAll('[data-column]').map((c) => [c.attributes('data-column'), ids(c.attributes('data-column')!)]));
    expect(found).toEqual(expected);
  });

  it('draws each entry in its kind\'s colour, with a beam only while unread, and its message with its inline markup', async () => {
    await show(['view mytabulexa']);
    const box = (id: number) => wrapper!.find(`[data-action="${id}"]`);
    expect([1, 2, 3, 7].map((id) => box(id).classes().find((c) => /^bg-\w+\/10$/.test(c)))).toEqual(['bg-success/10', 'bg-warning/10', 'bg-destructive/10', 'bg-info/10']);
    expect(box(2).find('[data-slot=border-beam]').exists()).toBe(false);
    const beam = box(1).find('[data-slot=border-beam]');
    expect(beam.attributes('style')).toContain('--size: 125');
    expect(beam.attributes('style')).toContain('--delay: 9s');
    expect(box(5).find('[data-slot=border-beam]').attributes('style')).toContain('--size: 50');
    // The clean-up itself runs in the real web view (admin-settings end-to-end suite).
    expect(box(7).find('[data-slot=notice-message]').html()).toContain('<b>Α</b>');
    expect(box(1).text()).toContain('Τίτλος 1');
  });

  it('puts a new notice at the head of its column', async () => {
    await show([]);
    useActionStore().actions.unshift(entry(9, 'Category', 'updated'));
    await settle();
    expect(ids('categoryActions')).toEqual([9, 1, 3]);
  });

  it('marks everything read, portal customer entries too but not their requests, and frees the button 500 ms after', async () => {
    vi.useFakeTimers({ shouldAdvanceTime: true });
    try {
      await show([]);
      expect(beams()).toBe(3);
      await wrapper!.find('[data-slot=mark-all-read]').trigger('click');
      await vi.waitFor(() => expect(shown.success).toHaveBeenCalled());
      await settle();
      expect(service.state.requests.map((r) => `${r.method} ${r.path}`)).toContain('POST /api/actions/mark-all-as-read');
      expect(beams()).toBe(0);
      const requests = useActionStore().actions.filter((a) => a.data.action === 'customer-request');
      expect(requests.length).toBeGreaterThan(0);
      expect(requests.every((a) => a.read_at === null)).toBe(true);
      expect(useActionStore().actions.filter((a) => !requests.includes(a)).every((a) => a.read_at === 1)).toBe(true);
      expect(wrapper!.find('[data-slot=mark-all-read]').attributes('disabled')).toBeDefined();
      await vi.advanceTimersByTimeAsync(500);
      await settle();
      expect(wrapper!.find('[data-slot=mark-all-read]').attributes('disabled')).toBeUndefined();
    } finally {
      vi.useRealTimers();
    }
  });

  it('with nothing in any column shows the empty texts and only the store\'s notice on marking', async () => {
    await show(['view mytabulexa'], [entry(4, 'User', 'customer-request')]);
    expect(wrapper!.findAll('[data-slot=column-empty]').map((e) => e.text())).toEqual([
      'Δεν υπάρχουν ενέργειες για τις κατηγορίες', 'Δεν υπάρχουν ενέργειες για τους στόχους', 'Δεν υπάρχουν ενέργειες για τους πελάτες MyTabulexa',
    ]);
    await wrapper!.find('[data-slot=mark-all-read]').trigger('click');
    await settle();
    expect(shown.info).toHaveBeenCalledWith('Καμία αλλάγη', { description: 'Όλες οι ενέργειες είναι ήδη αναγνωσμένες.' });
    expect(service.state.requests).toHaveLength(0);
    expect(wrapper!.find('[data-slot=mark-all-read]').attributes('disabled')).toBeDefined();
  });
});
