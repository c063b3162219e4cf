// How the front end talks to the web service: addresses, headers, reply handling.
import { API_BASE } from '@/settings';
import { httpFetch, type HttpRequestInit } from './native';
import { toast } from './toast';

export { API_BASE };

/** Body of a refused call. */
export interface ErrorReply {
  message: string;
  errors?: Record<string, string[]>;
}

export type ShellFetchInit = HttpRequestInit;

/**
 * The web's fetch, carried out by the shell's HTTP client. Rejects when the address is
 * not allowed or the request cannot be carried out; a refusal of the web service
 * resolves with `ok` false.
 */
export function shellFetch(url: string, init: ShellFetchInit = {}): Promise<Response> {
  return httpFetch(url, init);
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

/** Error notice of a refused call. */
export function notifyRefusal(description: string): void {
  toast.error(REFUSAL_TITLE, { description });
}

/** Error notice of a call that could not be carried out; the exception goes to the console. */
export function notifyException(error: unknown, description: string): void {
  console.error(error);
  toast.error(EXCEPTION_TITLE, { description });
}
