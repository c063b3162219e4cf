import { afterEach, describe, expect, it, vi } from 'vitest';
import { emptyMedia } from './appMedia';

// A video element with the player's state (readyState, networkState) as the web view would show it.
function video(readyState: number, networkState: number): HTMLVideoElement {
  const element = document.createElement('video');
  element.setAttribute('src', 'blob:tabulexa://localhost/clip');
  Object.defineProperty(element, 'readyState', { get: () => readyState });
  Object.defineProperty(element, 'networkState', { get: () => networkState });
  vi.spyOn(element, 'pause').mockImplementation(() => undefined);
  vi.spyOn(element, 'load').mockImplementation(() => undefined);
  return element;
}

describe('emptying a player', () => {
  afterEach(() => { vi.useRealTimers(); vi.restoreAllMocks(); });

  it('empties at once a player that has its first frame or never started, and lets its blob address go', () => {
    const revoke = vi.spyOn(URL, 'revokeObjectURL').mockImplementation(() => undefined);
    // [readyState, networkState]: a first frame while loading; no source at all
    for (const [ready, network] of [[2, 2], [0, 0]]) {
      const element = video(ready, network);
      emptyMedia(element);
      expect([element.hasAttribute('src'), vi.mocked(element.load).mock.calls.length]).toEqual([false, 1]);
    }
    expect(revoke).toHaveBeenCalledTimes(2);
  });

  it('leaves a player that is still starting up until its first frame, its failure, or a time limit', () => {
    vi.useFakeTimers();
    // [event that settles it, networkState]: loading, or its file all read (idle) with no frame yet
    for (const [settle, network] of [['loadeddata', 2], ['error', 1], [null, 2]] as const) {
      const element = video(0, network);
      emptyMedia(element);
      vi.advanceTimersByTime(1000);
      expect(element.hasAttribute('src')).toBe(true);
      if (settle) element.dispatchEvent(new Event(settle));
      else vi.advanceTimersByTime(15_000);
      expect([element.hasAttribute('src'), vi.mocked(element.load).mock.calls.length]).toEqual([false, 1]);
      // nothing is left listening or waiting that would empty it twice
      element.dispatchEvent(new Event('loadeddata'));
      vi.advanceTimersByTime(20_000);
      expect(vi.mocked(element.load).mock.calls.length).toBe(1);
    }
  });
});
