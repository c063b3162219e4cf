// The one door to the native side. Everything the page asks of the desktop
// shell goes through `invoke`; the page API itself is only known here.

export type InvokeArgs = Record<string, unknown> | ArrayBuffer | Uint8Array;

export interface InvokeOptions {
  /**
   * The reply may arrive as it is: a string (JSON or text) or a Uint8Array when the page reads
   * reply bodies directly (`takesBodies`), else the command's reply value (a JSON text as a string).
   */
  body?: boolean;
  /** The reply is a JSON text: resolve with its parsed value (see `invokeForJson`). */
  json?: boolean;
}

/** A reply handed over as it is (see InvokeOptions.body). */
export type ReplyBody = Response | string | Uint8Array<ArrayBuffer>;

export interface PageApi {
  invoke(cmd: string, args?: InvokeArgs, options?: InvokeOptions): Promise<unknown>;
  transformCallback(fn: (payload: unknown) => void, once?: boolean): number;
  unregisterCallback(id: number): void;
  /** True when reply bodies reach the page directly rather than as responses. */
  takesBodies?: boolean;
  metadata?: { currentWindow?: { label: string }; currentWebview?: { label: string } };
  [key: string]: unknown;
}

declare global {
  interface Window {
    __TABULEXA__?: PageApi;
  }
}

function pageApi(): PageApi {
  const api = window.__TABULEXA__;
  if (!api) throw new Error('the native page API is not available in this page');
  return api;
}

/** Calls a native command and resolves to its reply; a refusal rejects with the native error text. */
export function invoke<T = unknown>(cmd: string, args: InvokeArgs = {}): Promise<T> {
  return pageApi().invoke(cmd, args) as Promise<T>;
}

/**
 * Like `invoke`, for commands whose reply the native side may hand over as a body: resolves to
 * that body then (a ReplyBody), or to the reply value as `invoke` would.
 */
export function invokeForBody<T = unknown>(cmd: string, args: InvokeArgs = {}): Promise<ReplyBody | T> {
  return pageApi().invoke(cmd, args, { body: true }) as Promise<ReplyBody | T>;
}

/** The reply of a command that answers a JSON text: its parsed value, or a reply that is not text. */
export type JsonReply = { json: unknown } | { value: unknown };

/**
 * Like `invoke`, for commands whose reply is a JSON text: resolves to {json} with the parsed
 * value (parsed once: in the web process as the body is handed over where the page takes bodies,
 * else by the page script), or {value} with a reply that is not text; a text that does not parse
 * rejects with the parse error.
 */
export function invokeForJson(cmd: string, args: InvokeArgs = {}): Promise<JsonReply> {
  return pageApi().invoke(cmd, args, { json: true }) as Promise<JsonReply>;
}

/** Registers a page function the native side may call back; returns its callback id. */
export function transformCallback<T = unknown>(fn: (payload: T) => void, once = false): number {
  return pageApi().transformCallback(fn as (payload: unknown) => void, once);
}

/** Lets a registered page function go (the page no longer holds it, nor what it refers to). */
export function unregisterCallback(id: number): void {
  pageApi().unregisterCallback(id);
}

/** Label of the window that runs this page ("main", "window-1", ...). */
export function currentWindowLabel(): string {
  const meta = pageApi().metadata;
  const label = meta?.currentWindow?.label;
  if (!label) throw new Error('the native page API does not name this window');
  return label;
}
