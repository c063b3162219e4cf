// The signed-in user's own page.
import type { ViewMap } from '@/shell/router/views';

export const views: ViewMap = {
  account: () => import('./AccountView.vue'),
};
