// The office's calendar.
import type { ViewMap } from '@/shell/router/views';

export const views: ViewMap = {
  calendar: () => import('./CalendarView.vue'),
};
