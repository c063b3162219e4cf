// The sample office as the stand-in web service holds it: the office with its database settings
// (the sample ledger), its users, categories, targets, activity feed, calendar and portal customers.
import type { Fixture } from '../service/state';
import { SAMPLE_COMPANIES } from './ledger';

/** The sample user who signs in to the demo. */
export const DEMO_USER = { email: 'demo@tabulexa.test', password: 'demo-tabulexa' };

/** The database that holds the sample ledger, and the login the program uses for it. */
export const DEMO_DATABASE = { name: 'demo', username: 'tabulexa', password: 'tabulexa' };

/** The ODBC driver name the sample office's settings name (one the installation accepts). */
export const DEMO_DRIVER = 'ODBC Driver 18 for SQL Server';

const OFFICE_ID = 1;

const ALL_PERMISSIONS = [
  'view dashboard', 'view kpis', 'view targets', 'view all book types', 'view mytabulexa', 'edit target', 'edit category',
  'create category', 'delete category', 'view users', 'create users', 'edit office',
];

const ymd = (d: Date) => `${d.getFullYear()}${String(d.getMonth() + 1).padStart(2, '0')}${String(d.getDate()).padStart(2, '0')}`;
const isoDay = (d: Date) => `${d.getFullYear()}-${String(d.getMonth() + 1).padStart(2, '0')}-${String(d.getDate()).padStart(2, '0')}`;

function calendarEvent(uid: string, day: Date, summary: string): { ics_data: string } {
  const next = new Date(day.getFullYear(), day.getMonth(), day.getDate() + 1);
  return {
    ics_data: ['BEGIN:VCALENDAR', 'VERSION:2.0', 'BEGIN:VEVENT', `UID:${uid}`, `DTSTART;VALUE=DATE:${ymd(day)}`,
      `DTEND;VALUE=DATE:${ymd(next)}`, `SUMMARY:${summary}`, 'END:VEVENT', 'END:VCALENDAR'].join('\r\n'),
  };
}

