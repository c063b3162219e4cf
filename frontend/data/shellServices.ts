// The statements and schema of the customer data layer that the front-end shell's own stores
// and real-time channel use. It imports no store: the shell loads it with its own modules.
import type { LentServices } from '@/shell/stores/lent';
import { categoryCustomersQuery } from './statements/categories';
import { companyNameQuery } from './statements/company';
import { targetSchema } from './targetSchema';

export const shellServices: LentServices = {
  companyNameQuery: (code) => companyNameQuery(code),
  categoryCustomersQuery: (codes) => categoryCustomersQuery(codes),
  targetSchema,
  handEarlyLoad: (label, address) => {
    import('./handOver').then((m) => m.handEarlyLoad(label, address)).catch((error) => console.error(error));
  },
};
