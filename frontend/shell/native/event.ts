// Named events between windows, carried by the shell's event commands.
import { invoke, transformCallback, unregisterCallback } from './core';

export interface NativeEvent<T> {
  event: string;
  id: number;
  payload: T;
}

export type EventCallback<T> = (event: NativeEvent<T>) => void;
export type UnlistenFn = () => void;

/**
 * Listens to `event`; with `target` only events addressed to that window (its own notifications).
 * A `preventable` listener of a close request takes the closing over: the shell then leaves the
 * window to it.
 */
export async function listen<T>(event: string, handler: EventCallback<T>, target?: string, preventable = false): Promise<UnlistenFn> {
  const handlerId = transformCallback<NativeEvent<T>>(handler);
  let eventId: number;
  try {
    eventId = await invoke<number>('plugin:event|listen', {
      event,
      target: target === undefined ? { kind: 'Any' } : { kind: 'Window', label: target },
      handler: handlerId,
      ...(preventable ? { preventable: true } : {}),
    });
  } catch (error) {
    unregisterCallback(handlerId);
    throw error;
  }
  // The handler goes with the listening: kept, it would hold whatever it refers to (a
  // component's scope, and through it the page that component was part of) for good.
  let listening = true;
  return () => {
    if (!listening) return;
    listening = false;
    unregisterCallback(handlerId);
    void invoke('plugin:event|unlisten', { event, eventId }).catch(() => undefined);
  };
}

/** Like `listen`, but the handler runs for the first event only. */
export async function once<T>(event: string, handler: EventCallback<T>, target?: string): Promise<UnlistenFn> {
  let unlisten: UnlistenFn | undefined;
  let fired = false;
  unlisten = await listen<T>(event, (e) => {
    if (fired) return;
    fired = true;
    unlisten?.();
    handler(e);
  }, target);
  if (fired) unlisten();
  return unlisten;
}

/** Sends `event` to every listener of every window, this one's included. */
export async function emit(event: string, payload?: unknown): Promise<void> {
  await invoke('plugin:event|emit', { event, payload });
}

/** Sends `event` to the listeners of window `label` only. */
export async function emitTo(label: string, event: string, payload?: unknown): Promise<void> {
  await invoke('plugin:event|emit_to', { target: { kind: 'Window', label }, event, payload });
}
