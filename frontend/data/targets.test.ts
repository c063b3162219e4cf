// @vitest-environment node
// The targets store: its web requests against a scripted service, its evaluation against the
// target metrics statement run on the fixture ledger.
import { afterAll, beforeAll, beforeEach, describe, expect, it, vi } from 'vitest';
import { createPinia, setActivePinia } from 'pinia';
import { openLedger, type Ledger } from '../../tests/ledger/ledger';

type Reply = { status: number; body?: unknown; raw?: string };

const env = vi.hoisted(() => ({
  ledger: undefined as unknown as { run(sql: string): Promise<unknown> },
  routes: new Map<string, Reply | (() => Reply)>(),
  requests: [] as { method: string; url: string; headers: Record<string, string>; body?: unknown }[],
  queries: 0,
  failQueries: false,
  events: [] as { event: string; data: unknown }[],
}));

vi.mock('./sql/dialect', async (importOriginal) => {
  const original = await importOriginal<typeof import('./sql/dialect')>();
  const pinned = original.postgresDialect({ now: "TIMESTAMP '2025-06-15 12:00:00'" });
  return { ...original, activeDialect: () => pinned };
});

vi.mock('@/shell/bridge', async (importOriginal) => ({
  ...(await importOriginal<typeof import('@/shell/bridge')>()),
  runSqlQuery: vi.fn(async (query: string) => {
    env.queries += 1;
    if (env.failQueries) throw 'Failed to connect to the database using the connection string';
    return env.ledger.run(query);
  }),
}));

vi.mock('@/shell/native', async (importOriginal) => ({
  ...(await importOriginal<typeof import('@/shell/native')>()),
  httpFetch: vi.fn(async (url: string, init: { method?: string; headers?: Record<string, string>; body?: string }) => {
    const method = init.method ?? 'GET';
    const path = new URL(url).pathname;
    env.requests.push({ method, url, headers: init.headers ?? {}, body: init.body === undefined ? undefined : JSON.parse(init.body) });
    const route = env.routes.get(`${method} ${path}`);
    if (!route) throw new TypeError('network failure');
    const reply = typeof route === 'function' ? route() : route;
    return new Response(reply.raw ?? (reply.body === undefined ? null : JSON.stringify(reply.body)), { status: reply.status });
  }),
}));

vi.mock('@/shell/events', async (importOriginal) => ({
  ...(await importOriginal<typeof import('@/shell/events')>()),
  emitEvent: vi.fn((event: string, data: unknown) => { env.events.push({ event, data: JSON.parse(JSON.stringify(data)) }); }),
}));

vi.mock('@/shell/toast', () => ({
  toast: { success: vi.fn(), info: vi.fn(), warning: vi.fn(), error: vi.fn() },
}));

vi.mock('@/auth/databaseSettings', () => ({
  useDatabaseSettingsStore: () => ({ databaseSettings: { database: 'postgres' } }),
}));

import { API_BASE } from '@/settings';
import { useUserStore } from '@/shell';
import { toast } from '@/shell/toast';
import {
  evaluateTarget, targetTests, useTargetsStore, withCurrentValue, type Target, type TargetNotification,
} from './targets';
import type { TargetMetricsRow } from './statements/targetMetrics';

let ledger: Ledger;
beforeAll(async () => { ledger = await openLedger(); env.ledger = ledger; }, 120_000);
afterAll(async () => { await ledger?.close(); });

let nextId = 100;
function notification(overrides: Partial<TargetNotification> = {}): TargetNotification {
  return {
    id: nextId++, target_id: 0, title: 'Ειδοποίηση', message: 'Ο στόχος <b>επετεύχθη</b>',
    is_achieve: true, is_active: true, notify_from: '2025-06-01', ...overrides,
  };
}
function target(overrides: Partial<Target> = {}, notes: Partial<TargetNotification>[] = []): Target {
  const id = nextId++;
  return {
    id, CMPCODE: 1, name: 'Μισθοδοσία', type: 'thresholded', field: 'total_payroll', value: '300.00',
    is_smaller: false, notifications: notes.map((n) => notification({ target_id: id, ...n })), ...overrides,
  };
}

