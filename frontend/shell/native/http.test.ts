import { afterAll, beforeAll, beforeEach, describe, expect, it } from 'vitest';
import { createServer, type Server } from 'node:http';
import type { AddressInfo } from 'node:net';
import { FakeNative } from './testing/fakeNative';
import { shellFetch } from '../api';
import { httpRequest } from './http';

let server: Server;
let base: string;
let native: FakeNative;
const EVERY_BYTE = Buffer.from(Array.from({ length: 256 * 3 }, (_, i) => i % 256));

beforeAll(async () => {
  server = createServer((req, res) => {
    if (req.url === '/bytes') {
      res.writeHead(200, { 'Content-Type': 'application/octet-stream' });
      res.end(EVERY_BYTE);
      return;
    }
    const chunks: Buffer[] = [];
    req.on('data', (c: Buffer) => chunks.push(c));
    req.on('end', () => {
      const status = Number(new URL(req.url!, 'http://x').searchParams.get('status') ?? 200);
      if (status === 204) { res.writeHead(204); res.end(); return; }
      res.writeHead(status, { 'Content-Type': 'application/json', 'X-Echo-Method': req.method! });
      res.end(JSON.stringify({ method: req.method, body: Buffer.concat(chunks).toString('utf8'), auth: req.headers.authorization ?? null }));
    });
  });
  await new Promise<void>((r) => server.listen(0, '127.0.0.1', () => r()));
  base = `http://localhost:${(server.address() as AddressInfo).port}`;
});
afterAll(() => new Promise<void>((r) => server.close(() => r())));
beforeEach(() => { native = new FakeNative('main').install(); });

describe('shellFetch', () => {
  it.each([
    ['a success', 200, true],
    ['a refusal', 422, false],
    ['a server error', 500, false],
  ])('resolves %s with ok, status, headers and a body readable once', async (_name, status, ok) => {
    const response = await shellFetch(`${base}/echo?status=${status}`, {
      method: 'post', headers: { Authorization: 'Bearer t', 'Content-Type': 'application/json' }, body: '{"a":"ά"}',
    });
    expect([response.ok, response.status, response.headers.get('x-echo-method')]).toEqual([ok, status, 'POST']);
    expect(await response.json()).toEqual({ method: 'POST', body: '{"a":"ά"}', auth: 'Bearer t' });
    await expect(response.text()).rejects.toThrow();
  });

  it.each(['taken', 'response', 'base64'] as const)('reads a body handed over %s whole, JSON and bytes alike', async (road) => {
    native = new FakeNative('main', road).install();
    const json = await shellFetch(`${base}/echo`, { method: 'PUT', body: 'Ισολογισμός' });
    expect(await json.json()).toMatchObject({ method: 'PUT', body: 'Ισολογισμός' });
    const bytes = new Uint8Array(await (await shellFetch(`${base}/bytes`)).arrayBuffer());
    expect(Buffer.from(bytes).equals(EVERY_BYTE)).toBe(true);
    expect(native.calls.filter((c) => c.cmd === 'plugin:http|fetch_read_body').map((c) => c.options)).toEqual([{ body: true }, { body: true }]);
  });

  it.each(['taken', 'response', 'base64'] as const)('httpRequest hands over the bytes read %s, the taken ones as they are', async (road) => {
    native = new FakeNative('main', road).install();
    const read = native.handlers.get('plugin:http|fetch_read_body')!;
    const given: unknown[] = [];
    native.on('plugin:http|fetch_read_body', async (args, options) => { const r = await read(args, options); given.push(r); return r; });
    const reply = await httpRequest(`${base}/bytes`);
    expect(reply.body).toBeInstanceOf(Uint8Array);
    expect(Buffer.from(reply.body as Uint8Array).equals(EVERY_BYTE)).toBe(true);
    if (road === 'taken') expect(reply.body).toBe(given[0]);
    expect([reply.status, reply.headers.find(([k]) => k.toLowerCase() === 'content-type')?.[1]]).toEqual([200, 'application/octet-stream']);
  });

  it('sends GET without a body when no method is given, and a 204 has an empty body', async () => {
    expect(await (await shellFetch(`${base}/echo`)).json()).toMatchObject({ method: 'GET', body: '' });
    const empty = await shellFetch(`${base}/echo?status=204`, { method: 'DELETE' });
    expect([empty.ok, empty.status, await empty.text()]).toEqual([true, 204, '']);
    // Every request's resource is read (and so released) once.
    expect(native.callsOf('plugin:http|fetch_read_body')).toHaveLength(2);
    expect(native.callsOf('plugin:http|fetch')[0].clientConfig).toEqual({ method: 'GET', url: `${base}/echo`, headers: [], body: null });
  });

  it.each([
    ['an address outside the allow list', 'http://127.0.0.1:9/api/x', 'url not allowed on the configured scope: http://127.0.0.1:9/api/x'],
    ['a request that cannot be carried out', 'http://localhost:9/api/x', expect.stringContaining('ECONNREFUSED')],
  ])('rejects with the shell\'s text for %s', async (_name, url, text) => {
    await expect(shellFetch(url)).rejects.toEqual(text);
  });
});
