// Faults that tests put on a named route: a delay, no answer at all, a dropped connection, or another reply.
import { isRecord } from './validate';
import type { Reply } from './http';

export interface Fault {
  /** The request's method, upper case. */
  method: string;
  /** A route pattern as the routes name it ("/api/targets/:id") or a literal path. */
  path: string;
  /** Wait before the rest (or before the normal reply), in ms. */
  delay_ms?: number;
  /** Never answers (the connection stays open until the client or the service closes it). */
  hang?: boolean;
  /** Closes the connection without a reply. */
  drop?: boolean;
  /** Sent instead of the route's own reply. */
  reply?: Reply;
  /** How many requests it applies to; absent: every one until cleared. */
  times?: number;
}

/** The fault described by a control request's body, or the text of what is wrong with it. */
export function parseFault(body: unknown): Fault | string {
  if (!isRecord(body)) return 'A fault is an object.';
  const method = typeof body.method === 'string' ? body.method.toUpperCase() : '';
  const path = typeof body.path === 'string' ? body.path : '';
  if (method === '' || !path.startsWith('/')) return 'A fault needs "method" and a "path" beginning with "/".';
  const fault: Fault = { method, path };
  if (body.delay_ms !== undefined) {
    if (typeof body.delay_ms !== 'number' || !(body.delay_ms >= 0)) return '"delay_ms" is a number of ms.';
    fault.delay_ms = body.delay_ms;
  }
  if (body.hang === true) fault.hang = true;
  if (body.drop === true) fault.drop = true;
  if (body.reply !== undefined) {
    if (!isRecord(body.reply) || typeof body.reply.status !== 'number') return '"reply" needs a numeric "status".';
    fault.reply = { status: body.reply.status, ...(body.reply.body !== undefined ? { body: body.reply.body } : {}), ...(typeof body.reply.html === 'string' ? { html: body.reply.html } : {}) };
  }
  if (body.times !== undefined) {
    if (typeof body.times !== 'number' || !Number.isInteger(body.times) || body.times < 1) return '"times" is a positive whole number.';
    fault.times = body.times;
  }
  if (!fault.hang && !fault.drop && !fault.reply && fault.delay_ms === undefined) return 'A fault needs "delay_ms", "hang", "drop" or "reply".';
  return fault;
}

export class Faults {
  private list: Fault[] = [];

  /** A later fault for the same route replaces the earlier one. */
  add(fault: Fault): void {
    this.list = this.list.filter((f) => !(f.method === fault.method && f.path === fault.path));
    this.list.push(fault);
  }

  clear(): void {
    this.list = [];
  }

  all(): Fault[] {
    return this.list.map((f) => ({ ...f }));
  }

  /** The fault for a request (by its route's pattern or its path), counted as used. */
  take(method: string, path: string, pattern: string | undefined): Fault | undefined {
    const fault = this.list.find((f) => f.method === method && (f.path === path || f.path === pattern));
    if (!fault) return undefined;
    if (fault.times !== undefined) {
      fault.times -= 1;
      if (fault.times <= 0) this.list = this.list.filter((f) => f !== fault);
    }
    return fault;
  }
}
