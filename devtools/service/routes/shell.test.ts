// @vitest-environment node
import { afterAll, beforeAll, beforeEach, describe, expect, it } from 'vitest';
import { startService, type RunningService } from '../server';
import { validSignature } from '../realtime/keys';

let service: RunningService;

beforeAll(async () => { service = await startService({ port: 0 }); });
afterAll(async () => { await service.close(); });
beforeEach(() => {
  service.reset();
  service.state.collections.set('categories', [
    { id: 1, office_id: 7, name: 'Μεγάλοι', color: '#112233', description: null, show_in_dashboard: true, customers: [12] },
    { id: 2, office_id: 8, name: 'Άλλου γραφείου', color: '#445566', description: null, show_in_dashboard: false, customers: [] },
  ]);
});

async function call(method: string, path: string, token?: string, body?: unknown) {
  const headers: Record<string, string> = { Accept: 'application/json', 'Content-Type': 'application/json' };
  if (token !== undefined) headers.Authorization = `Bearer ${token}`;
  const response = await fetch(service.url + path, { method, headers, body: body === undefined ? undefined : JSON.stringify(body) });
  return { status: response.status, body: await response.json().catch(() => undefined) };
}

describe('categories', () => {
  it.each([
    ['GET', '/api/categories', undefined, undefined, 401],
    ['GET', '/api/categories/2', 'token-maria', undefined, 404],
    ['POST', '/api/categories', 'token-giorgos', { name: 'Νέα', color: '#000000' }, 403],
    ['POST', '/api/categories', 'token-maria', { name: 'Νέ', color: 'red' }, 422],
    ['PUT', '/api/categories/1', 'token-maria', { show_in_dashboard: 'yes' }, 422],
    ['DELETE', '/api/categories/2', 'token-maria', undefined, 404],
    ['POST', '/api/categories/1/customers', 'token-maria', { cmpcode: '12' }, 422],
    ['POST', '/api/categories/1/customers', 'token-giorgos', { cmpcode: 12 }, 403],
  ])('%s %s refuses (%s)', async (method, path, token, body, status) => {
    const reply = await call(method, path, token, body);
    expect(reply.status).toBe(status);
    expect(reply.body).toHaveProperty('message');
  });

  it('lists the own office only, and an assignment moves the customer', async () => {
    expect((await call('GET', '/api/categories', 'token-maria')).body.map((c: { id: number }) => c.id)).toEqual([1]);
    const created = await call('POST', '/api/categories', 'token-maria', { name: 'Νέοι', color: '#abcdef', description: null, show_in_dashboard: false, customers: [] });
    expect(created).toMatchObject({ status: 201, body: { id: 3, office_id: 7, customers: [] } });
    await call('POST', '/api/categories/3/customers', 'token-maria', { cmpcode: 12 });
    const list = (await call('GET', '/api/categories', 'token-maria')).body;
    expect(list.map((c: { id: number; customers: number[] }) => [c.id, c.customers])).toEqual([[1, []], [3, [12]]]);
  });
});

describe('activity feed and versions', () => {
  it('marks the own office\'s entries read', async () => {
    service.state.collections.set('actions', [
      { id: 1, office_id: 7, read_at: null, created_at: 'x', data: {} },
      { id: 2, office_id: 8, read_at: null, created_at: 'x', data: {} },
    ]);
    expect((await call('POST', '/api/actions/mark-all-as-read', 'token-maria')).status).toBe(200);
    const feed = (await call('GET', '/api/actions', 'token-maria')).body;
    expect(feed).toHaveLength(1);
    expect(feed[0].read_at).not.toBeNull();
    expect(feed[0]).not.toHaveProperty('office_id');
  });

  it('answers the latest version before sign-in, and 404 while none is published', async () => {
    expect((await call('GET', '/api/app-versions/latest', 'null')).status).toBe(404);
    service.state.collections.set('latestVersion', { id: 1, version: '0.9.0', pub_date: '2026-12-01', notes: '{}' });
    expect(await call('GET', '/api/app-versions/latest', 'null')).toMatchObject({ status: 200, body: { version: '0.9.0' } });
  });
});

describe('channel authorisation', () => {
  it.each([
    ['the own channel is signed', 'token-maria', { socket_id: '123.456', channel_name: 'private-App.Models.User.1' }, 200],
    ['another user\'s channel is refused', 'token-giorgos', { socket_id: '123.456', channel_name: 'private-App.Models.User.1' }, 403],
    ['a missing socket id is refused', 'token-maria', { channel_name: 'private-App.Models.User.1' }, 422],
    ['no session is refused', undefined, { socket_id: '123.456', channel_name: 'private-App.Models.User.1' }, 401],
  ])('%s', async (_name, token, body, status) => {
    const reply = await call('POST', '/api/broadcasting/auth', token, body);
    expect(reply.status).toBe(status);
    if (status === 200) {
      expect(reply.body.auth).toMatch(/^wbx2k7tnd4fhzur9q3ec:[0-9a-f]{64}$/);
      expect(validSignature(reply.body.auth, body.socket_id!, body.channel_name)).toBe(true);
      expect(validSignature(reply.body.auth, '123.457', body.channel_name)).toBe(false);
    }
  });
});
