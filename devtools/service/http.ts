// Minimal routing and JSON replies over Node's http server.
import type { IncomingMessage, ServerResponse } from 'node:http';
import type { ServiceState, UserRecord } from './state';

export interface Request {
  method: string;
  path: string;
  params: Record<string, string>;
  /** The query string's parameters. */
  query: URLSearchParams;
  headers: IncomingMessage['headers'];
  /** The raw body text ("" when none). */
  text: string;
  /** The body parsed as JSON; undefined when empty or not JSON. */
  body: unknown;
}

export interface Reply {
  status: number;
  body?: unknown;
  /** Sent as is instead of JSON (for pages of the outside web site). */
  html?: string;
}

export type Handler = (req: Request, state: ServiceState) => Reply | Promise<Reply>;

export interface Route {
  method: string;
  pattern: string;
  handler: Handler;
}

export type RouteModule = (add: (method: string, pattern: string, handler: Handler) => void) => void;

export function json(status: number, body?: unknown): Reply {
  return { status, body };
}

/** An `ErrorReply`: the message shown to the user and, for form input, the texts per field. */
export function refusal(status: number, message: string, errors?: Record<string, string[]>): Reply {
  return json(status, errors ? { message, errors } : { message });
}

export function matchPath(pattern: string, path: string): Record<string, string> | undefined {
  const want = pattern.split('/');
  const got = path.split('/');
  if (want.length !== got.length) return undefined;
  const params: Record<string, string> = {};
  for (let i = 0; i < want.length; i++) {
    if (want[i].startsWith(':')) {
      if (got[i] === '') return undefined;
      params[want[i].slice(1)] = decodeURIComponent(got[i]);
    } else if (want[i] !== got[i]) {
      return undefined;
    }
  }
  return params;
}

/** The signed-in user of a request carrying "Authorization: Bearer <token>", or a 401 reply. */
export function authenticate(req: Request, state: ServiceState): UserRecord | Reply {
  const header = req.headers.authorization ?? '';
  const match = /^Bearer (.+)$/.exec(header);
  const user = match ? state.userByToken(match[1]) : undefined;
  return user ?? refusal(401, 'Unauthenticated.');
}

export function isReply(value: unknown): value is Reply {
  return typeof value === 'object' && value !== null && 'status' in value && typeof (value as Reply).status === 'number';
}

export async function readBody(req: IncomingMessage): Promise<string> {
  const chunks: Buffer[] = [];
  for await (const chunk of req) chunks.push(chunk as Buffer);
  return Buffer.concat(chunks).toString('utf8');
}

export function send(res: ServerResponse, reply: Reply): void {
  if (reply.html !== undefined) {
    res.writeHead(reply.status, { 'Content-Type': 'text/html; charset=utf-8' });
    res.end(reply.html);
    return;
  }
  if (reply.body === undefined) {
    res.writeHead(reply.status);
    res.end();
    return;
  }
  const text = JSON.stringify(reply.body);
  res.writeHead(reply.status, { 'Content-Type': 'application/json', 'Content-Length': Buffer.byteLength(text) });
  res.end(text);
}
