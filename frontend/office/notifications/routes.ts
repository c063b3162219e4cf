// The notifications page.
import type { ViewMap } from '@/shell/router/views';

export const views: ViewMap = {
  notifications: () => import('./NotificationsView.vue'),
};
