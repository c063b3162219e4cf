// How the front end talks to the web service: addresses, headers, time limit, reply handling.
import { z, type ZodType } from 'zod';
import { API_BASE, settings } from '@/settings';
import { httpFetch, invoke, type HttpRequestInit } from './native';
import { toast } from './toast';

export { API_BASE };

/** Body of a refused call. */
export interface ErrorReply {
  message: string;
  errors?: Record<string, string[]>;
}

export type ShellFetchInit = HttpRequestInit;

const DEFAULT_TIME_LIMIT_MS = 15_000;

/** The time limit in ms for a setting in seconds; the default when it is missing or not a positive number. */
export function timeLimitMs(seconds: unknown): number {
  const value = typeof seconds === 'string' ? Number(seconds) : seconds;
  return typeof value === 'number' && Number.isFinite(value) && value > 0 ? value * 1000 : DEFAULT_TIME_LIMIT_MS;
}

/** How long one call to the web service may take, from the installation settings. */
export const API_TIME_LIMIT_MS = timeLimitMs((settings as { API_TIMEOUT_SECONDS?: unknown } | undefined)?.API_TIMEOUT_SECONDS);

/** A call that got no complete reply within its time limit. */
export class TimeoutError extends Error {
  constructor(what: string, ms: number) {
    super(`${what}: no reply within ${ms} ms`);
    this.name = 'TimeoutError';
  }
}

/** How a load ended, for callers that tell a call without answer from other failures. */
export type LoadOutcome = 'loaded' | 'refused' | 'failed' | 'timed-out';

/** The outcome of a load that did not succeed. */
export function failedOutcome(result: { kind: 'refusal' } | { kind: 'exception'; error: unknown }): LoadOutcome {
  if (result.kind === 'refusal') return 'refused';
  return result.error instanceof TimeoutError ? 'timed-out' : 'failed';
}

/** A successful reply whose body is not of the expected shape. */
export class ReplyShapeError extends Error {
  constructor(what: string, readonly issues: z.ZodIssue[]) {
    super(`${what}: unexpected reply (${issues.slice(0, 3).map((i) => `${i.path.join('.') || 'body'}: ${i.message}`).join('; ')})`);
    this.name = 'ReplyShapeError';
  }
}

/**
 * `work` bounded by `ms`: past it `abandon` is called and the promise rejects with a
 * TimeoutError; whatever the work settles with later is ignored.
 */
export function withTimeLimit<T>(work: Promise<T>, ms: number, what: string, abandon: () => void = () => undefined): Promise<T> {
  return new Promise<T>((resolve, reject) => {
    const timer = setTimeout(() => {
      try {
        abandon();
      } finally {
        reject(new TimeoutError(what, ms));
      }
    }, ms);
    work.then(
      (value) => { clearTimeout(timer); resolve(value); },
      (error) => { clearTimeout(timer); reject(error); },
    );
  });
}

const NULL_BODY_STATUS = new Set([101, 103, 204, 205, 304]);

/** The same response with its body read into memory (so that reading it cannot wait any longer). */
async function withBodyRead(response: Response): Promise<Response> {
  const body = NULL_BODY_STATUS.has(response.status) ? null : await response.arrayBuffer();
  const read = new Response(body, { status: response.status, statusText: response.statusText, headers: response.headers });
  if (response.url) Object.defineProperty(read, 'url', { value: response.url });
  return read;
}

/**
 * The web's fetch, carried out by the shell's HTTP client, bounded by the time limit (the
 * body is read within it, and the response is made over it without a copy). Rejects when the address is not allowed, the request cannot be
 * carried out or no reply came in time (the shell's request is then cancelled); a refusal of
 * the web service resolves with `ok` false.
 */
export function shellFetch(url: string, init: ShellFetchInit = {}, timeLimit = API_TIME_LIMIT_MS): Promise<Response> {
  let rid: number | undefined;
  let abandoned = false;
  const cancel = (id: number) => void invoke('plugin:http|fetch_cancel', { rid: id }).catch(() => undefined);
  const work = httpFetch(url, {
    ...init,
    onStarted: (id) => {
      rid = id;
      init.onStarted?.(id);
      if (abandoned) cancel(id);
    },
  });
  return withTimeLimit(work, timeLimit, url, () => {
    abandoned = true;
    if (rid !== undefined) cancel(rid);
  });
}


