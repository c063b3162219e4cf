// The customer categories page of the settings.
import type { ViewMap } from '@/shell/router/views';

export const views: ViewMap = {
  categories: () => import('./Categories.vue'),
};