beforeEach(() => {
  vi.useFakeTimers({ now: new Date(2025, 5, 15, 9, 30, 0), toFake: ['Date'] });
  setActivePinia(createPinia());
  useUserStore().token = 'secret-token';
  env.routes = new Map();
  env.requests = [];
  env.queries = 0;
  env.failQueries = false;
  env.events = [];
  for (const fn of Object.values(toast)) vi.mocked(fn).mockClear();
  vi.spyOn(console, 'error').mockImplementation(() => undefined);
});

describe('the two tests', () => {
  it.each([
    // type, goal, is_smaller, current, achieved, not achieved
    ['relational', -0.1, false, -0.12, true, false],
    ['relational', -0.1, true, -0.12, true, false],
    ['relational', -0.1, false, -0.05, false, true],
    ['relational', 0.1, true, 0.15, true, false],
    ['relational', 0, false, 0, true, true],
    ['thresholded', 10000, false, 10000, true, true],
    ['thresholded', 10000, false, 9999.99, false, true],
    ['thresholded', '500.5', true, 400, true, false],
    ['thresholded', 500, true, 600, false, true],
    ['thresholded', 'abc', false, 5, false, false],
    ['thresholded', 5, false, undefined, false, false],
    ['thresholded', 5, false, '7', false, false],
    ['other', 5, false, 7, true, false],
  ] as const)('%s goal %j (is_smaller %s) with %j', (type, value, is_smaller, current, achieved, notAchieved) => {
    expect(targetTests({ type, value, is_smaller }, current)).toEqual({ achieved, notAchieved });
  });

  it('keeps exactly one current-value suffix', () => {
    const once = withCurrentValue('Αύξηση <b>τζίρου</b>', 'relational', 0.12);
    expect(once).toBe('Αύξηση <b>τζίρου</b> Τρέχουσα τιμή: <strong>12%</strong>');
    const twice = withCurrentValue(once, 'relational', 0.15);
    expect(twice).toBe('Αύξηση <b>τζίρου</b> Τρέχουσα τιμή: <strong>15%</strong>');
    expect(withCurrentValue(null, 'thresholded', 0.35)).toMatch(/^ Τρέχουσα τιμή: <strong>0,35\s€<\/strong>$/);
    // a thresholded target on a fraction field: a percentage, as its goal
    expect(withCurrentValue(null, 'thresholded', 0.35, 'gross_profit_percent')).toBe(' Τρέχουσα τιμή: <strong>35%</strong>');
    expect(withCurrentValue(null, 'thresholded', 0.3512, 'gross_profit_percent')).toBe(' Τρέχουσα τιμή: <strong>35,12%</strong>');
    expect(withCurrentValue(null, 'thresholded', 0.35, 'tameio')).toMatch(/0,35\s€/);
    expect(withCurrentValue('', 'thresholded', 10000)).toMatch(/10\.000\s€/);
  });
});

