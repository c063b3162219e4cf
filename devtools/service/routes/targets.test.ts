// @vitest-environment node
// The targets endpoints of the stand-in, driven by the real targets store over loopback HTTP,
// with the target metrics statement run on the fixture ledger.
import { afterAll, beforeAll, beforeEach, describe, expect, it, vi } from 'vitest';
import { createPinia, setActivePinia } from 'pinia';
import { startService, type RunningService } from '../server';
import { loadFixture } from '../state';
import type { TargetRecord } from './targets';
import { openLedger, type Ledger } from '../../../tests/ledger/ledger';

const env = vi.hoisted(() => ({
  service: undefined as unknown as { url: string },
  ledger: undefined as unknown as { run(sql: string): Promise<unknown> },
}));

vi.mock('@/data/sql/dialect', async (importOriginal) => {
  const original = await importOriginal<typeof import('@/data/sql/dialect')>();
  const pinned = original.postgresDialect({ now: "TIMESTAMP '2025-06-15 12:00:00'" });
  return { ...original, activeDialect: () => pinned };
});

vi.mock('@/shell/bridge', async (importOriginal) => ({
  ...(await importOriginal<typeof import('@/shell/bridge')>()),
  runSqlQuery: (query: string) => env.ledger.run(query),
}));

vi.mock('@/shell/native', async (importOriginal) => ({
  ...(await importOriginal<typeof import('@/shell/native')>()),
  httpFetch: (url: string, init: RequestInit) => {
    const target = new URL(url);
    return fetch(env.service.url + target.pathname, init);
  },
}));

vi.mock('@/shell/events', async (importOriginal) => ({
  ...(await importOriginal<typeof import('@/shell/events')>()),
  emitEvent: vi.fn(),
}));

vi.mock('@/shell/toast', () => ({ toast: { success: vi.fn(), info: vi.fn(), warning: vi.fn(), error: vi.fn() } }));

vi.mock('@/auth/databaseSettings', () => ({
  useDatabaseSettingsStore: () => ({ databaseSettings: { database: 'postgres' } }),
}));

import { useUserStore } from '@/shell';
import { toast } from '@/shell/toast';
import { useTargetsStore } from '@/data/targets';

const seeded: TargetRecord[] = [
  {
    id: 1, office_id: 7, CMPCODE: 1, name: 'Κύκλος εργασιών', type: 'relational', field: 'yoy_turnover', value: '0.50',
    is_smaller: false,
    notifications: [{ id: 1, target_id: 1, title: 'Επίτευξη', message: 'Ο τζίρος ανέβηκε', is_achieve: true, is_active: true, notify_from: '2025-01-01' }],
  },
  { id: 2, office_id: 8, CMPCODE: 2, name: 'Άλλου γραφείου', type: 'thresholded', field: 'tameio', value: '1', is_smaller: false, notifications: [] },
];

let service: RunningService;
let ledger: Ledger;
beforeAll(async () => {
  service = await startService({ port: 0 });
  ledger = await openLedger();
  env.service = service;
  env.ledger = ledger;
}, 120_000);
afterAll(async () => { await service?.close(); await ledger?.close(); });

beforeEach(() => {
  vi.useFakeTimers({ now: new Date(2025, 5, 15, 9, 0, 0), toFake: ['Date'] });
  service.reset({ ...loadFixture(), targets: seeded });
  setActivePinia(createPinia());
  useUserStore().token = 'token-maria';
  vi.mocked(toast.error).mockClear();
});

async function call(method: string, path: string, token?: string, body?: unknown) {
  const headers: Record<string, string> = { Accept: 'application/json', 'Content-Type': 'application/json' };
  if (token) headers.Authorization = `Bearer ${token}`;
  const response = await fetch(service.url + path, { method, headers, body: body === undefined ? undefined : JSON.stringify(body) });
  return { status: response.status, body: await response.json().catch(() => undefined) };
}

