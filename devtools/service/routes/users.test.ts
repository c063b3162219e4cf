// @vitest-environment node
import { afterAll, beforeAll, beforeEach, describe, expect, it } from 'vitest';
import { startService, type RunningService } from '../server';

let service: RunningService;

beforeAll(async () => { service = await startService({ port: 0 }); });
afterAll(async () => { await service.close(); });
beforeEach(() => { service.reset(); });

async function call(method: string, path: string, token: string, body?: unknown) {
  const response = await fetch(service.url + path, {
    method, headers: { Authorization: `Bearer ${token}`, 'Content-Type': 'application/json', Accept: 'application/json' },
    body: body === undefined ? undefined : JSON.stringify(body),
  });
  return { status: response.status, body: await response.json().catch(() => undefined) };
}

const newUser = { name: 'Νίκος', email: 'nikos@x.test', permissions: ['view targets'] };

describe('office users', () => {
  it.each([
    ['another office\'s list', 'GET', '/api/offices/8/users', 'token-maria', undefined, 403],
    ['a list without "view users"', 'GET', '/api/offices/7/users', 'token-giorgos', undefined, 403],
    ['creating without "create users"', 'POST', '/api/users/register', 'token-giorgos', newUser, 403],
    ['an unknown permission key', 'POST', '/api/users/register', 'token-maria', { ...newUser, permissions: ['root'] }, 422],
    ['changing another office\'s user', 'PUT', '/api/users/3', 'token-maria', newUser, 404],
    ['deleting oneself', 'DELETE', '/api/offices/7/users/1', 'token-maria', undefined, 403],
  ])('refuses %s', async (_name, method, path, token, body, status) => {
    expect((await call(method, path, token, body)).status).toBe(status);
  });

  it('creates, changes and deletes a user of the office; the deleted user\'s session ends', async () => {
    const created = await call('POST', '/api/users/register', 'token-maria', newUser);
    expect(created.status).toBe(201);
    expect(created.body.user).not.toHaveProperty('password');
    const id = created.body.user.id;
    expect((await call('PUT', `/api/users/${id}`, 'token-maria', { ...newUser, name: 'Νίκος Α.' })).status).toBe(200);
    const list = (await call('GET', '/api/offices/7/users', 'token-maria')).body as { id: number; name: string }[];
    expect(list.find((u) => u.id === id)?.name).toBe('Νίκος Α.');
    expect((await call('DELETE', '/api/offices/7/users/2', 'token-maria')).status).toBe(200);
    expect((await call('GET', '/api/permissions', 'token-giorgos')).status).toBe(401);
  });
});
