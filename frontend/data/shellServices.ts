// What the customer data layer lends the front-end shell: the targets store, which the shell
// drives at window start, in its cross-window listeners and in its real-time channel, and the
// statements and schema of the shell's own stores.
import type { LentServices } from '@/shell/stores/lent';
import { categoryCustomersQuery } from './statements/categories';
import { companyNameQuery } from './statements/company';
import { targetSchema } from './targets';

export { useTargetsStore } from './targets';

export const shellServices: LentServices = {
  companyNameQuery: (code) => companyNameQuery(code),
  categoryCustomersQuery: (codes) => categoryCustomersQuery(codes),
  targetSchema,
};
