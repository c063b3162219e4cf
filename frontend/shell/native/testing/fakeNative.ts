// A stand-in for the native page API in unit tests: commands answered by handlers of the
// test, an in-page event bus with window targets, and the HTTP client carried out with
// Node's fetch (so requests reach a real server on loopback).
import { request } from 'node:http';
import type { InvokeArgs, InvokeOptions, PageApi } from '../core';

/**
 * How a reply asked for as a body reaches the page: taken directly (a string for JSON and text,
 * else a Uint8Array), as a Response, or in the older base64 form.
 */
export type BodyRoad = 'taken' | 'response' | 'base64';

export type CommandHandler = (args: Record<string, any>, options?: InvokeOptions) => unknown | Promise<unknown>;

interface Listener {
  id: number;
  event: string;
  target: string | null;
  handler: number;
}

interface PendingRequest {
  url: string;
  method: string;
  headers: [string, string][];
  body?: string;
  reply?: { status: number; statusText: string; headers: [string, string][]; body: Buffer };
  /** Set while the request is on the wire: `fetch_cancel` aborts it. */
  abort?: () => void;
}

/** Sends one request with Node's own HTTP client (plain http, as the loopback stand-in speaks). */
function sendHttp(p: PendingRequest): Promise<NonNullable<PendingRequest['reply']>> {
  return new Promise((resolve, reject) => {
    p.abort = () => {
      req.destroy();
      reject('request cancelled');
    };
    const req = request(p.url, { method: p.method, headers: Object.fromEntries(p.headers) }, (res) => {
      const chunks: Buffer[] = [];
      res.on('data', (c: Buffer) => chunks.push(c));
      res.on('end', () => resolve({
        status: res.statusCode ?? 0,
        statusText: res.statusMessage ?? '',
        headers: Object.entries(res.headers).map(([k, v]) => [k, Array.isArray(v) ? v.join(', ') : String(v)]),
        body: Buffer.concat(chunks),
      }));
    });
    req.on('error', (e) => reject(e.message));
    if (p.body !== undefined) req.write(p.body);
    req.end();
  });
}

/** What the page bridge resolves a JSON command with: {json} of a text reply, {value} of another. */
async function parsedReply(reply: unknown): Promise<unknown> {
  if (typeof reply === 'string') return { json: JSON.parse(reply) };
  if (reply instanceof Uint8Array) return { json: JSON.parse(new TextDecoder().decode(reply)) };
  if (reply instanceof Response) return { json: await reply.json() };
  return { value: reply };
}

export interface Call {
  cmd: string;
  args: Record<string, any>;
  options?: InvokeOptions;
}

export class FakeNative {
  readonly calls: Call[] = [];
  readonly handlers = new Map<string, CommandHandler>();
  private callbacks = new Map<number, { fn: (payload: unknown) => void; once: boolean }>();
  private listeners: Listener[] = [];
  private requests = new Map<number, PendingRequest>();
  private nextId = 1;

  constructor(public label = 'main', public bodies: BodyRoad = 'base64') {
    this.handlers.set('plugin:event|listen', (a) => this.listen(a));
    this.handlers.set('plugin:event|unlisten', (a) => {
      this.listeners = this.listeners.filter((l) => l.id !== a.eventId);
      return null;
    });
    this.handlers.set('plugin:event|emit', (a) => {
      this.deliver(a.event, a.payload ?? null, () => true, this.label);
      return null;
    });
    this.handlers.set('plugin:http|fetch', (a) => this.httpFetch(a.clientConfig));
    this.handlers.set('plugin:http|fetch_send', (a) => this.httpSend(a.rid));
    this.handlers.set('plugin:http|fetch_read_body', (a, options) => this.httpRead(a.rid, options?.body === true));
    this.handlers.set('plugin:http|fetch_cancel', (a) => {
      this.requests.get(a.rid)?.abort?.();
      this.requests.delete(a.rid);
      return null;
    });
  }

  /** Installs this fake as the page API of the test's window. */
  install(): this {
    const api: PageApi = {
      invoke: (cmd: string, args?: InvokeArgs, options?: InvokeOptions) =>
        this.invoke(cmd, (args ?? {}) as Record<string, any>, options),
      takesBodies: this.bodies === 'taken',
      transformCallback: (fn, once = false) => {
        const id = this.nextId++;
        this.callbacks.set(id, { fn, once });
        return id;
      },
      unregisterCallback: (id) => { this.callbacks.delete(id); },
      metadata: { currentWindow: { label: this.label }, currentWebview: { label: this.label } },
    };
    window.__TABULEXA__ = api;
    return this;
  }

