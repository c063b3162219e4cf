// The customer search.
import type { ViewMap } from '@/shell/router/views';

export const views: ViewMap = { 'search-customer': () => import('./SearchCustomerView.vue') };