/** The stand-in's data for the demo; `databasePort` is where the sample ledger's server listens. */
export function demoOffice(databasePort: number, today: Date = new Date()): Fixture {
  const at = (days: number, hour = 10) => new Date(today.getFullYear(), today.getMonth(), today.getDate() + days, hour).toISOString();
  const day = (days: number) => new Date(today.getFullYear(), today.getMonth(), today.getDate() + days);
  const company = (code: number) => SAMPLE_COMPANIES.find((c) => c.code === code)!;
  const action = (id: number, days: number, model_type: string, act: string, title: string, message: string, read: boolean) => ({
    id, office_id: OFFICE_ID, read_at: read ? at(days, 12) : null, created_at: at(days),
    data: { model_type, model_id: id, action: act, title, message, action_user: 'Νίκος Αλεξίου', timestamp: at(days) },
  });
  return {
    offices: [{
      id: OFFICE_ID, name: 'Λογιστικό Γραφείο Δείγμα', email: 'office@tabulexa.test', address: 'Πανεπιστημίου 25, Αθήνα',
      phone: '2100000000', website: 'https://tabulexa.test', image: '',
      database_settings: {
        driver: `{${DEMO_DRIVER}}`, host: 'localhost', port: String(databasePort),
        username: DEMO_DATABASE.username, password: DEMO_DATABASE.password, database: DEMO_DATABASE.name,
      },
    }],
    users: [
      { id: 1, name: 'Δήμητρα Δείγμα', email: DEMO_USER.email, avatar: '', role_name: 'office admin', office_id: OFFICE_ID,
        permission_names: ALL_PERMISSIONS, password: DEMO_USER.password },
      { id: 2, name: 'Νίκος Αλεξίου', email: 'nikos@tabulexa.test', avatar: '', role_name: 'accountant', office_id: OFFICE_ID,
        permission_names: ['view dashboard', 'view targets', 'view kpis'], password: DEMO_USER.password },
    ],
    categories: [
      { id: 1, office_id: OFFICE_ID, name: 'Μεγάλοι πελάτες', color: '#2563eb', description: 'Ετήσιος κύκλος εργασιών άνω του 1 εκ. €',
        show_in_dashboard: true, customers: [1003, 1005, 1006] },
      { id: 2, office_id: OFFICE_ID, name: 'Εποχικοί', color: '#f59e0b', description: 'Τζίρος με έντονη εποχικότητα',
        show_in_dashboard: true, customers: [1002, 1007] },
      { id: 3, office_id: OFFICE_ID, name: 'Νέοι πελάτες', color: '#16a34a', description: null, show_in_dashboard: false, customers: [1004, 1009] },
    ],
    targets: [
      { id: 1, office_id: OFFICE_ID, CMPCODE: 1001, name: 'Τζίρος χρονιάς', type: 'thresholded', field: 'current_year_turnover',
        value: '600000', is_smaller: false, notifications: [
          { id: 1, target_id: 1, title: 'Ο τζίρος ξεπέρασε τις 600.000 €', message: `Η ${company(1001).name} πέτυχε τον στόχο τζίρου.`,
            is_achieve: true, is_active: true, notify_from: isoDay(day(-30)) },
        ] },
      { id: 2, office_id: OFFICE_ID, CMPCODE: 1003, name: 'Άνοδος τζίρου', type: 'relational', field: 'yoy_turnover',
        value: '5', is_smaller: false, notifications: [
          { id: 2, target_id: 2, title: 'Ο τζίρος δεν αυξήθηκε 5%', message: `Ο τζίρος της ${company(1003).name} δεν αυξήθηκε όσο ορίστηκε.`,
            is_achieve: false, is_active: true, notify_from: isoDay(day(-30)) },
        ] },
      { id: 3, office_id: OFFICE_ID, CMPCODE: 1005, name: 'Μισθοδοσία', type: 'thresholded', field: 'total_payroll',
        value: '500000', is_smaller: true, notifications: [] },
    ],
    actions: [
      action(1, -6, 'Category', 'created', 'Νέα κατηγορία', 'Ο Νίκος δημιούργησε την κατηγορία <b>Νέοι πελάτες</b>', true),
      action(2, -3, 'Target', 'created', 'Νέος στόχος', `Ορίστηκε ο στόχος «Μισθοδοσία» για την ${company(1005).name}`, true),
      action(3, -1, 'Target', 'checked', 'Επανέλεγχος στόχων', 'Οι στόχοι ελέγχθηκαν', false),
      action(4, 0, 'User', 'customer-request', 'Αίτημα ενημέρωσης', `Η ${company(1001).name} ζήτησε ενημέρωση για τον ΦΠΑ`, false),
    ],
    calendarEvents: [
      calendarEvent('demo-vat', day(4), 'Προθεσμία δήλωσης ΦΠΑ'),
      calendarEvent('demo-payroll', day(9), 'Υποβολή ΑΠΔ'),
      calendarEvent('demo-meeting', day(1), `Συνάντηση με ${company(1006).name}`),
    ],
    portalCustomers: [
      { id: 1, office_id: OFFICE_ID, name: company(1001).name, email: company(1001).email, fcm_token: 'demo-fcm-1',
        created_at: at(-90), updated_at: at(-10), CMPCODE: 1001 },
      { id: 2, office_id: OFFICE_ID, name: company(1006).name, email: company(1006).email, fcm_token: null,
        created_at: at(-40), updated_at: at(-40), CMPCODE: 1006 },
    ],
    appVersions: [
      { id: 3, version: '0.8.0', pub_date: at(-20), notes: JSON.stringify({ title: 'Έκδοση 0.8', description: 'Στοχοθεσία και εξαγωγή PDF',
        items: ['Στόχοι ανά πελάτη', 'Αναφορά PDF από κάρτες και γραφήματα'] }) },
      { id: 2, version: '0.7.0', pub_date: at(-80), notes: JSON.stringify({ title: 'Έκδοση 0.7', description: 'Αριθμοδείκτες',
        items: ['Αριθμοδείκτες ρευστότητας και κερδοφορίας'] }) },
      { id: 1, version: '0.6.0', pub_date: at(-150), notes: JSON.stringify({ title: 'Έκδοση 0.6', description: 'Πρώτη έκδοση', items: [] }) },
    ],
    latestVersion: { id: 3, version: '0.8.0', pub_date: at(-20), notes: '{"title":"","description":"","items":[]}' },
  };
}
