// The route table: every path, its name and meta, in menu order. Views are supplied
// by the areas that build them (see views.ts); a route joins the router once its view exists.
import type { PermissionKey } from '../ability';
import type { RouteLocationRaw } from 'vue-router';

export interface AppRouteMeta {
  title?: string;
  icon?: string;
  description?: string;
  guarded?: boolean;
  needInternet?: boolean;
  showInSidebar?: boolean;
  canKey?: PermissionKey;
  restrictedBookType?: boolean;
}

declare module 'vue-router' {
  // eslint-disable-next-line @typescript-eslint/no-empty-object-type
  interface RouteMeta extends AppRouteMeta {}
}

export interface RouteEntry {
  path: string;
  name?: string;
  redirect?: RouteLocationRaw;
  meta: AppRouteMeta;
  children?: RouteEntry[];
}

const customerChildren: RouteEntry[] = [
  {
    path: '', name: 'general',
    meta: {
      title: 'Γενική Εικόνα', icon: 'ooui:image-layout-basic', needInternet: false, showInSidebar: true, restrictedBookType: false,
      description: 'Εμφάνιση συνοπτικών βασικών οικονομικών στοιχείων της επιχείρησης, όπως πωλήσεις, έξοδα, αποτελέσματα , κ.ά.',
    },
  },
  {
    path: 'pnl', name: 'pnl',
    meta: {
      title: 'Αποτελέσματα Χρήσης - Profit & Loss Statement ', icon: 'fluent:receipt-money-16-filled', needInternet: false,
      showInSidebar: true, restrictedBookType: false,
      description: 'Εμφάνιση της κατάστασης αποτελεσμάτων της επιχείρησης. Παρακολούθηση των μεγεθών που επηρεάζουν τα αποτελέσματα με κάθετη και οριζόντια ανάλυση.',
    },
  },
  {
    path: 'kpis', name: 'kpis',
    meta: {
      title: 'Αριθμοδείκτες - KPIs', icon: 'ix:kpi', needInternet: false, showInSidebar: true, canKey: 'view kpis', restrictedBookType: true,
      description: 'Επιλεγμένοι αριθμοδείκτες που αποτυπώνουν την πορεία και αποδοτικότητα της επιχείρησης. Ανάλυση ρευστότητας, κερδοφορίας και άλλων κρίσιμων μεγεθών.',
    },
  },
  {
    path: 'analyze', name: 'analyze',
    meta: {
      title: 'Ανάλυση Λογαριασμών', icon: 'ix:analyze', needInternet: false, showInSidebar: true, restrictedBookType: true,
      description: 'Παρακολούθηση και επεξήγηση λογαριασμών του λογιστικού σχεδίου με δυνατότητα σύγκρισης μεταξύ λογαριασμών και ετών.',
    },
  },
  {
    path: 'targets', name: 'targets',
    meta: {
      title: 'Στοχοθεσία', icon: 'lucide:target', needInternet: false, showInSidebar: true, canKey: 'view targets', restrictedBookType: false,
      description: 'Ορισμός και παρακολούθηση στόχων με βάση τα οικονομικά δεδομένα. Ενημερώσεις και ειδοποιήσεις όταν επιτυγχάνονται ή αποκλίνουν οι στόχοι.',
    },
  },
  {
    path: 'pdf-export', name: 'pdf-export',
    meta: { title: 'Εξαγωγή PDF', needInternet: false, showInSidebar: false, restrictedBookType: false, description: 'Εξαγωγή PDF' },
  },
];

const settingsChildren: RouteEntry[] = [
  { path: '', name: 'generic', meta: { title: 'Γενικές', icon: 'lucide:settings', needInternet: false, description: 'Οι γενικές ρυθμίσεις της εφαρμογής' } },
  { path: 'office', name: 'office', meta: { title: 'Γραφείο', icon: 'lucide:building', needInternet: false, description: 'Τα στοιχεία του γραφείου' } },
  { path: 'users', name: 'users', meta: { title: 'Χρήστες', icon: 'lucide:users', needInternet: false, description: 'Οι χρήστες της εφαρμογής' } },
  {
    path: 'categories', name: 'categories',
    meta: { title: 'Κατηγορίες', icon: 'lucide:bookmark', needInternet: false, description: 'Οι κατηγορίες που χρησιμοποιούνται για την κατηγοριοποίηση των πελατών' },
  },
  { path: 'interface', name: 'interface', meta: { title: 'Περιβάλλον', icon: 'lucide:app-window', needInternet: false, description: 'Ρυθμίσεις για το περιβάλλον της εφαρμογής' } },
];

