// @vitest-environment node
import { afterAll, afterEach, beforeAll, beforeEach, describe, expect, it, vi } from 'vitest';
import { createPinia, setActivePinia } from 'pinia';
import WebSocket from 'ws';
import { FakeNative } from '../native/testing/fakeNative';
import { startStandIn, settingsWithStandIn } from '../../../devtools/service/standIn';
import type { RunningService } from '../../../devtools/service/server';
import { startRealtime as startRealtimeServer, type RunningRealtime } from '../../../devtools/service/realtime/server';
import { signSubscription } from '../../../devtools/service/realtime/keys';
import { openLedger, type Ledger } from '../../../tests/ledger/ledger';
import { useTargetsStore, type Target } from '@/data/targets';
import { useActionStore } from '../stores/actionStore';
import { useCategoriesStore, type Category } from '../stores/categories';
import { useUserStore, type User } from '../stores/user';
import { handleNotice, initRealtime, setNavigator, startRealtime, stopRealtime, realtimeState, type ChannelNotification } from './index';

const shown = vi.hoisted(() => ({ success: vi.fn(), info: vi.fn(), warning: vi.fn(), error: vi.fn() }));
vi.mock('vue-sonner', async (original) => ({ ...(await original<object>()), toast: shown }));
vi.mock('@/settings', async (original) => {
  const module = (await settingsWithStandIn(original)) as Record<string, any>;
  const real = module.settings;
  module.settings = new Proxy(real, {
    get: (target, key) => {
      if (key === 'API_BASE') return module.API_BASE;
      if (key === 'REALTIME_PORT') return String((globalThis as any).__TEST_REALTIME_PORT__);
      if (key === 'REALTIME_HOST') return 'localhost';
      if (key === 'REALTIME_TLS') return false;
      return target[key];
    },
  });
  return module;
});
vi.mock('@/data/sql/dialect', async (original) => {
  const real = await original<typeof import('@/data/sql/dialect')>();
  const pg = real.postgresDialect();
  return { ...real, activeDialect: () => pg };
});

let service: RunningService;
let realtime: RunningRealtime;
let ledger: Ledger;
let native: FakeNative;
const navigations: unknown[] = [];

beforeAll(async () => {
  [service, realtime, ledger] = await Promise.all([startStandIn(), startRealtimeServer({ port: 0 }), openLedger()]);
  (globalThis as any).__TEST_REALTIME_PORT__ = realtime.port;
  (globalThis as { window?: unknown }).window ??= globalThis;
  setNavigator((to) => navigations.push(to));
}, 120_000);
afterAll(async () => { await Promise.all([service.close(), realtime.close(), ledger.close()]); });

const MARIA = { id: 1, name: 'Μαρία Παπαδοπούλου', permission_names: [] } as unknown as User;

beforeEach(() => {
  service.reset();
  native = new FakeNative('main').install();
  native.on('execute_sql_query', ({ query }) => ledger.reply(query));
  setActivePinia(createPinia());
  for (const spy of Object.values(shown)) spy.mockClear();
  navigations.length = 0;
  useUserStore().setUser({ token: 'token-maria', user: MARIA });
});
afterEach(() => { stopRealtime(); vi.useRealTimers(); });

const toasts = () => Object.fromEntries(Object.entries(shown).map(([k, s]) => [k, s.mock.calls.map((c) => (c[1] === undefined ? [c[0]] : c))]).filter(([, c]) => (c as unknown[]).length > 0));
const sent = (event?: string) => native.callsOf('plugin:event|emit').filter((c) => event === undefined || c.event === event);

const change = (model_type: string, action: string, model_id: number, extra: Record<string, unknown> = {}): ChannelNotification => ({
  id: 'n-1', type: 'App\\Notifications\\ActionNotification',
  data: { model_type, model_id, action, title: 'Αλλαγή', message: 'Κάποιος άλλαξε κάτι', action_user: 'Γιώργος Νικολάου', timestamp: '2026-12-16T08:00:00Z', ...extra },
});

const category = (id: number, name: string): Category => ({ id, office_id: 7, name, color: '#123456', description: null, show_in_dashboard: false, customers: [] });