/**
 * The web view's own fetch, bounded by the time limit; the body is read within it and the
 * request is aborted when the limit passes.
 */
export function pageFetch(url: string, init: RequestInit = {}, timeLimit = API_TIME_LIMIT_MS): Promise<Response> {
  const controller = new AbortController();
  const work = fetch(url, { ...init, signal: controller.signal }).then(withBodyRead);
  return withTimeLimit(work, timeLimit, url, () => controller.abort());
}

/** `API_BASE` followed by a path that begins with "/api/". */
export function apiUrl(path: string): string {
  return `${API_BASE}${path}`;
}

export const REFUSAL_TITLE = 'Κάτι πήγε στραβά';
export const EXCEPTION_TITLE = 'Προέκυψε σφάλμα';

/**
 * JSON headers of a web-service call: Accept always, Authorization with the session
 * token when one is given, Content-Type unless left out.
 */
export function apiHeaders(token?: string | null, contentType = true): Record<string, string> {
  const headers: Record<string, string> = {};
  if (contentType) headers['Content-Type'] = 'application/json';
  headers.Accept = 'application/json';
  if (token !== undefined && token !== null) headers.Authorization = `Bearer ${token}`;
  return headers;
}

export type ApiFetch = (url: string, init: { method: string; headers: Record<string, string>; body?: string }) => Promise<Response>;

export interface ApiRequest<T> {
  method?: string;
  /** The session token; no Authorization header when undefined or null. */
  token?: string | null;
  /** Sent as JSON when given. */
  body?: unknown;
  /** Content-Type is sent unless false. */
  contentType?: boolean;
  /** The shape a successful reply must have; the data handed back is what it parsed. */
  schema: ZodType<T, z.ZodTypeDef, unknown>;
  /** The fetch that carries the call out (default: the shell's, with the time limit). */
  fetch?: ApiFetch;
}

/** The three ways a call ends. */
export type ApiResult<T> =
  | { kind: 'success'; status: number; data: T }
  | { kind: 'refusal'; status: number; reply: ErrorReply }
  /** Not carried out, no reply in time, a body that is not JSON, or a successful reply of another shape. */
  | { kind: 'exception'; error: unknown };

/** A refusal's body as the web service sent it when it is an object (its `message` may be missing); otherwise an empty message. */
export function errorReply(body: unknown): ErrorReply {
  return typeof body === 'object' && body !== null && !Array.isArray(body) ? body as ErrorReply : { message: '' };
}

/**
 * One JSON call to the web service. The body is read (as JSON; an empty body is undefined)
 * before the status is looked at; a successful reply is checked against `schema`. Never
 * rejects.
 */
export async function apiCall<T>(path: string, request: ApiRequest<T>): Promise<ApiResult<T>> {
  try {
    const init: { method: string; headers: Record<string, string>; body?: string } = {
      method: request.method ?? 'GET',
      headers: apiHeaders(request.token, request.contentType ?? true),
    };
    if (request.body !== undefined) init.body = JSON.stringify(request.body);
    const response = await (request.fetch ?? shellFetch)(apiUrl(path), init);
    const text = await response.text();
    const reply: unknown = text === '' ? undefined : JSON.parse(text);
    if (!response.ok) return { kind: 'refusal', status: response.status, reply: errorReply(reply) };
    const parsed = request.schema.safeParse(reply);
    if (!parsed.success) throw new ReplyShapeError(`${init.method} ${path}`, parsed.error.issues);
    return { kind: 'success', status: response.status, data: parsed.data };
  } catch (error) {
    return { kind: 'exception', error };
  }
}

/** A reply of any shape (calls whose success body is not used). */
export const anyReply = z.unknown();

/** `{ message }` replies; the text is optional. */
export const messageReply = z.object({ message: z.string().optional() }).passthrough().or(z.undefined());

/** Error notice of a refused call. */
export function notifyRefusal(description: string): void {
  toast.error(REFUSAL_TITLE, { description });
}

/** Error notice of a call that could not be carried out; the exception goes to the console. */
export function notifyException(error: unknown, description: string): void {
  console.error(error);
  toast.error(EXCEPTION_TITLE, { description });
}
