// The office's landing view.
import type { ViewMap } from '@/shell/router/views';

export const views: ViewMap = { dashboard: () => import('./DashboardView.vue') };
