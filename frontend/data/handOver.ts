// A customer window's load sent by the window that opens it, at the press: the statements then
// run while the new window starts, and their replies are handed over as they come in. The new
// window asks for its load as soon as its page runs; a window that has sent loads answers whether
// it holds this one, and when the answer is no, or none comes, the new window sends the statements
// itself.
import { currentWindowLabel, emit, emitTo, listen, type UnlistenFn } from '@/shell/native';
import type { LabelledPayload } from '@/shell/events';
import { pageRecovered } from '@/shell/pageRecovered';
import { EARLY_LOAD_KEPT_MS, earlyLoadKey, keepEarlyLoad, newEarlyLoad, sendEarlyLoad, type EarlyLoad } from './earlyLoad';

/** A new window asks every window for its load; the holder sends the parts to it alone. */
export const EARLY_LOAD_WANTED = 'early-load-wanted';
export const EARLY_LOAD_PART = 'early-load-part';

type Part = keyof EarlyLoad;
const PARTS: readonly Part[] = ['row', 'cards', 'series', 'metrics', 'book'];

/**
 * How long a new window waits for an answer when no window that sends loads is there to give one.
 * Long: a page still starting may run its timer before the answer waiting behind it.
 */
export const ANSWER_WAIT_MS = 3_000;
/** How long a new window waits for the parts of a held load before it sends the missing ones itself. */
export const HANDED_WAIT_MS = 60_000;

interface Wanted {
  key: string;
}

/** One message of a hand-over: "held" (or "none") first, then each part, with its value or its failure. */
export type PartMessage =
  | { key: string; part: 'held' }
  | { key: string; part: 'none' }
  | { key: string; part: Part; ok: true; json: string }
  | { key: string; part: Part; ok: false; error: string };

const handed = new Map<string, { key: string; load: EarlyLoad; at: number; timer: ReturnType<typeof setTimeout> }>();
let answering: Promise<UnlistenFn> | undefined;

/** The customer code of a window address that opens on a customer's overview, else undefined. */
export function overviewCode(address: string): string | undefined {
  let path: string;
  try {
    path = new URL(address, 'tabulexa://localhost/').pathname;
  } catch {
    return undefined;
  }
  const code = /^\/customer\/([^/]+)\/?$/.exec(path)?.[1];
  return code === undefined ? undefined : decodeURIComponent(code);
}

function send(label: string, message: PartMessage): void {
  void emitTo(label, EARLY_LOAD_PART, { label: currentWindowLabel(), data: message } satisfies LabelledPayload<PartMessage>)
    .catch(() => undefined);
}

/** The load held for `label`, no longer held. */
function release(label: string): ReturnType<typeof handed.get> {
  const held = handed.get(label);
  if (held) clearTimeout(held.timer);
  handed.delete(label);
  return held;
}

function answer(label: string, key: string): void {
  const held = handed.get(label)?.key === key ? release(label) : undefined;
  if (!held || Date.now() - held.at > EARLY_LOAD_KEPT_MS) {
    send(label, { key, part: 'none' });
    return;
  }
  send(label, { key, part: 'held' });
  for (const part of PARTS) {
    held.load[part].then(
      // As JSON text: the shell's own JSON would put the keys of every row in its own order.
      (value) => send(label, { key, part, ok: true, json: JSON.stringify(value) }),
      (error: unknown) => send(label, { key, part, ok: false, error: error instanceof Error ? error.message : String(error) }),
    );
  }
}

/**
 * Sends the load of the window `label` about to open on `address`, when that is a customer's
 * overview, and answers the window when it asks. A load not asked for within EARLY_LOAD_KEPT_MS
 * is dropped.
 */
export function handEarlyLoad(label: string, address: string, now = new Date()): void {
  release(label); // whatever was held for the label went with the window that had it
  const code = overviewCode(address);
  if (code === undefined) return;
  if (!answering) {
    answering = listen<LabelledPayload<Wanted>>(EARLY_LOAD_WANTED, (e) => {
      // The shell writes the sender's label into the payload.
      if (e.payload && typeof e.payload.label === 'string' && typeof e.payload.data?.key === 'string') {
        answer(e.payload.label, e.payload.data.key);
      }
    });
    answering.catch((error) => {
      console.error(error);
      answering = undefined;
    });
  }
  const timer = setTimeout(() => { if (handed.get(label)?.timer === timer) handed.delete(label); }, EARLY_LOAD_KEPT_MS);
  handed.set(label, { key: earlyLoadKey(code, now), load: newEarlyLoad(code, now), at: now.getTime(), timer });
}

function deferred<T>(): { promise: Promise<T>; resolve: (value: T) => void; reject: (error: unknown) => void } {
  let resolve!: (value: T) => void;
  let reject!: (error: unknown) => void;
  const promise = new Promise<T>((res, rej) => { resolve = res; reject = rej; });
  promise.catch(() => undefined); // reported by whoever takes the load
  return { promise, resolve, reject };
}

/**
 * Keeps this window's load of customer `code`: the one its opener holds, asked for at once, or
 * one it sends itself when the answer is no or none comes within ANSWER_WAIT_MS. When a holder has not handed
 * every part over within HANDED_WAIT_MS, this window sends the load and takes the missing parts from it.
 */
export function receiveEarlyLoad(code: string, now = new Date()): void {
  if (pageRecovered()) {
    sendEarlyLoad(code, now); // whatever the opener held went with the page before this one
    return;
  }
  const key = earlyLoadKey(code, now);
  const parts = Object.fromEntries(PARTS.map((part) => [part, deferred<unknown>()])) as Record<Part, ReturnType<typeof deferred<unknown>>>;
  keepEarlyLoad(key, Object.fromEntries(PARTS.map((part) => [part, parts[part].promise])) as unknown as EarlyLoad, now);
  const missing = new Set<Part>(PARTS);
  let held = false;
  let unlisten: UnlistenFn | undefined;
  let timer: ReturnType<typeof setTimeout> | undefined;
  const finish = () => {
    clearTimeout(timer);
    unlisten?.();
    unlisten = undefined;
  };
  const sendMissing = () => {
    finish();
    if (missing.size === 0) return;
    const own = newEarlyLoad(code, now);
    for (const part of missing) own[part].then(parts[part].resolve, parts[part].reject);
    missing.clear();
  };
  void (async () => {
    unlisten = await listen<LabelledPayload<PartMessage>>(EARLY_LOAD_PART, (e) => {
      const message = e.payload?.data;
      if (!message || message.key !== key || unlisten === undefined) return;
      if (message.part === 'none') {
        if (!held) sendMissing();
        return;
      }
      if (message.part === 'held') {
        if (held) return;
        held = true;
        clearTimeout(timer);
        timer = setTimeout(sendMissing, HANDED_WAIT_MS);
        return;
      }
      if (!held || !missing.has(message.part)) return;
      let value: unknown;
      if (message.ok) {
        try {
          value = JSON.parse(message.json);
        } catch {
          return; // left to this window's own statements
        }
      }
      missing.delete(message.part);
      if (message.ok) parts[message.part].resolve(value);
      else parts[message.part].reject(new Error(message.error));
      if (missing.size === 0) finish();
    });
    timer = setTimeout(() => { if (!held) sendMissing(); }, ANSWER_WAIT_MS);
    await emit(EARLY_LOAD_WANTED, { label: currentWindowLabel(), data: { key } } satisfies LabelledPayload<Wanted>);
  })().catch((error) => {
    console.error(error);
    sendMissing();
  });
}
