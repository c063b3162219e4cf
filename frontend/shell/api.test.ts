import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { z } from 'zod';
import { FakeNative } from '@/shell/native/testing/fakeNative';
import { API_TIME_LIMIT_MS, apiCall, pageFetch, shellFetch, timeLimitMs, TimeoutError } from './api';

beforeEach(() => { vi.useFakeTimers(); });
afterEach(() => { vi.useRealTimers(); vi.unstubAllGlobals(); });

describe('the time limit', () => {
  it.each([
    [15, 15_000], ['2.5', 2500], [undefined, 15_000], [0, 15_000], [-3, 15_000], ['soon', 15_000],
  ])('setting %j gives %i ms', (seconds, ms) => {
    expect(timeLimitMs(seconds)).toBe(ms);
  });

  it('a shell request without answer is cancelled when it passes, and its late reply is ignored', async () => {
    const native = new FakeNative('main').install();
    let answer: (reply: unknown) => void = () => undefined;
    native.on('plugin:http|fetch_send', () => new Promise((resolve) => { answer = resolve; }));
    const call = shellFetch('http://localhost:1/api/targets');
    const settled = vi.fn();
    call.then(settled, settled);
    await vi.advanceTimersByTimeAsync(API_TIME_LIMIT_MS - 1);
    expect(settled).not.toHaveBeenCalled();
    await vi.advanceTimersByTimeAsync(1);
    await expect(call).rejects.toBeInstanceOf(TimeoutError);
    expect(native.callsOf('plugin:http|fetch_cancel')).toEqual([{ rid: expect.any(Number) }]);
    answer({ status: 200, headers: [], rid: 1 });
    await vi.advanceTimersByTimeAsync(0);
    expect(settled).toHaveBeenCalledTimes(1);
  });

  it('the web view\'s own fetch is aborted when it passes, body included', async () => {
    let signal: AbortSignal | undefined;
    vi.stubGlobal('fetch', vi.fn(async (_url: string, init: RequestInit) => {
      signal = init.signal ?? undefined;
      // headers came, the body never does
      return new Response(new ReadableStream({ start: () => undefined }), { status: 200 });
    }));
    const call = pageFetch('http://localhost:1/api/app-versions/latest');
    const caught = call.catch((error: unknown) => error);
    await vi.advanceTimersByTimeAsync(API_TIME_LIMIT_MS);
    expect(await caught).toBeInstanceOf(TimeoutError);
    expect(signal?.aborted).toBe(true);
  });
});

describe('the reply paths of a call', () => {
  const schema = z.array(z.object({ id: z.number() }));
  it.each([
    ['a list of records', 200, '[{"id":1}]', { kind: 'success', status: 200, data: [{ id: 1 }] }],
    ['a refusal with its texts', 422, '{"message":"bad","errors":{"name":["x"]}}', { kind: 'refusal', status: 422, reply: { message: 'bad', errors: { name: ['x'] } } }],
    ['a refusal that is not an object', 500, '"oops"', { kind: 'refusal', status: 500, reply: { message: '' } }],
    ['a success of another shape', 200, '{}', { kind: 'exception', error: expect.objectContaining({ name: 'ReplyShapeError' }) }],
    ['a body that is not JSON, refusal or not', 500, '<html>', { kind: 'exception', error: expect.any(SyntaxError) }],
  ])('%s', async (_name, status, body, result) => {
    const fetch = vi.fn(async () => new Response(body, { status }));
    expect(await apiCall('/api/things', { token: 't', schema, fetch })).toEqual(result);
    expect(fetch).toHaveBeenCalledWith(expect.stringMatching(/\/api\/things$/), {
      method: 'GET', headers: { 'Content-Type': 'application/json', Accept: 'application/json', Authorization: 'Bearer t' },
    });
  });
});
