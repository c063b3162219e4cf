// The updates page.
import type { ViewMap } from '@/shell/router/views';

export const views: ViewMap = {
  updates: () => import('./UpdatesView.vue'),
};