describe('the channel on the stand-in real-time server', () => {
  const channel = 'private-App.Models.User.1';

  it('subscribes with a signature from the web service and hands notices over once started', async () => {
    expect(initRealtime()).toBe(true);
    await realtime.waitForSubscriber(channel);
    const connected = realtime.log.find((e) => e.kind === 'connected')!;
    expect(connected.query).toMatch(/^\?protocol=7&/);
    const auth = service.state.requests.find((r) => r.path === '/api/broadcasting/auth')!;
    expect(auth.body).toEqual({ socket_id: connected.socketId, channel_name: channel });
    expect(auth.headers).toMatchObject({ authorization: 'Bearer token-maria', 'content-type': 'application/json', accept: 'application/json' });

    // Not handled until started.
    expect(realtime.notify(1, change('User', 'customer-request', 4))).toBe(1);
    await new Promise((r) => setTimeout(r, 200));
    expect(useActionStore().actions).toEqual([]);

    expect(startRealtime()).toBe(true);
    expect(realtimeState()).toMatchObject({ initialised: true, listening: true });
    realtime.notify(1, change('User', 'customer-request', 5));
    await vi.waitFor(() => expect(useActionStore().actions.map((a) => a.data.model_id)).toEqual([5]));
    expect(toasts()).toEqual({ info: [['Αλλαγή', { description: 'Κάποιος άλλαξε κάτι' }]] });
  });

  it('after stopRealtime the server sees the channel left and the connection closed', async () => {
    initRealtime();
    startRealtime();
    await realtime.waitForSubscriber(channel);
    // the client has read the server's confirmation
    await vi.waitFor(() => expect(realtimeState().subscribed).toBe(true), { timeout: 5000 });
    const before = realtime.log.length;
    expect(stopRealtime()).toBe(true);
    await vi.waitFor(() => expect(realtime.log.slice(before).map((e) => e.kind)).toEqual(['unsubscribed', 'closed']));
    expect([stopRealtime(), startRealtime()]).toEqual([false, false]);
  });

  it('a second initRealtime replaces the first connection instead of keeping both', async () => {
    const from = realtime.log.length;
    initRealtime();
    await realtime.waitForSubscriber(channel);
    const first = realtime.log.slice(from).find((e) => e.kind === 'connected')!.socketId;
    initRealtime();
    startRealtime();
    await vi.waitFor(() => {
      const later = realtime.log.slice(from);
      expect(later.some((e) => e.kind === 'closed' && e.socketId === first)).toBe(true);
      expect(later.some((e) => e.kind === 'subscribed' && e.socketId !== first)).toBe(true);
    }, { timeout: 10_000 });
    expect(realtime.subscribers(channel)).toBe(1);
    realtime.notify(1, change('User', 'updated', 8));
    await vi.waitFor(() => expect(useActionStore().actions.map((a) => a.data.model_id)).toEqual([8]));
    await new Promise((r) => setTimeout(r, 200));
    expect(useActionStore().actions).toHaveLength(1);
  });

  it('a refused authorisation gives up the subscription silently', async () => {
    useUserStore().setUser({ token: 'token-giorgos', user: MARIA });
    initRealtime();
    startRealtime();
    await vi.waitFor(() => expect(service.state.requests.some((r) => r.path === '/api/broadcasting/auth')).toBe(true));
    await new Promise((r) => setTimeout(r, 300));
    expect(realtime.subscribers(channel)).toBe(0);
    expect(toasts()).toEqual({});
  });

  it.each([
    ['no token', () => { useUserStore().token = null; }],
    ['no user', () => { useUserStore().user = null; }],
  ])('initRealtime with %s answers false and connects nothing', async (_name, clear) => {
    clear();
    const connections = realtime.log.filter((e) => e.kind === 'connected').length;
    expect(initRealtime()).toBe(false);
    expect(startRealtime()).toBe(false);
    await new Promise((r) => setTimeout(r, 100));
    expect(realtime.log.filter((e) => e.kind === 'connected').length).toBe(connections);
  });

  it('the server refuses a forged signature and answers pings', async () => {
    const ws = new WebSocket(`ws://127.0.0.1:${realtime.port}/app/wbx2k7tnd4fhzur9q3ec?protocol=7&client=test`);
    const messages: any[] = [];
    ws.on('message', (m) => messages.push(JSON.parse(String(m))));
    await vi.waitFor(() => expect(messages[0]?.event).toBe('pusher:connection_established'));
    const { socket_id } = JSON.parse(messages[0].data);
    ws.send(JSON.stringify({ event: 'pusher:subscribe', data: { channel, auth: signSubscription(socket_id, 'private-App.Models.User.2') } }));
    ws.send(JSON.stringify({ event: 'pusher:ping', data: {} }));
    ws.send(JSON.stringify({ event: 'pusher:subscribe', data: { channel, auth: signSubscription(socket_id, channel) } }));
    await vi.waitFor(() => expect(messages.map((m) => m.event)).toEqual([
      'pusher:connection_established', 'pusher:error', 'pusher:pong', 'pusher_internal:subscription_succeeded',
    ]));
    ws.close();
  });
});

