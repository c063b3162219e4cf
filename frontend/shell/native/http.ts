// Requests carried out by the shell's HTTP client (not by the web view).
import { invoke, invokeForBody, type ReplyBody } from './core';

export interface HttpRequestInit {
  method?: string;
  headers?: Record<string, string>;
  body?: string;
  /** Told the request's resource id once the shell holds the request (to cancel it). */
  onStarted?: (rid: number) => void;
}

interface FetchSendReply {
  status: number;
  statusText?: string;
  url?: string;
  headers: [string, string][] | Record<string, string>;
  rid?: number;
}

function fromBase64(text: string): Uint8Array<ArrayBuffer> {
  const binary = atob(text);
  const bytes = new Uint8Array(binary.length);
  for (let i = 0; i < binary.length; i++) bytes[i] = binary.charCodeAt(i);
  return bytes;
}

/**
 * The body as the shell hands it over: the bytes or text themselves (as they are, no copy), a
 * response of its bytes (older form) or base64 text.
 */
async function bodyOf(read: ReplyBody | { bodyBase64?: string } | null | undefined): Promise<Uint8Array<ArrayBuffer> | string> {
  if (typeof read === 'string' || read instanceof Uint8Array) return read;
  if (read instanceof Response) return new Uint8Array(await read.arrayBuffer());
  return fromBase64(read?.bodyBase64 ?? '');
}

const NULL_BODY_STATUS = new Set([101, 103, 204, 205, 304]);

/** A reply of the shell's HTTP client, its body read whole. */
export interface HttpReply {
  status: number;
  statusText: string;
  url: string;
  headers: [string, string][];
  /** The bytes (or text) as the shell handed them over; null for a status without a body. */
  body: Uint8Array<ArrayBuffer> | string | null;
}

/**
 * A request through the shell, its body as the shell hands it over (the caller holds the very
 * bytes the web process read); rejects with the shell's text when the address is not allowed or
 * the request cannot be carried out.
 */
export async function httpRequest(url: string, init: HttpRequestInit = {}): Promise<HttpReply> {
  const headers = Object.entries(init.headers ?? {});
  const rid = await invoke<number>('plugin:http|fetch', {
    clientConfig: { method: (init.method ?? 'GET').toUpperCase(), url, headers, body: init.body ?? null },
  });
  init.onStarted?.(rid);
  const reply = await invoke<FetchSendReply>('plugin:http|fetch_send', { rid });
  // Reading the body also releases the request's resource.
  const read = await invokeForBody<{ bodyBase64?: string }>('plugin:http|fetch_read_body', { rid: reply.rid ?? rid });
  return {
    status: reply.status,
    statusText: reply.statusText ?? '',
    url: reply.url ?? '',
    headers: Array.isArray(reply.headers) ? reply.headers : Object.entries(reply.headers ?? {}),
    body: NULL_BODY_STATUS.has(reply.status) ? null : await bodyOf(read),
  };
}

/**
 * Fetch through the shell: resolves to a standard Response whose body can be read once (made
 * over the bytes the shell handed over, so reading it is the only copy); rejects as httpRequest.
 */
export async function httpFetch(url: string, init: HttpRequestInit = {}): Promise<Response> {
  const reply = await httpRequest(url, init);
  const response = new Response(reply.body as BodyInit | null, { status: reply.status, statusText: reply.statusText, headers: reply.headers });
  if (reply.url) Object.defineProperty(response, 'url', { value: reply.url });
  return response;
}