describe('targets endpoints', () => {
  it('list only the office\'s own targets and refuse other offices\' and strangers', async () => {
    const mine = await call('GET', '/api/targets', 'token-maria');
    expect(mine.status).toBe(200);
    expect(mine.body.map((t: { id: number }) => t.id)).toEqual([1]);
    expect(mine.body[0]).not.toHaveProperty('office_id');
    expect((await call('GET', '/api/targets/2', 'token-maria')).status).toBe(404);
    expect((await call('GET', '/api/targets/1', 'token-eleni')).status).toBe(404);
    expect((await call('GET', '/api/targets')).status).toBe(401);
    expect((await call('DELETE', '/api/targets/2', 'token-maria')).status).toBe(404);
  });

  it.each([
    [{ CMPCODE: 1, name: 'x', type: 'weekly', field: 'tameio', value: 1, is_smaller: false }, ['type']],
    [{ CMPCODE: '1', type: 'relational', field: 'yoy_buy', value: 'much', is_smaller: 'no' }, ['CMPCODE', 'name', 'value', 'is_smaller']],
    [{ CMPCODE: 1, name: 'x', type: 'thresholded', field: 'tameio', value: 1, is_smaller: true, notifications: [{ title: 't' }] },
      ['notifications.0.message', 'notifications.0.is_achieve', 'notifications.0.is_active', 'notifications.0.notify_from']],
  ])('refuse invalid input %j', async (body, fields) => {
    const reply = await call('POST', '/api/targets', 'token-maria', body);
    expect(reply.status).toBe(422);
    expect(Object.keys(reply.body.errors)).toEqual(fields);
  });
});

describe('the targets store against the stand-in', () => {
  it('goes through every request and keeps the store and the service in step', async () => {
    const store = useTargetsStore();
    await store.loadTargets();
    expect(store.targets.map((t) => t.id)).toEqual([1]);
    expect(typeof store.targets[0].value).toBe('string');

    await store.checkAllTargets();
    // company 1 turnover rose 61 %: the goal of a 50 % rise is reached
    expect(store.targets[0].currently_achieved).toBe(true);
    expect(store.notificationsToTrigger.map((n) => n.id)).toEqual([1]);

    const created = await store.createTarget(
      { CMPCODE: 1, name: 'Ταμείο', type: 'thresholded', field: 'tameio', value: 2000, is_smaller: false },
      [{ title: 'Χαμηλό ταμείο', message: 'Το ταμείο είναι κάτω από 2000', is_achieve: false, is_active: true, notify_from: '2025-06-15' }],
    );
    expect(created).toMatchObject({ CMPCODE: 1, value: '2000', currently_achieved: false });
    expect(store.nonAchieveNotificationsToTrigger).toHaveLength(1);
    const id = created!.id;

    await store.updateTarget({ id, field: 'tameio', name: 'Ταμείο', value: 1000, is_smaller: false });
    expect(store.targets.find((t) => t.id === id)).toMatchObject({ value: '1000', currently_achieved: true });
    expect(store.nonAchieveNotificationsToTrigger).toHaveLength(0);

    await store.createTargetNotification(id, { title: 'Ταμείο ΟΚ', message: 'Εντάξει', is_achieve: true, is_active: true, notify_from: '2025-06-01' });
    const added = store.targets.find((t) => t.id === id)!.notifications.at(-1)!;
    expect(store.achieveNotificationsToTrigger.map((n) => n.id)).toContain(added.id);

    await store.updateTargetNotification({ id: added.id, target_id: id, is_active: false });
    expect(store.achieveNotificationsToTrigger.map((n) => n.id)).not.toContain(added.id);
    await store.deleteTargetNotification({ id: added.id, target_id: id });
    await store.deleteTarget({ id });

    expect(toast.error).not.toHaveBeenCalled();
    const left = service.state.collections.get('targets') as TargetRecord[];
    expect(left.map((t) => t.id)).toEqual([1, 2]);
    const sent = service.state.requests.filter((r) => r.path.startsWith('/api/targets'));
    expect(sent.map((r) => `${r.method} ${r.path}`)).toEqual([
      'GET /api/targets',
      'POST /api/targets',
      `PUT /api/targets/${id}`,
      `POST /api/targets/${id}/notifications`,
      `PUT /api/targets/${id}/notifications/${added.id}`,
      `DELETE /api/targets/${id}/notifications/${added.id}`,
      `DELETE /api/targets/${id}`,
    ]);
    for (const r of sent) {
      expect(r.headers).toMatchObject({ authorization: 'Bearer token-maria', accept: 'application/json', 'content-type': 'application/json' });
    }
  });
});
