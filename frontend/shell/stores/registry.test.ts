// @vitest-environment node
// What the areas above the shell lend it: found by id or by name, without the shell naming them.
import { beforeEach, describe, expect, it } from 'vitest';
import { createPinia, defineStore, setActivePinia } from 'pinia';
import { computed, ref } from 'vue';
import { collectServices, lentService } from './lentServices';
import { lendStore, optionalStore } from './registry';

beforeEach(() => { setActivePinia(createPinia()); });

describe('lent stores', () => {
  it('finds the stores the areas give in their shellStores files, by id', () => {
    for (const id of ['databaseSettings', 'targets', 'categories'] as const) {
      expect(optionalStore<{ $id: string }>(id)?.$id).toBe(id);
    }
  });

  it('a store lent after a view asked for it shows up there; the first one lent for an id stays', () => {
    const recent = computed(() => optionalStore<{ recentCustomers: number[] }>('customerStore')?.recentCustomers.length ?? 'none');
    expect(recent.value).toBe('none');
    lendStore(defineStore('customerStore', () => ({ recentCustomers: ref([7, 8]) })));
    expect(recent.value).toBe(2);
    lendStore(defineStore('customerStore', () => ({ recentCustomers: ref([]) })));
    expect(recent.value).toBe(2);
  });
});

describe('lent services', () => {
  it('hands out the statements the data layer lends', () => {
    expect(lentService('companyNameQuery')(7)).toMatch(/FROM CMP\s+WHERE .*CMPCODE.* = 7/);
    expect(lentService('categoryCustomersQuery')([1, 2])).toMatch(/IN \(1, 2\)/);
  });

  it('collects the first area\'s service of each name; one no area lends is a failure', () => {
    const first = () => 'first';
    expect(collectServices({ a: { shellServices: { companyNameQuery: first } }, b: { shellServices: { companyNameQuery: () => 'second' } }, c: {} }))
      .toEqual({ companyNameQuery: first });
    expect(() => lentService('nothing' as never)).toThrow(/not available/);
  });
});
