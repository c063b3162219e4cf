// The state of one visit of the customer search: mode, term, matches, and the lists of the
// customers processed most recently and longest ago.
import { ref, watch } from 'vue';
import { useCustomerStore } from '@/data/customerStore';
import type { Category } from '@/shell/stores/categories';
import { toast } from '@/shell/toast';

export interface SearchRow {
  CMPCODE: number;
  CMPNAME: string;
  VAT: string | null;
  CMPCATG: number | null;
  DIAKTITL: string | null;
  LASTLOGON: string | null;
}

export interface ListRow {
  title: string;
  CMPCATG: number | null;
  subtitle: string | null;
  CMPCODE: number;
  category: Category | null;
}

export const COUNT_CHOICES = ['10', '5', '3'] as const;
export type CountChoice = (typeof COUNT_CHOICES)[number];

export function useCustomerSearch() {
  const customers = useCustomerStore();

  const byVat = ref(true);
  const term = ref('');
  const results = ref<SearchRow[]>([]);
  const recent = ref<ListRow[]>([]);
  const oldest = ref<ListRow[]>([]);
  const recentCount = ref<CountChoice>('5');
  const oldestCount = ref<CountChoice>('5');

  // Overlapping requests: the reply of the latest one is kept.
  let searches = 0;
  const loads = { recent: 0, oldest: 0 };

  watch(term, (value) => { if (value === '') results.value = []; });

  function toggleMode(): void {
    byVat.value = !byVat.value;
    term.value = '';
    results.value = [];
  }

  async function search(): Promise<void> {
    const typed = term.value;
    if (typed === '') return;
    const mine = ++searches;
    try {
      const rows = (await customers.searchCustomer(byVat.value, typed)) as unknown as SearchRow[];
      if (mine !== searches) return;
      results.value = Array.isArray(rows) ? rows : [];
      if (results.value.length === 0) {
        toast.error('Δεν βρέθηκαν αποτελέσματα', { description: 'Δοκιμάστε με διαφορετικό όρο αναζήτησης' });
      } else {
        toast.success(`Βρέθηκαν ${results.value.length} αποτελέσματα`);
      }
    } catch (error) {
      if (mine !== searches) return;
      console.error(error);
      toast.error('Σφάλμα αναζήτησης', { description: 'Παρακαλώ δοκιμάστε ξανά' });
    }
  }

  async function loadList(which: 'recent' | 'oldest'): Promise<void> {
    const mine = ++loads[which];
    const count = which === 'recent' ? recentCount.value : oldestCount.value;
    const rows = (await customers.loadRecentOrOldestCustomersFromDatabase(count, which === 'recent')) as unknown as ListRow[];
    if (mine !== loads[which]) return;
    (which === 'recent' ? recent : oldest).value = rows;
  }

  async function loadLists(): Promise<void> {
    await loadList('recent');
    await loadList('oldest');
  }

  function setCount(which: 'recent' | 'oldest', count: CountChoice): Promise<void> {
    (which === 'recent' ? recentCount : oldestCount).value = count;
    return loadList(which);
  }

  return { byVat, term, results, recent, oldest, recentCount, oldestCount, toggleMode, search, loadLists, setCount };
}
