// @vitest-environment node
import { afterAll, beforeAll, beforeEach, describe, expect, it } from 'vitest';
import { startService, type RunningService } from './server';
import type { RouteModule } from './http';

let service: RunningService;
const extra: RouteModule = (add) => add('GET', '/api/things/:id', (req) => ({ status: 200, body: { id: req.params.id } }));

beforeAll(async () => { service = await startService({ port: 0, modules: [extra] }); });
afterAll(async () => { await service.close(); });
beforeEach(() => service.reset());

async function call(method: string, path: string, { token, body }: { token?: string; body?: string | object } = {}) {
  const headers: Record<string, string> = { Accept: 'application/json', 'Content-Type': 'application/json' };
  if (token) headers.Authorization = `Bearer ${token}`;
  const response = await fetch(service.url + path, {
    method, headers, body: body === undefined ? undefined : typeof body === 'string' ? body : JSON.stringify(body),
  });
  return { status: response.status, body: await response.json().catch(() => undefined) };
}

describe('the stand-in web service', () => {
  it.each([
    ['GET', '/api/users/me', undefined],
    ['GET', '/api/users/me', 'no-such-token'],
    ['PUT', '/api/users/me', undefined],
    ['PUT', '/api/users/me/password', 'Bearer-less'],
    ['POST', '/api/logout', undefined],
    ['PUT', '/api/offices/7', undefined],
  ])('refuses %s %s without a valid bearer token', async (method, path, token) => {
    expect(await call(method, path, { token, body: method === 'GET' ? undefined : {} })).toEqual({ status: 401, body: { message: 'Unauthenticated.' } });
  });

  it('answers unknown paths and methods, and bodies that are not JSON, with an ErrorReply', async () => {
    expect(await call('GET', '/api/nothing')).toMatchObject({ status: 404, body: { message: expect.any(String) } });
    expect(await call('DELETE', '/api/users/me', { token: 'token-maria' })).toMatchObject({ status: 405 });
    expect(await call('PUT', '/api/users/me', { token: 'token-maria', body: '{"name":' })).toMatchObject({ status: 400 });
  });

  it('signs a session out: the token no longer works', async () => {
    expect((await call('POST', '/api/logout', { token: 'token-maria' })).status).toBe(200);
    expect((await call('GET', '/api/users/me', { token: 'token-maria' })).status).toBe(401);
    expect((await call('GET', '/api/users/me', { token: 'token-giorgos' })).status).toBe(200);
  });

  it('keeps a changed password and checks the current one', async () => {
    const change = { current_password: 'password123', password: 'another-one', password_confirmation: 'another-one' };
    expect((await call('PUT', '/api/users/me/password', { token: 'token-maria', body: change })).status).toBe(200);
    const again = await call('PUT', '/api/users/me/password', { token: 'token-maria', body: change });
    expect(again).toMatchObject({ status: 422, body: { errors: { current_password: ['The password is incorrect.'] } } });
    const mismatch = { current_password: 'another-one', password: 'short', password_confirmation: 'other' };
    expect((await call('PUT', '/api/users/me/password', { token: 'token-maria', body: mismatch })).body.errors)
      .toEqual({ password: ['The password field must be at least 8 characters.', 'The password field confirmation does not match.'] });
  });

  it.each([
    ['another office', 'token-maria', 8, 403],
    ['a user without "edit office"', 'token-giorgos', 7, 403],
    ['an office that does not exist', 'token-maria', 99, 404],
  ])('refuses an office update for %s', async (_name, token, id, status) => {
    const body = { name: 'X', email: 'x@y.test' };
    expect((await call('PUT', `/api/offices/${id}`, { token, body })).status).toBe(status);
  });

  it('returns the user with office and database settings and never the password', async () => {
    const { body } = await call('GET', '/api/users/me', { token: 'token-eleni' });
    expect(body).toMatchObject({ id: 3, office_id: 8, database_settings: null, permission_names: null, office: { name: 'Γραφείο Χωρίς Ρυθμίσεις' } });
    expect(body).not.toHaveProperty('password');
    expect(body.office).not.toHaveProperty('database_settings');
  });

  it('is reseeded, logs requests and takes further route modules', async () => {
    await call('PUT', '/api/users/me', { token: 'token-maria', body: { name: 'Άλλη', email: 'maria@papadopoulos.test' } });
    expect(service.state.users.get(1)!.name).toBe('Άλλη');
    expect(service.state.requests.map((r) => [r.method, r.path, r.headers.authorization])).toEqual([['PUT', '/api/users/me', 'Bearer token-maria']]);
    service.reset();
    expect([service.state.users.get(1)!.name, service.state.requests]).toEqual(['Μαρία Παπαδοπούλου', []]);
    expect(await call('GET', '/api/things/5')).toEqual({ status: 200, body: { id: '5' } });
    const { body } = await call('POST', '/__control/tokens', { body: { user_id: 2 } });
    expect((await call('GET', '/api/users/me', { token: body.token })).body.id).toBe(2);
  });
});

describe('faults on named routes', () => {
  const control = (method: string, body?: object) => call(method, '/__control/faults', { body });

  it('replace, delay or drop the reply of a route by its pattern, for a number of requests, until cleared', async () => {
    expect(await control('POST', { method: 'get', path: '/api/users/me', reply: { status: 200, body: {} }, times: 1 })).toMatchObject({ status: 200 });
    expect(await call('GET', '/api/users/me', { token: 'token-maria' })).toEqual({ status: 200, body: {} });
    expect(await call('GET', '/api/users/me', { token: 'token-maria' })).toMatchObject({ status: 200, body: { id: 1 } });

    await control('POST', { method: 'GET', path: '/api/things/:id', delay_ms: 300 });
    const started = Date.now();
    expect(await call('GET', '/api/things/5')).toEqual({ status: 200, body: { id: '5' } });
    expect(Date.now() - started).toBeGreaterThanOrEqual(290);

    await control('POST', { method: 'POST', path: '/api/logout', drop: true });
    await expect(call('POST', '/api/logout', { token: 'token-maria' })).rejects.toThrow();
    expect(service.state.userByToken('token-maria')).toBeDefined();

    expect(await control('DELETE')).toEqual({ status: 200, body: { faults: [] } });
    expect(await call('POST', '/api/logout', { token: 'token-maria' })).toMatchObject({ status: 200 });
  });

  it('a hanging route never answers until the client gives up; a reset clears every fault', async () => {
    await control('POST', { method: 'GET', path: '/api/targets', hang: true });
    await expect(fetch(`${service.url}/api/targets`, { signal: AbortSignal.timeout(300) })).rejects.toThrow();
    service.reset();
    expect((await call('GET', '/api/targets', { token: 'token-maria' })).status).toBe(200);
  });

  it.each([
    [{ path: '/api/targets', hang: true }, 'method'],
    [{ method: 'GET', path: '/api/targets' }, 'delay_ms'],
    [{ method: 'GET', path: '/api/targets', reply: { body: {} } }, 'status'],
    [{ method: 'GET', path: '/api/targets', hang: true, times: 0 }, 'times'],
  ])('refuses %j', async (body, word) => {
    const reply = await control('POST', body);
    expect(reply.status).toBe(400);
    expect(reply.body.message).toContain(word);
  });
});