  on(cmd: string, handler: CommandHandler): this {
    this.handlers.set(cmd, handler);
    return this;
  }

  callsOf(cmd: string): Record<string, any>[] {
    return this.calls.filter((c) => c.cmd === cmd).map((c) => c.args);
  }

  private async invoke(cmd: string, args: Record<string, any>, options?: InvokeOptions): Promise<unknown> {
    this.calls.push({ cmd, args: structuredClone(args), ...(options ? { options } : {}) });
    const handler = this.handlers.get(cmd);
    if (!handler) throw `Command ${cmd} not found`;
    const reply = await handler(args, options);
    return options?.json ? parsedReply(reply) : reply;
  }

  private listen(a: Record<string, any>): number {
    const target = a.target === undefined || a.target?.kind === 'Any' ? null : (a.target?.label ?? a.target);
    const id = this.nextId++;
    this.listeners.push({ id, event: a.event, target, handler: a.handler });
    return id;
  }

  private deliver(event: string, payload: unknown, accept: (l: Listener) => boolean, source: string | null): void {
    for (const l of [...this.listeners]) {
      if (l.event !== event || !accept(l)) continue;
      const cb = this.callbacks.get(l.handler);
      if (!cb) continue;
      if (cb.once) this.callbacks.delete(l.handler);
      cb.fn({ event, id: l.id, payload, source });
    }
  }

  /** An event sent by another window (`emit` there): reaches every listener of the name. */
  emitFrom(source: string, event: string, payload: unknown): void {
    this.deliver(event, payload, () => true, source);
  }

  /** A shell notification for one window (destroyed, close request, resize): reaches that window's handles. */
  notifyWindow(label: string, event: string, payload: unknown = null): void {
    this.deliver(event, payload, (l) => l.target === label, null);
  }

  /** Page functions registered and not yet let go. */
  get callbackCount(): number {
    return this.callbacks.size;
  }

  listenerCount(event: string, target?: string | null): number {
    return this.listeners.filter((l) => l.event === event && (target === undefined || l.target === target)).length;
  }

  private httpFetch(config: Record<string, any>): number {
    const rid = this.nextId++;
    const headers = Array.isArray(config.headers) ? config.headers : Object.entries(config.headers ?? {});
    const url = new URL(config.url);
    // The shell's allow list: https anywhere, plain http to "localhost" only.
    if (!(url.protocol === 'https:' || (url.protocol === 'http:' && url.hostname === 'localhost'))) {
      throw `url not allowed on the configured scope: ${url.href}`;
    }
    this.requests.set(rid, { url: config.url, method: config.method ?? 'GET', headers, body: config.body ?? undefined });
    return rid;
  }

  private async httpSend(rid: number): Promise<unknown> {
    const pending = this.requests.get(rid);
    if (!pending) throw `invalid resource id: ${rid}`;
    pending.reply = await sendHttp(pending);
    return { status: pending.reply.status, statusText: pending.reply.statusText, url: pending.url, headers: pending.reply.headers, rid };
  }

  private async httpRead(rid: number, asBody: boolean): Promise<unknown> {
    const pending = this.requests.get(rid);
    if (!pending?.reply) throw `invalid resource id: ${rid}`;
    this.requests.delete(rid);
    const { body, headers } = pending.reply;
    if (!asBody || this.bodies === 'base64') return { bodyBase64: body.toString('base64') };
    const type = headers.find(([k]) => k.toLowerCase() === 'content-type')?.[1] ?? 'application/octet-stream';
    const bytes = new Uint8Array(body);
    if (this.bodies === 'response') return new Response(bytes, { headers: { 'Content-Type': type } });
    return /^(application\/json|text\/)/.test(type) ? new TextDecoder().decode(bytes) : bytes;
  }
}

/** Lets pending promise callbacks run. */
export async function flush(times = 5): Promise<void> {
  for (let i = 0; i < times; i++) await new Promise((r) => setTimeout(r, 0));
}
