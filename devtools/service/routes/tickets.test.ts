// @vitest-environment node
import { afterAll, beforeAll, beforeEach, describe, expect, it } from 'vitest';
import { startService, type RunningService } from '../server';
import { tickets } from './tickets';

let service: RunningService;

beforeAll(async () => { service = await startService({ port: 0 }); });
afterAll(async () => { await service.close(); });
beforeEach(() => { service.reset(); });

const good = { title: 'Δεν ανοίγει', category: 'technical', severity: 'high', description: 'Η εφαρμογή κλείνει μόλις ανοίξει.', email: 'maria@example.gr' };

const send = (body: unknown, token = 'token-maria') => fetch(`${service.url}/api/tickets`, {
  method: 'POST',
  headers: { Authorization: `Bearer ${token}`, Accept: 'application/json', 'Content-Type': 'application/json' },
  body: JSON.stringify(body),
});

describe('POST /api/tickets', () => {
  it('keeps a valid ticket for the sender and answers 201', async () => {
    const reply = await send(good);
    expect(reply.status).toBe(201);
    expect((await reply.json()).ticket).toMatchObject({ ...good, id: 1, user_id: 1, status: 'open' });
    expect(tickets(service.state)).toHaveLength(1);
  });

  it('asks for a session', async () => {
    expect((await send(good, 'nobody')).status).toBe(401);
    expect(tickets(service.state)).toEqual([]);
  });

  it.each([
    ['nothing', {}, ['title', 'category', 'severity', 'description', 'email']],
    ['a blank title', { ...good, title: ' ' }, ['title']],
    ['an unknown category and severity', { ...good, category: 'other', severity: 'urgent' }, ['category', 'severity']],
    ['a description of 9 characters', { ...good, description: '123456789' }, ['description']],
    ['an invalid address', { ...good, email: 'maria@' }, ['email']],
    ['a body that is not an object', [good], ['title', 'category', 'severity', 'description', 'email']],
  ])('refuses %s with 422 and the failing fields', async (_name, body, fields) => {
    const reply = await send(body);
    expect(reply.status).toBe(422);
    const refusal = await reply.json();
    expect(refusal.message).toBe('The given data was invalid.');
    expect(Object.keys(refusal.errors).sort()).toEqual([...fields].sort());
    expect(tickets(service.state)).toEqual([]);
  });
});
