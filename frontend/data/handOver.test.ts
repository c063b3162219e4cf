// @vitest-environment node
// The hand-over of a customer window's load from its opener, two windows in one test: the
// statements run for real on the fixture ledger, the events go through a bus that, like the
// shell, stamps the sender and writes every object's keys in its own order.
import { beforeEach, describe, expect, it, vi } from 'vitest';
import { createPinia, setActivePinia } from 'pinia';
import { ledgerPerFile } from '../../tests/ledger/perFile';

type Handler = (e: { payload: unknown }) => void;

const env = vi.hoisted(() => ({
  ledger: undefined as unknown as { run(sql: string): Promise<unknown> },
  label: 'main',
  recovered: false,
  sentBy: [] as string[],
  hold: undefined as Promise<void> | undefined,
  // Kept from test to test, as the opener's page keeps its listener.
  listeners: [] as { owner: string; event: string; handler: Handler }[],
}));

vi.mock('./sql/dialect', async (importOriginal) => {
  const original = await importOriginal<typeof import('./sql/dialect')>();
  const pinned = original.postgresDialect({ now: "TIMESTAMP '2025-06-15 12:00:00'" });
  return { ...original, activeDialect: () => pinned };
});

async function runQuery(query: string): Promise<unknown> {
  env.sentBy.push(env.label);
  await env.hold;
  return env.ledger.run(query);
}

/** JSON as the shell's own writes it: every object's keys sorted. */
function shellJson(value: unknown): unknown {
  if (Array.isArray(value)) return value.map(shellJson);
  if (value && typeof value === 'object') {
    return Object.fromEntries(Object.keys(value).sort().map((k) => [k, shellJson((value as Record<string, unknown>)[k])]));
  }
  return value;
}

function deliver(event: string, payload: unknown, to?: string): void {
  const sender = env.label;
  const stamped = payload && typeof payload === 'object' && 'label' in payload && 'data' in payload ? { ...payload, label: sender } : payload;
  const carried = shellJson(JSON.parse(JSON.stringify(stamped)));
  setTimeout(() => {
    for (const l of [...env.listeners]) {
      if (l.event !== event || (to !== undefined && l.owner !== to)) continue;
      const before = env.label;
      env.label = l.owner;
      try { l.handler({ payload: carried }); } finally { env.label = before; }
    }
  }, 1);
}

vi.mock('@/shell/native', () => ({
  currentWindowLabel: () => env.label,
  listen: async (event: string, handler: Handler) => {
    const entry = { owner: env.label, event, handler };
    env.listeners.push(entry);
    return () => { env.listeners = env.listeners.filter((l) => l !== entry); };
  },
  emit: async (event: string, payload: unknown) => deliver(event, payload),
  emitTo: async (label: string, event: string, payload: unknown) => deliver(event, payload, label),
}));
vi.mock('@/shell/pageRecovered', () => ({ pageRecovered: () => env.recovered }));
vi.mock('@/shell/bridge', () => ({ runSqlQuery: (query: string) => runQuery(query) }));
vi.mock('@/shell', () => ({
  runSqlQuery: (query: string) => runQuery(query),
  currentWindowLabel: () => env.label,
  getLocalStore: async () => ({ path: 'store.bin', get: async () => undefined, set: async () => undefined, save: async () => undefined }),
  toast: { success: vi.fn(), info: vi.fn(), warning: vi.fn(), error: vi.fn() },
}));
vi.mock('@/shell/stores/registry', () => ({ optionalStore: () => undefined, lendStore: () => undefined }));

import { useCustomerStore } from './customerStore';
import { EARLY_LOAD_KEPT_MS } from './earlyLoad';
import { ANSWER_WAIT_MS, HANDED_WAIT_MS, handEarlyLoad, overviewCode, receiveEarlyLoad } from './handOver';

ledgerPerFile((ledger) => { env.ledger = ledger; });

beforeEach(() => {
  vi.useFakeTimers({ now: new Date(2025, 5, 15, 12, 0, 0), toFake: ['Date'] });
  env.label = 'main';
  env.recovered = false;
  env.sentBy = [];
  env.hold = undefined;
});

/** The figures a window's store shows for customer 1, loaded there on its own. */
async function plainFigures(): Promise<string> {
  env.label = 'window-9';
  setActivePinia(createPinia());
  const store = useCustomerStore();
  await store.loadCustomer('1');
  env.sentBy = [];
  return JSON.stringify([store.customer, store.customerData, store.targetMetrics]);
}

