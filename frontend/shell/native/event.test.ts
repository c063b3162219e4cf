import { describe, expect, it } from 'vitest';
import { FakeNative } from './testing/fakeNative';
import { emit, listen } from './event';

describe('native events', () => {
  it('a listener that stops, or is refused, leaves no handler registered with the page', async () => {
    const native = new FakeNative().install();
    const seen: unknown[] = [];
    const stops = await Promise.all(Array.from({ length: 50 }, () => listen<number>('tick', (e) => seen.push(e.payload))));
    await emit('tick', 1);
    for (const stop of stops) { stop(); stop(); }
    await emit('tick', 2);
    expect(seen).toEqual(Array(50).fill(1));
    expect(native.callbackCount).toBe(0);
    expect(native.listenerCount('tick')).toBe(0);
    expect(native.callsOf('plugin:event|unlisten')).toHaveLength(50);

    native.on('plugin:event|listen', () => { throw 'refused'; });
    await expect(listen('tick', () => undefined)).rejects.toBe('refused');
    expect(native.callbackCount).toBe(0);
  });
});
