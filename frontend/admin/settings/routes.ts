// The settings page frame, its general page and the interface page.
import type { ViewMap } from '@/shell/router/views';

export const views: ViewMap = {
  settings: () => import('./Settings.vue'),
  generic: () => import('./Generic.vue'),
  interface: () => import('./Interface.vue'),
};
