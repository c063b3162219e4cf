// The overview's first load in a window that opens on it: started before the page mounts; the
// page's own load of the same customer and period joins it.
import { useCustomerStore } from '@/data/customerStore';
import { preloadOverviewCharts } from './preload';

export function startFirstLoad(id: unknown): void {
  const code = Array.isArray(id) ? id[0] : id;
  if (typeof code !== 'string' || code === '') return;
  preloadOverviewCharts();
  useCustomerStore().loadCustomer(code, 'CMPCODE').catch(() => undefined); // the store has written why
}
