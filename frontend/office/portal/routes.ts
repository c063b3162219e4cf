// The client portal's pages.
import type { ViewMap } from '@/shell/router/views';

export const views: ViewMap = {
  'my-tabulexa-users': () => import('./MyTabulexaUsers.vue'),
  'my-tabulexa-requests': () => import('./MyTabulexaRequests.vue'),
};
