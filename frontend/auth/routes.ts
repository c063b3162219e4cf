// Views of the sign-in and onboarding routes (the `auth` route and its children).
import type { ViewLoader, ViewMap } from '@/shell/router/views';

// The sign-in layout frames these pages; until it exists a plain frame stands in.
const layouts = import.meta.glob<{ default: unknown }>('../shell/layouts/AuthLayout.vue');
const layout = Object.values(layouts)[0] as ViewLoader | undefined;

export const views: ViewMap = {
  auth: layout ?? (() => import('./views/AuthFrame.vue')),
  login: () => import('./views/LoginView.vue'),
  register: () => import('./views/RegisterView.vue'),
  'forgot-password': () => import('./views/ForgotPasswordView.vue'),
  'database-settings': () => import('./views/DatabaseSettingsView.vue'),
  'invalid-database-settings': () => import('./views/InvalidDatabaseSettingsView.vue'),
  internet: () => import('./views/InternetView.vue'),
  'post-auth-initialize': () => import('./views/PostAuthInitializeView.vue'),
  'post-logout': () => import('./views/PostLogoutView.vue'),
};