describe('evaluation', () => {
  it('a fired thresholded target on the gross-profit share gives its current value as a percentage', () => {
    const t = target({ name: '% Μικτού Κέρδους', field: 'gross_profit_percent', value: 0.3 }, [{ is_achieve: true, message: 'Ο στόχος' }]);
    const [fired] = evaluateTarget(t, { CMPCODE: 1, gross_profit_percent: 0.35 } as unknown as TargetMetricsRow, new Date());
    expect(fired.message).toBe('Ο στόχος Τρέχουσα τιμή: <strong>35%</strong>');
  });
  it('fires both notifications of a target whose value equals its goal', async () => {
    const store = useTargetsStore();
    store.targets = [target({}, [{ is_achieve: true }, { is_achieve: false }, { is_achieve: true, is_active: false }])];
    await store.checkAllTargets();
    expect(env.queries).toBe(1);
    expect(store.targets[0].currently_achieved).toBe(true);
    expect(store.notificationsToTrigger).toHaveLength(2);
    expect(store.achieveNotificationsToTrigger).toHaveLength(1);
    expect(store.nonAchieveNotificationsToTrigger).toHaveLength(1);
    const [fired] = store.notificationsToTrigger;
    expect(fired).toMatchObject({ CMPCODE: 1, type: 'thresholded' });
    expect(fired.message).toMatch(/^Ο στόχος <b>επετεύχθη<\/b> Τρέχουσα τιμή: <strong>300\s€<\/strong>$/);
    // the fired entries are the records of the target's list
    expect(store.notificationsToTrigger[0]).toBe(store.targets[0].notifications[0]);
  });

  it.each([
    ['2025-06-15', true], ['2025-06-15T23:00:00', true], ['2025-06-16', false], ['not a date', false],
  ])('examines a notification dated %s: %s', async (notify_from, fires) => {
    const store = useTargetsStore();
    store.targets = [target({}, [{ notify_from }])];
    await store.checkAllTargets();
    expect(store.notificationsToTrigger.length).toBe(fires ? 1 : 0);
  });

  it('runs one statement for all customers and skips customers without lines', async () => {
    const store = useTargetsStore();
    store.targets = [
      target({ type: 'relational', field: 'yoy_results', value: -0.1 }, [{ is_achieve: true }]),
      target({ CMPCODE: 3, currently_achieved: true }, [{ is_achieve: true }, { is_achieve: false }]),
      target({ CMPCODE: 5, field: 'current_year_turnover', value: 0 }, [{ is_achieve: false }]),
      target({ field: 'no_such_field' }, [{ is_achieve: true }, { is_achieve: false }]),
      target({ type: 'weekly' }, [{ is_achieve: true }]),
    ];
    await store.checkAllTargets();
    expect(env.queries).toBe(1);
    expect(store.targets.map((t) => t.currently_achieved)).toEqual([true, true, true, false, true]);
    expect(store.notificationsToTrigger.map((n) => n.target_id)).toEqual([store.targets[0].id, store.targets[2].id]);
    expect(store.notificationsToTrigger[0].message).toContain('<strong>-17%</strong>');
  });

  it('without targets asks nothing; targets without notifications still get their achievement', async () => {
    const store = useTargetsStore();
    store.notificationsToTrigger = [notification()];
    await store.checkAllTargets();
    expect(env.queries).toBe(0);
    expect(store.notificationsToTrigger).toEqual([]);
    expect(store.lastCheck).toEqual(new Date(2025, 5, 15, 9, 30, 0));
    store.targets = [target({ currently_achieved: false })];
    await store.checkAllTargets();
    expect(env.queries).toBe(1);
    expect(store.notificationsToTrigger).toEqual([]);
    expect(store.targets[0].currently_achieved).toBe(true);
  });

  it('re-evaluates one target, replacing only its own fired entries', async () => {
    const store = useTargetsStore();
    const other = notification({ target_id: 999 });
    const t = target({}, [{ is_achieve: true, message: 'x Τρέχουσα τιμή: <strong>1 €</strong>' }]);
    store.targets = [t];
    store.notificationsToTrigger = [other, notification({ target_id: t.id })];
    await store.checkTarget(store.targets[0]);
    expect(store.notificationsToTrigger.map((n) => n.target_id)).toEqual([999, t.id]);
    expect(store.targets[0].notifications[0].message).toMatch(/^x Τρέχουσα τιμή: <strong>300\s€<\/strong>$/);
    expect(store.lastCheck).toEqual(new Date(2025, 5, 15, 9, 30, 0));
  });

  it('returns the evaluated target with returnOnly and leaves the list alone', async () => {
    const store = useTargetsStore();
    store.targets = [target()];
    const fresh = target({ id: store.targets[0].id, value: 1000 });
    const returned = await store.checkTarget(fresh, true);
    expect(returned).toBe(fresh);
    expect(fresh.currently_achieved).toBe(false);
    expect(store.targets[0].value).toBe('300.00');
    const lonely = target({ CMPCODE: 3 });
    expect(await store.checkTarget(lonely, true)).toBe(lonely);
    expect(lonely.currently_achieved).toBeUndefined();
  });

  it('leaves everything unchanged when the statement fails', async () => {
    const store = useTargetsStore();
    store.targets = [target({}, [{}])];
    env.failQueries = true;
    await expect(store.checkAllTargets()).rejects.toBeTruthy();
    expect(store.lastCheck).toBeNull();
    expect(store.targets[0].currently_achieved).toBeUndefined();
  });

  it('lists the targets of one customer', () => {
    const store = useTargetsStore();
    store.targets = [target({ CMPCODE: 1 }), target({ CMPCODE: 2 }), target({ CMPCODE: 1 })];
    expect(store.getCMPTargets(1)).toHaveLength(2);
    expect(store.getCMPTargets('2')[0]).toBe(store.targets[1]);
    expect(store.getCMPTargets(404)).toEqual([]);
  });
});

