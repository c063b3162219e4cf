// @vitest-environment node
import { afterAll, beforeAll, beforeEach, describe, expect, it } from 'vitest';
import { startService, type RunningService } from '../server';
import { UPDATE_OFFER_KEY, VERSIONS_KEY } from './versions';

let service: RunningService;

beforeAll(async () => { service = await startService({ port: 0 }); });
afterAll(async () => { await service.close(); });
beforeEach(() => {
  service.reset();
  service.state.collections.set(VERSIONS_KEY, Array.from({ length: 6 }, (_, i) => ({ id: 6 - i, version: `0.${6 - i}.0`, pub_date: '2026-12-01', notes: '{}' })));
});

const ask = (path: string, token = 'token-maria') => fetch(service.url + path, { headers: { Authorization: `Bearer ${token}`, Accept: 'application/json' } });

describe('release history and updater endpoint', () => {
  it('pages the history five at a time, newest first, with links at the inner ends only', async () => {
    const pages = await Promise.all([1, 2, 3].map(async (n) => (await ask(`/api/app-versions/changelog?page=${n}`)).json()));
    expect(pages.map((p) => [p.current_page, p.data.map((v: { version: string }) => v.version).join(), p.last_page, p.total, !!p.prev_page_url, !!p.next_page_url]))
      .toEqual([[1, '0.6.0,0.5.0,0.4.0,0.3.0,0.2.0', 2, 6, false, true], [2, '0.1.0', 2, 6, true, false], [3, '', 2, 6, true, false]]);
  });

  it.each([['page=0', 422], ['page=x', 422], ['', 200]])('changelog?%s answers %i', async (query, status) => {
    expect((await ask(`/api/app-versions/changelog?${query}`)).status).toBe(status);
  });

  it('asks for a session', async () => {
    expect((await ask('/api/app-versions/changelog?page=1', 'nobody')).status).toBe(401);
  });

  it('the updater endpoint answers 204 without an offer and the offer when there is one', async () => {
    expect((await ask('/api/app-versions/linux/x86_64/0.8.0')).status).toBe(204);
    service.state.collections.set(UPDATE_OFFER_KEY, { version: '0.9.0', platforms: {} });
    expect(await (await ask('/api/app-versions/linux/x86_64/0.8.0')).json()).toMatchObject({ version: '0.9.0' });
  });
});
