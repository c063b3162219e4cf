// The overview's first load in a window that opens on it: started before the page mounts; the
// page's own load of the same customer and period joins it.
import { useCustomerStore } from '@/data/customerStore';

export function startFirstLoad(code: string): void {
  useCustomerStore().loadCustomer(code, 'CMPCODE').catch(() => undefined); // the store has written why
}
