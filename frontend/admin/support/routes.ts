// The support page.
import type { ViewMap } from '@/shell/router/views';

export const views: ViewMap = {
  support: () => import('./Support.vue'),
};
