// @vitest-environment node
import { afterAll, beforeAll, beforeEach, describe, expect, it } from 'vitest';
import { startService, type RunningService } from '../server';
import { portalCustomers, portalPushes } from './portal';

let service: RunningService;

beforeAll(async () => { service = await startService({ port: 0 }); });
afterAll(async () => { await service.close(); });
beforeEach(() => { service.reset(); });

const call = async (method: string, path: string, body?: unknown, token = 'token-maria') => {
  const response = await fetch(service.url + path, {
    method,
    headers: { Authorization: `Bearer ${token}`, Accept: 'application/json', 'Content-Type': 'application/json' },
    body: body === undefined ? undefined : JSON.stringify(body),
  });
  return { status: response.status, body: await response.json() };
};

const registration = { name: 'Νέα Εταιρεία', email: 'new@example.gr', pin: ['0', '4', '0', '9', '1'], password: '04091' };
const push = (email: string) => ({ data: { metrics: { CMPCODE: 1, tameio: 10 }, targets: [{ id: 1, name: 'Τζίρος' }] }, email });

describe('portal customers', () => {
  it('lists the caller\'s office only, never a PIN', async () => {
    const { status, body } = await call('GET', '/api/customers');
    expect(status).toBe(200);
    expect(body.map((c: { name: string }) => c.name)).toEqual(["Άλφα Ο'Νηλ Α.Ε.", 'Ζήτα Εμπόριο', 'Παλιά Επωνυμία Ο.Ε.']);
    await call('POST', '/api/create-customer', registration);
    const listed = JSON.stringify((await call('GET', '/api/customers')).body);
    expect(listed).not.toMatch(/04091|pin/);
  });

  it.each([
    ['without a session', 'GET', '/api/customers', undefined, 'nobody', 401],
    ['without "view mytabulexa"', 'GET', '/api/customers', undefined, 'token-giorgos', 403],
    ['a registration without the permission', 'POST', '/api/create-customer', registration, 'token-giorgos', 403],
    ['a deletion of another office\'s customer', 'DELETE', '/api/delete-customer/4', undefined, 'token-maria', 404],
    ['a push to another office\'s customer', 'POST', '/api/notify', push('other@example.gr'), 'token-maria', 404],
    ['a push to a customer not yet signed up', 'POST', '/api/notify', push('zita@example.gr'), 'token-maria', 422],
  ])('refuses %s', async (_case, method, path, body, token, status) => {
    const reply = await call(method, path, body, token);
    expect(reply.status).toBe(status);
    expect(typeof reply.body.message).toBe('string');
    expect(portalCustomers(service.state)).toHaveLength(4);
    expect(portalPushes(service.state)).toEqual([]);
  });

  it('registers a customer, keeping only a hash of its PIN', async () => {
    const { status, body } = await call('POST', '/api/create-customer', registration);
    expect(status).toBe(201);
    expect(body.customer).toMatchObject({ id: 5, name: 'Νέα Εταιρεία', email: 'new@example.gr', fcm_token: null });
    expect(typeof body.message).toBe('string');
    const stored = portalCustomers(service.state).find((c) => c.id === 5)!;
    expect(stored.office_id).toBe(7);
    expect(JSON.stringify(stored)).not.toContain('04091');
    expect((await call('POST', '/api/create-customer', registration)).body.errors).toEqual({ email: ['The email has already been taken.'] });
  });

  it.each([
    [{ ...registration, name: ' ' }, ['name']],
    [{ ...registration, email: 'not-an-address' }, ['email']],
    [{ ...registration, pin: ['1', '2', '3', '4'], password: '1234' }, ['password', 'pin']],
    [{ ...registration, pin: ['1', '2', '3', '4', '55'], password: '12345' }, ['password', 'pin']],
    [{ ...registration, pin: [1, 2, 3, 4, 5], password: '12345' }, ['pin']],
    [{ ...registration, password: '11111' }, ['password']],
  ])('refuses a registration with bad fields %#', async (body, fields) => {
    const reply = await call('POST', '/api/create-customer', body);
    expect(reply.status).toBe(422);
    expect(Object.keys(reply.body.errors).sort()).toEqual(fields);
  });

  it('deletes a customer of the office', async () => {
    const reply = await call('DELETE', '/api/delete-customer/2');
    expect(reply).toEqual({ status: 200, body: { message: 'Ο πελάτης διαγράφηκε από το MyTabulexa.' } });
    expect(portalCustomers(service.state).map((c) => c.id)).toEqual([1, 3, 4]);
  });

  it('accepts a push to a signed-up customer, keeps it and stamps the update time', async () => {
    const before = portalCustomers(service.state)[0].updated_at;
    const reply = await call('POST', '/api/notify', push('ALFA@example.gr'));
    expect(reply.status).toBe(200);
    expect(portalPushes(service.state)).toEqual([{ office_id: 7, customer_id: 1, email: 'alfa@example.gr', data: push('').data }]);
    expect(portalCustomers(service.state)[0].updated_at > before).toBe(true);
  });

  it.each([
    [{ email: 'alfa@example.gr' }, ['data']],
    [{ data: { targets: 'none' }, email: 'alfa@example.gr' }, ['data.targets']],
    [{ data: { targets: [], metrics: [1] }, email: 'alfa@example.gr' }, ['data.metrics']],
    [{ data: { targets: [] } }, ['email']],
  ])('refuses a push with bad fields %#', async (body, fields) => {
    const reply = await call('POST', '/api/notify', body);
    expect(reply.status).toBe(422);
    expect(Object.keys(reply.body.errors)).toEqual(fields);
  });
});
