import { beforeEach, describe, expect, it } from 'vitest';
import { FakeNative, flush } from './native/testing/fakeNative';
import { emitCloseApp, emitCloseSubwindow, emitEvent, listenEvent } from './events';

let native: FakeNative;
beforeEach(() => { native = new FakeNative('window-3').install(); });

describe('sending', () => {
  it.each(['categories-updated', 'targets-updated', 'target-updated', 'target-created'] as const)(
    '"%s" carries this window\'s label and the data', async (event) => {
      emitEvent(event, [{ id: 1 }]);
      await flush();
      expect(native.callsOf('plugin:event|emit')).toEqual([{ event, payload: { label: 'window-3', data: [{ id: 1 }] } }]);
    },
  );

  it('"close-subwindow" names the slot and "close-app" carries no payload', async () => {
    emitCloseSubwindow('window-5');
    await emitCloseApp();
    expect(native.callsOf('plugin:event|emit')).toEqual([
      { event: 'close-subwindow', payload: { label: 'window-5' } },
      { event: 'close-app' },
    ]);
  });

  it('never waits for listeners and reports no failure to send', async () => {
    native.on('plugin:event|emit', () => { throw 'invalid event name'; });
    expect(() => emitEvent('target-created', {})).not.toThrow();
    await expect(emitCloseApp()).resolves.toBeUndefined();
    await flush();
  });
});

describe('receiving', () => {
  it('a listener gets the data of other windows only, its own sends included in none', async () => {
    const got: unknown[] = [];
    await listenEvent('target-updated', (data) => { got.push(data); });
    emitEvent('target-updated', { id: 1 });
    await flush();
    native.emitFrom('main', 'target-updated', { label: 'main', data: { id: 2 } });
    native.emitFrom('main', 'target-updated', null);
    expect(got).toEqual([{ id: 2 }]);
  });
});