describe('web requests', () => {
  const headers = { Authorization: 'Bearer secret-token', 'Content-Type': 'application/json', Accept: 'application/json' };

  it('loads the targets, and reports refusals and exceptions', async () => {
    const store = useTargetsStore();
    const list = [target()];
    env.routes.set('GET /api/targets', { status: 200, body: list });
    await store.loadTargets();
    expect(store.targets).toEqual(list);
    expect(env.requests[0]).toMatchObject({ method: 'GET', url: `${API_BASE}/api/targets`, headers });
    env.routes.set('GET /api/targets', { status: 403, body: { message: 'no' } });
    await store.loadTargets();
    env.routes.delete('GET /api/targets');
    await store.loadTargets();
    expect(vi.mocked(toast.error).mock.calls).toEqual([
      ['Κάτι πήγε στραβά', { description: 'Δεν είναι δυνατή η φόρτωση των στόχων.' }],
      ['Προέκυψε σφάλμα', { description: 'Δεν είναι δυνατή η φόρτωση των στόχων.' }],
    ]);
    expect(store.targets).toEqual(list);
    expect(toast.success).not.toHaveBeenCalled();
  });

  it('creates a target, evaluates it and announces it', async () => {
    const store = useTargetsStore();
    const created = target({}, [{ is_achieve: true }]);
    env.routes.set('POST /api/targets', { status: 201, body: created });
    const note = { title: 't', message: 'm', is_achieve: true, is_active: true, notify_from: '2025-06-01' };
    await store.createTarget({ CMPCODE: 1, name: 'Μισθοδοσία', type: 'thresholded', field: 'total_payroll', value: 300, is_smaller: false }, [note]);
    expect(env.requests[0].body).toEqual({
      CMPCODE: 1, name: 'Μισθοδοσία', type: 'thresholded', field: 'total_payroll', value: 300, is_smaller: false, notifications: [note],
    });
    expect(store.targets.map((t) => t.id)).toEqual([created.id]);
    expect(store.targets[0].currently_achieved).toBe(true);
    expect(store.notificationsToTrigger).toHaveLength(1);
    expect(env.events).toEqual([{ event: 'target-created', data: expect.objectContaining({ id: created.id, currently_achieved: true }) }]);
    expect(toast.success).toHaveBeenCalledWith('Επιτυχής προσθήκη στόχου', { description: 'Ο στόχος προστέθηκε επιτυχώς και η λίστα ενημερώθηκε.' });
  });

  it('takes the exception path for a refusal that is not JSON, and after a failed evaluation', async () => {
    const store = useTargetsStore();
    const fields = { CMPCODE: 1, name: 'n', type: 'thresholded', field: 'total_payroll', value: 1, is_smaller: false };
    env.routes.set('POST /api/targets', { status: 500, raw: '<html>' });
    await store.createTarget(fields);
    env.routes.set('POST /api/targets', { status: 422, body: { message: 'bad', errors: {} } });
    await store.createTarget(fields);
    env.routes.set('POST /api/targets', { status: 201, body: target() });
    env.failQueries = true;
    await store.createTarget(fields);
    expect(vi.mocked(toast.error).mock.calls.map((c) => c[0])).toEqual(['Προέκυψε σφάλμα', 'Κάτι πήγε στραβά', 'Προέκυψε σφάλμα']);
    expect(toast.success).toHaveBeenCalledTimes(1);
    expect(store.targets).toHaveLength(1); // the change made before the failure stays
    expect(env.events).toEqual([]);
  });

  it('updates a target by its id and announces the evaluated reply', async () => {
    const store = useTargetsStore();
    const old = target({ value: 1 });
    store.targets = [target(), old];
    const reply = { ...old, value: '500', name: 'νέο' };
    env.routes.set(`PUT /api/targets/${old.id}`, { status: 200, body: reply });
    await store.updateTarget({ id: old.id, field: old.field, name: 'νέο', value: 500, is_smaller: false });
    expect(env.requests[0]).toMatchObject({ method: 'PUT', headers, body: { id: old.id, name: 'νέο', value: 500 } });
    expect(store.targets[1]).toMatchObject({ name: 'νέο', value: '500', currently_achieved: false });
    expect(env.events).toEqual([{ event: 'target-updated', data: expect.objectContaining({ id: old.id, currently_achieved: false }) }]);
    expect(toast.success).toHaveBeenCalledWith('Επιτυχής ενημέρωση στόχου', { description: 'Ο στόχος ενημερώθηκε επιτυχώς και η λίστα ενημερώθηκε.' });
  });

  it('deletes a target without reading the reply and announces the whole list', async () => {
    const store = useTargetsStore();
    const gone = target({}, [{}]);
    store.targets = [gone, target({}, [{}])];
    await store.checkAllTargets();
    env.routes.set(`DELETE /api/targets/${gone.id}`, { status: 204 });
    await store.deleteTarget(gone);
    expect(env.requests.at(-1)).toMatchObject({ method: 'DELETE', headers, body: undefined });
    expect(store.targets.map((t) => t.id)).not.toContain(gone.id);
    expect(store.notificationsToTrigger.map((n) => n.target_id)).not.toContain(gone.id);
    expect(env.events).toEqual([{ event: 'targets-updated', data: [expect.objectContaining({ id: store.targets[0].id })] }]);
    expect(toast.success).toHaveBeenCalledWith('Επιτυχής αφαίρεση στόχου', { description: 'Ο στόχος αφαιρέθηκε επιτυχώς και η λίστα ενημερώθηκε.' });
  });

  it('adds, changes and removes notifications of a loaded target', async () => {
    const store = useTargetsStore();
    const t = target();
    store.targets = [t];
    const added = notification({ target_id: t.id, is_achieve: true });
    env.routes.set(`POST /api/targets/${t.id}/notifications`, { status: 201, body: added });
    await store.createTargetNotification(t.id, { title: 'a', message: 'b', is_achieve: true, is_active: true, notify_from: '2025-06-01' });
    expect(store.targets[0].notifications.map((n) => n.id)).toEqual([added.id]);
    expect(store.notificationsToTrigger.map((n) => n.id)).toEqual([added.id]);

    env.routes.set(`PUT /api/targets/${t.id}/notifications/${added.id}`, { status: 200, body: { ...added, is_active: false } });
    await store.updateTargetNotification({ id: added.id, target_id: t.id, is_active: false });
    expect(env.requests.at(-1)!.body).toEqual({ id: added.id, target_id: t.id, is_active: false });
    expect(store.targets[0].notifications[0].is_active).toBe(false);
    expect(store.notificationsToTrigger).toEqual([]);

    env.routes.set(`PUT /api/targets/${t.id}/notifications/${added.id}`, { status: 200, body: added });
    await store.updateTargetNotification({ id: added.id, target_id: t.id, is_active: true });
    expect(store.notificationsToTrigger).toHaveLength(1);
    env.routes.set(`DELETE /api/targets/${t.id}/notifications/${added.id}`, { status: 200 });
    await store.deleteTargetNotification({ id: added.id, target_id: t.id });
    expect(store.targets[0].notifications).toEqual([]);
    expect(store.notificationsToTrigger).toEqual([]);
    expect(env.events.map((e) => e.event)).toEqual(['target-updated', 'target-updated', 'target-updated', 'target-updated']);
    expect(vi.mocked(toast.success).mock.calls.map((c) => c[0])).toEqual([
      'Επιτυχής προσθήκη ειδοποίησης', 'Επιτυχής ενημέρωση ειδοποίησης', 'Επιτυχής ενημέρωση ειδοποίησης', 'Επιτυχής αφαίρεση ειδοποίησης',
    ]);
  });

  it('shows the exception notice for a notification of a target that is not loaded', async () => {
    const store = useTargetsStore();
    store.targets = [target()];
    env.routes.set('POST /api/targets/4040/notifications', { status: 201, body: notification({ target_id: 4040 }) });
    await store.createTargetNotification(4040, { title: 'a', message: 'b', is_achieve: true, is_active: true, notify_from: '2025-06-01' });
    expect(toast.error).toHaveBeenCalledWith('Προέκυψε σφάλμα', { description: 'Δεν είναι δυνατή η προσθήκη της ειδοποίησης.' });
    expect(store.targets[0].notifications).toEqual([]);
    expect(env.events).toEqual([]);
  });
});