const authChild = (path: string, name: string, title: string, guarded: boolean, needInternet: boolean): RouteEntry => ({
  path, name, meta: { title, showInSidebar: false, guarded, needInternet },
});

const authChildren: RouteEntry[] = [
  authChild('login', 'login', 'Σύνδεση', false, false),
  authChild('register', 'register', 'Εγγραφή', false, true),
  authChild('forgot-password', 'forgot-password', 'Επαναφορά κωδικού πρόσβασης', false, true),
  authChild('database-settings', 'database-settings', 'Ρυθμίσεις Βάσης Δεδομένων', false, false),
  authChild('invalid-database-settings', 'invalid-database-settings', 'Ρυθμίσεις Βάσης Δεδομένων', false, false),
  authChild('internet', 'internet', 'Πρόβλημα με το internet', false, false),
  authChild('post-auth-initialize', 'post-auth-initialize', 'Προσαρμογή εφαρμογής', false, false),
  authChild('post-logout', 'post-logout', 'Αποσύνδεση', true, false),
];

const top = (
  path: string, name: string, title: string, icon: string, needInternet: boolean, showInSidebar: boolean, children?: RouteEntry[],
): RouteEntry => ({ path, name, meta: { title, icon, guarded: true, needInternet, showInSidebar }, children });

export const routeTable: RouteEntry[] = [
  { path: '/', redirect: '/dashboard', meta: { title: 'Home', icon: 'material-symbols:dashboard', guarded: true, needInternet: false, showInSidebar: false } },
  top('/dashboard', 'dashboard', 'Dashboard', 'material-symbols:dashboard', false, true),
  top('/search', 'search-customer', 'Αναζήτηση Πελάτη', 'material-symbols:person-search', false, true),
  top('/updates', 'updates', 'Ενημερώσεις', 'lucide:package-plus', true, false),
  top('/notifications', 'notifications', 'Ειδοποιήσεις', 'lucide:bell', false, true),
  top('/actions', 'actions', 'Ενέργειες', 'lucide:list-check', false, true),
  top('/support', 'support', 'Υποστήριξη', 'ix:support', false, false),
  top('/account', 'account', 'Λογαριασμός', 'lucide:user', true, false),
  top('/customer/:id', 'customer', 'Πελάτης', 'material-symbols:person-search', false, false, customerChildren),
  top('/calendar', 'calendar', 'Ημερολόγιο', 'material-symbols:calendar-clock-rounded', true, true),
  top('/my-tabulexa-users', 'my-tabulexa-users', 'MyTabulexa Πελάτες', 'fluent-mdl2:mobile-report', true, false),
  top('/my-tabulexa-requests', 'my-tabulexa-requests', 'Αιτήματα', 'material-symbols:question-exchange', true, false),
  top('/settings', 'settings', 'Ρυθμίσεις', 'lucide:settings', false, false, settingsChildren),
  {
    path: '/auth', name: 'auth',
    meta: { title: 'Auth', icon: 'lucide:log-in', guarded: false, needInternet: true, showInSidebar: false },
    children: authChildren,
  },
  // Any other address, "/index.html" (the main window's page) included, starts again at "/" (without
  // its query and fragment) and so passes the guard; an unknown address never leaves the window empty.
  { path: '/:unknown(.*)*', redirect: { path: '/', query: {}, hash: '' }, meta: {} },
];

/** Every route name of the table. */
export function routeNames(entries: RouteEntry[] = routeTable): string[] {
  return entries.flatMap((e) => [...(e.name ? [e.name] : []), ...routeNames(e.children ?? [])]);
}
