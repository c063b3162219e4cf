// The office's page among the settings.
import type { ViewMap } from '@/shell/router/views';

export const views: ViewMap = {
  office: () => import('./OfficeView.vue'),
};
