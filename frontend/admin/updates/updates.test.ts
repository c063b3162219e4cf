import { afterAll, beforeAll, beforeEach, describe, expect, it, vi } from 'vitest';
import { createPinia, setActivePinia } from 'pinia';
import { flushPromises, mount } from '@vue/test-utils';
import { FakeNative } from '@/shell/native/testing/fakeNative';
import { startStandIn, settingsWithStandIn } from '../../../devtools/service/standIn';
import { useAppInfoStore } from '@/shell/stores/appInfoStore';
import { useUserStore, type User } from '@/shell/stores/user';
import type { RunningService } from '../../../devtools/service/server';
import { VERSIONS_KEY, type VersionRecord } from '../../../devtools/service/routes/versions';
import { pageNumbers, parseNotes } from './changelog';
import UpdatesView from './UpdatesView.vue';

const shown = vi.hoisted(() => ({ success: vi.fn(), info: vi.fn(), warning: vi.fn(), error: vi.fn() }));
vi.mock('vue-sonner', async (original) => ({ ...(await original<object>()), toast: shown }));
vi.mock('@/settings', (original) => settingsWithStandIn(original));
// The main layout is the shell's; here it only frames the view.
vi.mock('@/shell/layouts/SidebarLayout.vue', async () => {
  const { defineComponent: define, h: render } = await import('vue');
  return { default: define({ setup: (_p, { slots }) => () => render('div', slots.default?.()) }) };
});
vi.mock('@iconify/vue', async () => {
  const { defineComponent: define, h: render } = await import('vue');
  return { Icon: define({ props: { icon: String }, setup: (props) => () => render('i', { 'data-icon': props.icon }) }) };
});


let service: RunningService;
let native: FakeNative;

beforeAll(async () => { service = await startStandIn(); });
afterAll(async () => { await service.close(); });

const release = (n: number, notes?: string): VersionRecord => ({
  id: n, version: `0.${n}.0`, pub_date: `2026-0${(n % 9) + 1}-15T10:00:00Z`,
  notes: notes ?? JSON.stringify({ title: `Έκδοση ${n}`, description: `Αλλαγές ${n}`, items: [`σημείο ${n}`] }),
});
/** Releases 0.<count>.0 down to 0.1.0, newest first. */
const releases = (count: number) => Array.from({ length: count }, (_, i) => release(count - i));

beforeEach(() => {
  service.reset();
  native = new FakeNative('main').install();
  setActivePinia(createPinia());
  for (const spy of Object.values(shown)) spy.mockClear();
  useUserStore().setUser({ token: 'token-maria', user: { id: 1, name: 'Μαρία', permission_names: [] } as unknown as User });
});

/** Mounts the view and waits until its first page request has been answered and drawn. */
async function show(installed: string) {
  useAppInfoStore().appVersion = installed;
  const asked = service.state.requests.length;
  const wrapper = mount(UpdatesView);
  await settle(asked);
  return wrapper;
}

/** Waits for the request after the `asked`-th to be answered, and for the view to follow. */
async function settle(asked: number) {
  await vi.waitFor(() => expect(service.state.requests.length).toBeGreaterThan(asked));
  await new Promise((r) => setTimeout(r, 50));
  await flushPromises();
}

const cards = (w: Awaited<ReturnType<typeof show>>) => w.findAll('[data-slot=release]').map((c) => ({
  version: c.find('[data-slot=release-version]').text(),
  installed: c.find('[data-slot=installed-badge]').exists(),
  latest: c.find('[data-slot=latest-badge]').exists(),
}));
const numbersShown = (w: Awaited<ReturnType<typeof show>>) => w.findAll('[data-slot=page-number]').map((b) => b.text());

describe('page numbers and notes', () => {
  it.each([
    [7, 12, [5, 6, 7, 8, 9]], [2, 12, [1, 2, 3, 4, 5]], [11, 12, [8, 9, 10, 11, 12]],
    [1, 2, [1, 2]], [1, 1, [1]], [5, 5, [1, 2, 3, 4, 5]],
  ])('page %i of %i shows %j', (current, last, expected) => {
    expect(pageNumbers(current, last)).toEqual(expected);
  });

  it.each([
    ['not JSON', '{oops', { title: 'Ενημέρωση', description: 'Περιγραφή δεν είναι διαθέσιμη', items: [] }],
    ['no items', '{"title":"Τ","description":"Π"}', { title: 'Τ', description: 'Π', items: [] }],
    ['items', '{"title":"Τ","description":"Π","items":["α","β"]}', { title: 'Τ', description: 'Π', items: ['α', 'β'] }],
  ])('%s', (_name, notes, expected) => {
    const logged = vi.spyOn(console, 'error').mockImplementation(() => undefined);
    expect(parseNotes(notes)).toEqual(expected);
    expect(logged.mock.calls.some((c) => c[0] === 'Error parsing notes:')).toBe(_name === 'not JSON');
    logged.mockRestore();
  });
});

