// The cross-window events and the own-label rule.
import { currentWindowLabel, emit, listen, type UnlistenFn } from './native';

export const CLOSE_SUBWINDOW = 'close-subwindow';
export const CLOSE_APP = 'close-app';
export const CATEGORIES_UPDATED = 'categories-updated';
export const TARGETS_UPDATED = 'targets-updated';
export const TARGET_UPDATED = 'target-updated';
export const TARGET_CREATED = 'target-created';

/** Payload of the events that carry data: the sender's label and its new data. */
export interface LabelledPayload<T> {
  label: string;
  data: T;
}

export interface CloseSubwindowPayload {
  label: string;
}

/** Events whose payload is {label, data}; a window ignores its own. */
export type DataEventName =
  | typeof CATEGORIES_UPDATED
  | typeof TARGETS_UPDATED
  | typeof TARGET_UPDATED
  | typeof TARGET_CREATED;

/** Sends a data event with this window's label; never waits for listeners, never reports failure. */
export function emitEvent<T>(event: DataEventName, data: T): void {
  let label: string;
  try {
    label = currentWindowLabel();
  } catch {
    return;
  }
  void emit(event, { label, data } satisfies LabelledPayload<T>).catch(() => undefined);
}

/** Sends "close-subwindow" for a customer window's slot. */
export function emitCloseSubwindow(label: string): void {
  void emit(CLOSE_SUBWINDOW, { label } satisfies CloseSubwindowPayload).catch(() => undefined);
}

/** Sends "close-app": every window handle kept by the opening window destroys its window. */
export function emitCloseApp(): Promise<void> {
  return emit(CLOSE_APP).catch(() => undefined);
}

/** Listens to a data event sent by another window; events carrying this window's label are ignored. */
export function listenEvent<T>(event: DataEventName, handler: (data: T) => void | Promise<void>): Promise<UnlistenFn> {
  const own = currentWindowLabel();
  return listen<LabelledPayload<T>>(event, (e) => {
    if (!e.payload || e.payload.label === own) return;
    void handler(e.payload.data);
  });
}

/** Listens to "close-subwindow" (no label test). */
export function listenCloseSubwindow(handler: (label: string) => void): Promise<UnlistenFn> {
  return listen<CloseSubwindowPayload>(CLOSE_SUBWINDOW, (e) => {
    if (e.payload && typeof e.payload.label === 'string') handler(e.payload.label);
  });
}
