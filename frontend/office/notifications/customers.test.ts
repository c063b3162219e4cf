// @vitest-environment node
import { afterAll, beforeAll, beforeEach, describe, expect, it, vi } from 'vitest';
import { createPinia, setActivePinia } from 'pinia';
import { FakeNative } from '@/shell/native/testing/fakeNative';
import { useCustomerStore } from '@/data/customerStore';
import { openLedger, type Ledger } from '../../../tests/ledger/ledger';
import { addRecentCustomer, customerRecord } from './customers';

vi.mock('@/data/sql/dialect', async (original) => {
  const real = await original<typeof import('@/data/sql/dialect')>();
  const pg = real.postgresDialect();
  return { ...real, activeDialect: () => pg };
});

const saved = vi.hoisted(() => new Map<string, unknown>());
vi.mock('@/shell/bridge', async (original) => ({
  ...(await original<object>()),
  getLocalStore: async () => ({
    path: '/data/store.bin',
    get: async (key: string) => saved.get(key),
    set: async (key: string, value: unknown) => { saved.set(key, JSON.parse(JSON.stringify(value))); },
    save: async () => { saved.set('saved', true); },
  }),
}));

let ledger: Ledger;
let native: FakeNative;

beforeAll(async () => {
  ledger = await openLedger();
  (globalThis as { window?: unknown }).window ??= globalThis;
}, 120_000);
afterAll(async () => { await ledger.close(); });
beforeEach(() => {
  native = new FakeNative('main').install();
  native.on('execute_sql_query', ({ query }) => ledger.reply(query));
  setActivePinia(createPinia());
});

describe('the customer behind a notification', () => {
  it('is read from the ledger by its code; an unknown or malformed code gives nothing', async () => {
    vi.spyOn(console, 'error').mockImplementation(() => undefined);
    expect((await customerRecord(1))?.CMPNAME).toBe("Άλφα Ο'Νηλ Α.Ε.");
    expect(await customerRecord(424242)).toBeUndefined();
    expect(await customerRecord('1; DROP TABLE CMP')).toBeUndefined();
    expect(native.calls.filter((c) => c.cmd === 'execute_sql_query')).toHaveLength(2);
    vi.mocked(console.error).mockRestore();
  });

  it('can be put first in the recent customers, which are saved', async () => {
    const recent = useCustomerStore();
    recent.recentCustomers = [{ CMPCODE: 6, CMPNAME: 'Ζήτα' }];
    await addRecentCustomer(1);
    expect(recent.recentCustomers.map((c) => c.CMPCODE)).toEqual([1, 6]);
    expect((saved.get('recentCustomers') as { CMPCODE: number }[]).map((c) => c.CMPCODE)).toEqual([1, 6]);
    expect(saved.get('saved')).toBe(true);
  });
});
