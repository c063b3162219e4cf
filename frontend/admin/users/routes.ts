// The office's users among the settings.
import type { ViewMap } from '@/shell/router/views';

export const views: ViewMap = {
  users: () => import('./UsersView.vue'),
};