/** Opens window-1 on customer 1 as its first load does, and the statements each window sent. */
async function openWindow(): Promise<{ figures: string; sentBy: string[] }> {
  env.label = 'window-1';
  setActivePinia(createPinia());
  receiveEarlyLoad('1');
  const store = useCustomerStore();
  await store.loadCustomer('1');
  return { figures: JSON.stringify([store.customer, store.customerData, store.targetMetrics]), sentBy: [...env.sentBy] };
}

describe('a customer window\'s load handed over by its opener', () => {
  it('runs the statements once, in the opener, and shows what a load of its own shows, keys in their order', async () => {
    const figures = await plainFigures();
    env.label = 'main';
    handEarlyLoad('window-1', 'tabulexa://localhost/customer/1');
    expect(env.sentBy).toEqual(['main', 'main', 'main', 'main']); // the book type's follows the row
    await vi.waitFor(() => expect(env.sentBy).toHaveLength(5));
    const opened = await openWindow();
    expect(opened.sentBy).toEqual(Array(5).fill('main'));
    expect(opened.figures).toBe(figures);
  });

  it.each([
    ['nothing was handed over', () => undefined],
    ['the opener holds another customer\'s load', () => handEarlyLoad('window-1', '/customer/2')],
    ['the opener holds another window\'s load', () => handEarlyLoad('window-2', '/customer/1')],
    ['the label was given to a window on another page since', () => {
      handEarlyLoad('window-1', '/customer/1');
      handEarlyLoad('window-1', '/customer/1/pnl');
    }],
    ['the opener\'s load was kept too long', () => {
      handEarlyLoad('window-1', '/customer/1');
      vi.setSystemTime(Date.now() + EARLY_LOAD_KEPT_MS + 1);
    }],
    ['the page was loaded again after its web process ended', () => {
      handEarlyLoad('window-1', '/customer/1');
      env.recovered = true;
    }],
  ])('sends its own statements at once when %s', async (_name, before) => {
    const figures = await plainFigures();
    env.label = 'main';
    handEarlyLoad('window-7', '/customer/1'); // the opener answers from now on
    before();
    await new Promise((resolve) => setTimeout(resolve, 20)); // the opener's statements are in
    env.sentBy = [];
    const started = performance.now();
    const opened = await openWindow();
    expect(opened.sentBy).toEqual(Array(5).fill('window-1'));
    expect(opened.figures).toBe(figures);
    expect(performance.now() - started).toBeLessThan(ANSWER_WAIT_MS);
  });

  it('sends its own statements when no window answers, after waiting for one', async () => {
    vi.useFakeTimers({ now: new Date(2025, 5, 15, 12, 0, 0), toFake: ['Date', 'setTimeout', 'clearTimeout'] });
    const figures = await plainFigures();
    const kept = env.listeners;
    env.listeners = []; // an opener page that never sent a load
    const opened = openWindow();
    await vi.advanceTimersByTimeAsync(ANSWER_WAIT_MS - 10);
    expect(env.sentBy).toEqual([]);
    await vi.advanceTimersByTimeAsync(10);
    vi.useRealTimers();
    const { figures: shown, sentBy } = await opened;
    env.listeners = kept;
    expect(sentBy).toEqual(Array(5).fill('window-1'));
    expect(shown).toBe(figures);
  });

  it('sends the parts its opener has not handed over in time itself', async () => {
    vi.useFakeTimers({ now: new Date(2025, 5, 15, 12, 0, 0), toFake: ['Date', 'setTimeout', 'clearTimeout'] });
    const figures = await plainFigures();
    env.label = 'main';
    env.hold = new Promise(() => undefined); // the opener's statements never come back
    handEarlyLoad('window-1', '/customer/1');
    env.hold = undefined;
    env.sentBy = [];
    const opened = openWindow();
    await vi.advanceTimersByTimeAsync(ANSWER_WAIT_MS * 2);
    expect(env.sentBy).toEqual([]); // held: the window waits for its parts
    await vi.advanceTimersByTimeAsync(HANDED_WAIT_MS);
    vi.useRealTimers();
    const { figures: shown, sentBy } = await opened;
    expect(sentBy).toEqual(Array(5).fill('window-1'));
    expect(shown).toBe(figures);
  });

  it.each([
    ['/customer/1', '1'],
    ['tabulexa://localhost/customer/12/', '12'],
    ['/customer/%CE%B1', 'α'],
    ['/customer/1/pnl', undefined],
    ['/customer/', undefined],
    ['/search', undefined],
  ])('opens on a customer\'s overview: %s -> %s', (address, code) => {
    expect(overviewCode(address)).toBe(code);
  });
});