describe('the updates view', () => {
  it('marks the installed and latest release, pages on and keeps page 1\'s latest version', async () => {
    service.state.collections.set(VERSIONS_KEY, releases(7));
    const w = await show('0.7.0');
    expect(cards(w)[0]).toEqual({ version: '0.7.0', installed: true, latest: true });
    expect(cards(w)).toHaveLength(5);
    expect(w.find('[data-slot=update-button]').exists()).toBe(false);
    expect(numbersShown(w)).toEqual(['1', '2']);
    expect(service.state.requests.at(-1)).toMatchObject({ path: '/api/app-versions/changelog?page=1', headers: { authorization: 'Bearer token-maria' } });

    const asked = service.state.requests.length;
    await w.findAll('[data-slot=page-number]')[1].trigger('click');
    await settle(asked);
    expect(cards(w).map((c) => c.version)).toEqual(['0.2.0', '0.1.0']);
    expect(cards(w).some((c) => c.latest)).toBe(false);
    expect(w.find('[data-slot=update-button]').exists()).toBe(false);
    expect(service.state.requests.at(-1)!.path).toBe('/api/app-versions/changelog?page=2');
  });

  it('draws no pagination when everything fits on one page', async () => {
    service.state.collections.set(VERSIONS_KEY, releases(5));
    const w = await show('0.5.0');
    expect(w.find('[data-slot=changelog-pagination]').exists()).toBe(false);
  });

  it('keeps the page and shows the error when the history cannot be had; the button then shows', async () => {
    useUserStore().token = 'not-a-session';
    const w = await show('0.8.0');
    expect(shown.error).toHaveBeenCalledWith('Προέκυψε σφάλμα', { description: 'Δεν είναι δυνατή η λήψη της καταγραφής των ενημερώσεων.' });
    expect(cards(w)).toEqual([]);
    expect(w.find('[data-slot=update-button]').exists()).toBe(true);
  });

  it('a release with notes that are not JSON shows the fallback texts and the others theirs', async () => {
    vi.spyOn(console, 'error').mockImplementation(() => undefined);
    service.state.collections.set(VERSIONS_KEY, [release(2, 'not json'), release(1)]);
    const w = await show('0.1.0');
    const texts = w.findAll('[data-slot=release]').map((c) => [c.find('h2').text(), c.find('p').text(), c.findAll('li').length]);
    expect(texts).toEqual([['Ενημέρωση', 'Περιγραφή δεν είναι διαθέσιμη', 0], ['Έκδοση 1', 'Αλλαγές 1', 1]]);
    vi.mocked(console.error).mockRestore();
  });

  it.each([
    ['nothing offered', null, ['plugin:updater|check']],
    ['an update offered', { rid: 3, version: '0.9.0' }, ['plugin:updater|check', 'plugin:updater|download_and_install', 'plugin:process|restart']],
  ])('the button installs only what the updater offers: %s', async (_name, offer, expected) => {
    service.state.collections.set(VERSIONS_KEY, releases(3));
    native.on('plugin:updater|check', () => offer);
    native.on('plugin:updater|download_and_install', () => null);
    native.on('plugin:process|restart', () => null);
    const w = await show('0.8.0');
    await w.find('[data-slot=update-button]').trigger('click');
    await flushPromises();
    const calls = native.calls.filter((c) => /updater|process/.test(c.cmd));
    expect(calls.map((c) => c.cmd)).toEqual(expected);
    expect(calls[0].args.headers).toEqual([['Authorization', 'Bearer token-maria']]);
    if (offer) expect(calls[1].args).toMatchObject({ rid: 3, onEvent: expect.any(Number) });
    expect(w.find('[data-slot=update-button]').attributes('disabled')).toBeUndefined();
  });

  it('a failing check goes to the console only and frees the button', async () => {
    service.state.collections.set(VERSIONS_KEY, releases(1));
    const logged = vi.spyOn(console, 'error').mockImplementation(() => undefined);
    native.on('plugin:updater|check', () => { throw new Error('Command plugin:updater|check not allowed by ACL'); });
    const w = await show('0.8.0');
    await w.find('[data-slot=update-button]').trigger('click');
    await flushPromises();
    expect(logged).toHaveBeenCalled();
    expect(Object.values(shown).every((s) => s.mock.calls.length === 0)).toBe(true);
    expect(w.find('[data-slot=update-button]').attributes('disabled')).toBeUndefined();
    logged.mockRestore();
  });
});
