// The office's activity feed.
import type { ViewMap } from '@/shell/router/views';

export const views: ViewMap = {
  actions: () => import('./ActionsView.vue'),
};