describe('handling of a notice', () => {
  it('a sign-out notice shows its toast at once, signs out 1000 ms later, and stays out of the feed', async () => {
    vi.useFakeTimers();
    await handleNotice({ type: 'logout', title: 'Αποσυνδεθήκατε', message: 'Ο λογαριασμός σας απενεργοποιήθηκε.' });
    expect(toasts()).toEqual({ info: [['Αποσυνδεθήκατε', { description: 'Ο λογαριασμός σας απενεργοποιήθηκε.' }]] });
    vi.advanceTimersByTime(999);
    expect(navigations).toEqual([]);
    vi.advanceTimersByTime(1);
    expect(navigations).toEqual([{ name: 'post-logout', query: { quitApp: 'false', forced: 'true' } }]);
    expect(useActionStore().actions).toEqual([]);
  });

  it('the signed-in user\'s own change enters the feed unread, with its fields, and nothing else follows', async () => {
    const notice = change('Category', 'created', 1, { action_user: 'Μαρία Παπαδοπούλου' });
    await handleNotice(structuredClone(notice));
    expect(useActionStore().actions).toEqual([{ ...notice, read_at: null }]);
    await handleNotice({ ...structuredClone(notice), id: 'read-1', read_at: '2026-12-01T10:00:00Z' } as never);
    expect(useActionStore().actions[0].read_at).toBe('2026-12-01T10:00:00Z');
    expect([service.state.requests.length, sent().length, toasts()]).toEqual([0, 0, {}]);
  });

  it('replaces a company code by its name, "Άγνωστο" when it is unknown', async () => {
    await handleNotice(change('User', 'updated', 3, { message: 'Ο πελάτης CMPCODE-1 άλλαξε' }));
    await handleNotice(change('User', 'updated', 3, { message: 'Ο πελάτης CMPCODE-404 άλλαξε' }));
    expect(useActionStore().actions.map((a) => a.data.message)).toEqual(['Ο πελάτης Άγνωστο άλλαξε', "Ο πελάτης Άλφα Ο'Νηλ Α.Ε. άλλαξε"]);
    expect((toasts().info as unknown[][]).map((c) => (c[1] as { description: string }).description)).toEqual(["Ο πελάτης Άλφα Ο'Νηλ Α.Ε. άλλαξε", 'Ο πελάτης Άγνωστο άλλαξε']);
  });

  it.each([
    ['Category', 'deleted', 'warning'],
    ['User', 'updated', 'info'],
  ])('a %s notice (%s) shows its message in the toast as plain text', async (type, action, kind) => {
    await handleNotice(change(type, action, 3, { message: 'Ο στόχος <b>Α&amp;Β</b><br>δεν <i>έχει</i> επιτευχθεί' }));
    expect(toasts()).toEqual({ [kind]: [['Αλλαγή', { description: 'Ο στόχος Α&Β δεν έχει επιτευχθεί' }]] });
    expect(useActionStore().actions[0].data.message).toBe('Ο στόχος <b>Α&amp;Β</b><br>δεν <i>έχει</i> επιτευχθεί');
  });

  describe('category notices', () => {
    beforeEach(() => {
      service.state.collections.set('categories', [category(1, 'Πρώτη'), category(2, 'Δεύτερη νέα'), category(3, 'Τρίτη')]);
      useCategoriesStore().categories = [category(1, 'Πρώτη'), category(3, 'Τρίτη')];
    });

    it.each([
      ['created appends the fetched category', 'created', 2, [1, 3, 2], { info: [['Αλλαγή', { description: 'Κάποιος άλλαξε κάτι' }]] }],
      ['updated for an unknown id changes nothing', 'updated', 2, [1, 3], { info: [['Αλλαγή', { description: 'Κάποιος άλλαξε κάτι' }]] }],
      ['deleted removes it without a request', 'deleted', 3, [1], { warning: [['Αλλαγή', { description: 'Κάποιος άλλαξε κάτι' }]] }],
      ['a refused refetch says so', 'updated', 99, [1, 3], { error: [['Κάτι πήγε στραβά', { description: 'Η κατηγορία δεν βρέθηκε.' }]] }],
    ])('%s and then sends the whole list', async (_name, action, id, ids, expected) => {
      vi.spyOn(console, 'error').mockImplementation(() => undefined);
      await handleNotice(change('Category', action, id));
      const store = useCategoriesStore();
      expect(store.categories.map((c) => c.id)).toEqual(ids);
      expect(toasts()).toEqual(expected);
      expect(sent()).toEqual([{ event: 'categories-updated', payload: { label: 'main', data: JSON.parse(JSON.stringify(store.categories)) } }]);
      const refetch = service.state.requests.filter((r) => r.path.startsWith('/api/categories/'));
      expect(refetch.map((r) => [r.method, r.path, r.headers['content-type']])).toEqual(action === 'deleted' ? [] : [['GET', `/api/categories/${id}`, undefined]]);
    });

    it('a refetch that cannot be sent still sends the list', async () => {
      vi.spyOn(console, 'error').mockImplementation(() => undefined);
      native.on('plugin:http|fetch', () => { throw 'url not allowed'; });
      await handleNotice(change('Category', 'updated', 1));
      expect(toasts()).toEqual({ error: [['Προέκυψε σφάλμα', { description: 'Δεν είναι δυνατή η ενημέρωση της κατηγορίας. Προσπαθήστε ξανά.' }]] });
      expect(sent().map((e) => e.event)).toEqual(['categories-updated']);
    });
  });

  describe('target notices', () => {
    const target = (id: number) => ({ id, CMPCODE: 1, name: `στόχος ${id}`, type: 'thresholded', field: 'sales', value: '10', is_smaller: false, notifications: [] }) as unknown as Target;

    it('deleted removes the target and re-evaluates them all before sending the list', async () => {
      const store = useTargetsStore();
      store.targets = [target(1), target(2)];
      const order: string[] = [];
      const check = vi.spyOn(store, 'checkAllTargets').mockImplementation(async () => { order.push(`check:${sent().length}`); });
      await handleNotice(change('Target', 'deleted', 2));
      expect(check).toHaveBeenCalledTimes(1);
      expect(order).toEqual(['check:0']);
      expect(sent()).toEqual([{ event: 'targets-updated', payload: { label: 'main', data: [JSON.parse(JSON.stringify(target(1)))] } }]);
      expect(toasts()).toEqual({ warning: [['Αλλαγή', { description: 'Κάποιος άλλαξε κάτι' }]] });
    });

    it('a failed re-evaluation keeps the deletion and sends nothing', async () => {
      const store = useTargetsStore();
      store.targets = [target(1), target(2)];
      vi.spyOn(store, 'checkAllTargets').mockRejectedValue('No connection string set');
      await expect(handleNotice(change('Target', 'deleted', 2))).rejects.toBe('No connection string set');
      expect(store.targets.map((t) => t.id)).toEqual([1]);
      expect(sent()).toEqual([]);
    });

    it('a refused refetch shows exactly one error and sends nothing', async () => {
      vi.spyOn(console, 'error').mockImplementation(() => undefined);
      await handleNotice(change('Target', 'updated', 404));
      expect(toasts()).toEqual({ error: [['Κάτι πήγε στραβά', { description: expect.any(String) }]] });
      expect(sent()).toEqual([]);
    });

    it.each([
      ['created', 'target-created', [1, 7]],
      ['updated', 'target-updated', [1]],
    ])('%s puts the evaluated target in the list and sends %s', async (action, event, ids) => {
      const store = useTargetsStore();
      store.targets = [target(1)];
      service.state.collections.set('targets', [{ ...target(7), office_id: 7 }]);
      vi.spyOn(store, 'checkTarget').mockImplementation(async (t) => t);
      await handleNotice(change('Target', action, 7));
      expect(store.targets.map((t) => t.id)).toEqual(ids);
      expect(sent().map((e) => [e.event, e.payload.data.id])).toEqual([[event, 7]]);
      expect(toasts()).toEqual({ info: [['Αλλαγή', { description: 'Κάποιος άλλαξε κάτι' }]] });
    });
  });
});
