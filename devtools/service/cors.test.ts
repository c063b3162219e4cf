// @vitest-environment node
import { request } from 'node:http';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { startService, type RunningService } from './server';
import { APP_ORIGIN } from './cors';

let service: RunningService;

beforeAll(async () => { service = await startService({ port: 0, cors: { allowedOrigins: [APP_ORIGIN, 'http://localhost:5173'] } }); });
afterAll(async () => { await service.close(); });

// Raw requests: Node's fetch would refuse to send some of these headers itself.
function raw(method: string, path: string, headers: Record<string, string>, body?: string) {
  return new Promise<{ status: number; headers: Record<string, string | string[] | undefined>; body: string }>((resolve, reject) => {
    const req = request(`${service.url}${path}`, { method, headers }, (res) => {
      let text = '';
      res.setEncoding('utf8').on('data', (c) => { text += c; }).on('end', () => resolve({ status: res.statusCode!, headers: res.headers, body: text }));
    });
    req.on('error', reject);
    req.end(body);
  });
}

const preflight = (origin: string | undefined, path: string, method: string, asked?: string) => raw('OPTIONS', path, {
  ...(origin ? { Origin: origin } : {}), 'Access-Control-Request-Method': method,
  ...(asked ? { 'Access-Control-Request-Headers': asked } : {}),
});

describe('cross-origin answers of the stand-in', () => {
  it.each([
    ['the app origin, a reset request', APP_ORIGIN, '/api/reset-password', 'POST', 'content-type,accept'],
    ['the app origin, the version check', APP_ORIGIN, '/api/app-versions/latest', 'GET', 'authorization,accept'],
    ['another listed origin', 'http://localhost:5173', '/api/forgot-password', 'POST', 'content-type'],
  ])('a preflight from %s is allowed for that origin only', async (_name, origin, path, method, asked) => {
    const reply = await preflight(origin, path, method, asked);
    expect(reply.status).toBe(204);
    expect(reply.body).toBe('');
    expect(reply.headers['access-control-allow-origin']).toBe(origin);
    expect(String(reply.headers['access-control-allow-methods']).split(/,\s*/)).toContain(method);
    expect(reply.headers['access-control-allow-headers']).toBe(asked);
    expect(reply.headers['access-control-allow-credentials']).toBeUndefined();
    expect(String(reply.headers.vary)).toContain('Origin');
  });

  it.each([
    ['an outside origin', 'https://evil.example'],
    ['a look-alike of the app origin', 'tabulexa://localhost.evil'],
    ['the string "null"', 'null'],
    ['no origin at all', undefined],
  ])('a preflight from %s gets no allowing headers', async (_name, origin) => {
    const reply = await preflight(origin, '/api/forgot-password', 'POST', 'content-type');
    expect(reply.status).toBe(204);
    for (const header of ['access-control-allow-origin', 'access-control-allow-methods', 'access-control-allow-headers']) {
      expect(reply.headers[header]).toBeUndefined();
    }
  });

  it('normal replies carry the allowed origin, refusals included; outside origins and control paths get none', async () => {
    const json = { 'Content-Type': 'application/json', Accept: 'application/json' };
    service.state.collections.set('latestVersion', { id: 1, version: '0.9.0', pub_date: '2026-12-01', notes: '{}' });
    const ok = await raw('GET', '/api/app-versions/latest', { Origin: APP_ORIGIN, Accept: 'application/json' });
    expect(ok.status).toBe(200);
    expect(ok.headers['access-control-allow-origin']).toBe(APP_ORIGIN);
    const refused = await raw('POST', '/api/reset-password', { Origin: APP_ORIGIN, ...json }, JSON.stringify({ token: '123' }));
    expect(refused.status).toBe(422);
    expect(refused.headers['access-control-allow-origin']).toBe(APP_ORIGIN);
    const unknown = await raw('GET', '/api/nothing', { Origin: APP_ORIGIN });
    expect([unknown.status, unknown.headers['access-control-allow-origin']]).toEqual([404, APP_ORIGIN]);
    const outside = await raw('GET', '/api/app-versions/latest', { Origin: 'https://evil.example' });
    expect(outside.status).toBe(200);
    expect(outside.headers['access-control-allow-origin']).toBeUndefined();
    const control = await raw('GET', '/__control/requests', { Origin: APP_ORIGIN });
    expect(control.headers['access-control-allow-origin']).toBeUndefined();
  });

  it('preflights are not logged as requests, and an OPTIONS without a requested method is an ordinary 405', async () => {
    service.reset();
    await preflight(APP_ORIGIN, '/api/forgot-password', 'POST');
    expect(service.state.requests).toEqual([]);
    const plain = await raw('OPTIONS', '/api/forgot-password', { Origin: APP_ORIGIN });
    expect(plain.status).toBe(405);
  });

  it('by default only the app origin is allowed', async () => {
    const plain = await startService({ port: 0 });
    try {
      for (const [origin, allowed] of [[APP_ORIGIN, APP_ORIGIN], ['http://localhost:5173', undefined]] as const) {
        const reply = await new Promise<string | undefined>((resolve, reject) => {
          request(`${plain.url}/api/forgot-password`, { method: 'OPTIONS', headers: { Origin: origin, 'Access-Control-Request-Method': 'POST' } },
            (res) => { res.resume(); resolve(res.headers['access-control-allow-origin'] as string | undefined); }).on('error', reject).end();
        });
        expect(reply).toBe(allowed);
      }
    } finally {
      await plain.close();
    }
  });
});
