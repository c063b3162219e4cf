// The settings pages and the activity feed in the real program, against the stand-in web service:
// the settings menu, colour mode and palette from the interface page, a category created, edited
// and deleted from the categories page, and the feed with its beams and "mark all as read".
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { Program, sleep, waitFor } from './harness';
import { WebDriver } from './harness/webdriver';
import { appReady, currentPath, inApp, startStandInForProgram, storeState } from './frontend/app';
import type { RunningService } from '../../devtools/service/server';
import type { CategoryRecord } from '../../devtools/service/routes/categories';
import type { ActionRecord } from '../../devtools/service/routes/actions';

let program: Program;
let service: RunningService;

const CONNECTION = 'Driver={ODBC Driver 18 for SQL Server};Server=localhost,5432;Database=ledger;Uid=tabulexa;Pwd=tabulexa;Encrypt=YES;TrustServerCertificate=NO;';

const CATEGORIES: CategoryRecord[] = [
  { id: 1, office_id: 7, name: 'Μεγάλοι πελάτες', color: '#1d4ed8', description: null, show_in_dashboard: true, customers: [1, 2] },
  { id: 2, office_id: 7, name: 'Εποχικοί', color: '#16a34a', description: 'Καλοκαιρινή σεζόν', show_in_dashboard: false, customers: [] },
];

const action = (id: number, model_type: string, act: string, title: string, message: string, read_at: string | null): ActionRecord => ({
  id, office_id: 7, read_at, created_at: '2026-12-15T09:30:00Z',
  data: { model_type, model_id: id, action: act, title, message, action_user: 'Γιώργος', timestamp: '2026-12-15T09:30:00Z' },
});
const ACTIONS: ActionRecord[] = [
  action(11, 'Category', 'created', 'Νέα κατηγορία', 'Ο Γιώργος δημιούργησε την κατηγορία <b>Premium</b>', null),
  action(12, 'Category', 'deleted', 'Διαγραφή κατηγορίας', 'Η κατηγορία Παλιοί διαγράφηκε<img src=x onerror="window.__feedInjected = true">', null),
  action(13, 'Target', 'updated', 'Ενημέρωση στόχου', 'Ο στόχος πωλήσεων άλλαξε', '2026-12-15T10:00:00Z'),
  action(14, 'Target', 'checked', 'Επανέλεγχος στόχων', 'Οι στόχοι ελέγχθηκαν', null),
  action(15, 'User', 'created', 'Νέος πελάτης MyTabulexa', 'Εγγράφηκε νέος πελάτης', null),
  action(16, 'User', 'customer-request', 'Αίτημα ενημέρωσης', 'Αίτημα από πελάτη', null),
];

function session() {
  const driver = program.driver as WebDriver;
  return { base: driver.base, path: `/session/${driver.sessionId}` };
}
function element(css: string): Promise<string> {
  return (program.driver as WebDriver).element(css);
}
async function click(css: string): Promise<void> {
  await program.click(css);
}
async function retype(css: string, text: string): Promise<void> {
  const { base, path } = session();
  const id = await element(css);
  await WebDriver.request(base, 'POST', `${path}/element/${id}/clear`, {});
  await WebDriver.request(base, 'POST', `${path}/element/${id}/value`, { text });
}
async function hover(css: string): Promise<void> {
  const [x, y] = await program.exec<[number, number]>(`
    const r = document.querySelector(arguments[0]).getBoundingClientRect();
    return [Math.round(r.left + r.width / 2), Math.round(r.top + r.height / 2)];`, [css]);
  const { base, path } = session();
  await WebDriver.request(base, 'POST', `${path}/actions`, {
    actions: [{ type: 'pointer', id: 'mouse', parameters: { pointerType: 'mouse' }, actions: [{ type: 'pointerMove', x, y, origin: 'viewport' }] }],
  });
}

const exists = (css: string) => program.exec<boolean>('return !!document.querySelector(arguments[0])', [css]);
const waitForElement = (css: string, what: string, timeoutMs = 30_000) => waitFor(async () => (await exists(css)) || undefined, what, timeoutMs, 150);
const waitForGone = (css: string, what: string) => waitFor(async () => !(await exists(css)) || undefined, what, 30_000, 150);
const texts = (css: string) => program.exec<string[]>('return [...document.querySelectorAll(arguments[0])].map((e) => e.textContent.trim())', [css]);
const root = () => program.exec<{ className: string; theme: string | null; primary: string; radius: string; stored: string | null }>(`
  const el = document.documentElement, style = getComputedStyle(el);
  return { className: el.className, theme: el.getAttribute('data-theme'), primary: style.getPropertyValue('--primary').trim(),
    radius: style.getPropertyValue('--radius').trim(), stored: localStorage.getItem('vueuse-color-scheme') };`);
/** An OKLCH colour as numbers; the web view writes the lightness as a percentage. */
function oklch(text: string): number[] {
  const m = /^oklch\(([\d.]+)(%?) ([\d.]+) ([\d.]+)\)$/.exec(text.trim());
  if (!m) return [];
  return [Number(m[1]) / (m[2] === '%' ? 100 : 1), Number(m[3]), Number(m[4])].map((n) => Math.round(n * 1e4) / 1e4);
}
const categoriesOfService = () => structuredClone(service.state.collections.get('categories') as CategoryRecord[]);

async function shot(name: string): Promise<void> {
  await sleep(800);
  await program.pageScreenshot(name);
}

async function open(path: string, ready: string): Promise<void> {
  await inApp(program, 'await router.push(arguments[0]);', [path]);
  await waitForElement(ready, path);
}

beforeAll(async () => {
  service = await startStandInForProgram();
  service.state.collections.set('categories', structuredClone(CATEGORIES));
  service.state.collections.set('actions', structuredClone(ACTIONS));
  program = await Program.start();
  await program.useWindow('main');
  await waitFor(() => appReady(program), 'the application in the main window', 60_000, 250);
  for (const [command, args] of [['set_token', { token: 'token-maria' }], ['open_connection', { connectionString: CONNECTION }]] as const) {
    const done = await program.invoke(command, args);
    if (!done.ok) throw new Error(`${command}: ${JSON.stringify(done.error)}`);
  }
  // The session as the post-sign-in steps leave it.
  await inApp(program, `
    const s = store('userStore');
    s.token = 'token-maria';
    const reply = await s.fetchMe();
    if (!reply.ok) throw new Error('the stand-in refused the token: ' + reply.status);
    s.setUser({ token: 'token-maria', user: await reply.json() });
    if (!store('databaseSettings')) await router.push('/dashboard');
    await store('databaseSettings').setDatabaseSettingsFromConnectionString();
    // The stores come to life with their first user: the categories page and the sidebar.
    await router.push('/settings/categories');
    for (let i = 0; i < 200 && !(store('categories') && store('actionStore')); i++) await new Promise((r) => setTimeout(r, 100));
    await store('categories').loadCategories();
    await store('actionStore').loadActions();`);
}, 180_000);

afterAll(async () => {
  await program?.stop();
  await service?.close();
});

describe('settings page', () => {
  it('lists the settings pages and shows the general one at /settings', async () => {
    await open('/settings', '[data-slot=settings-generic]');
    const entries = await texts('[data-slot=settings-menu] [data-entry]');
    // The office and users pages join the menu once their views exist.
    expect(entries.filter((e) => ['Γενικές', 'Κατηγορίες', 'Περιβάλλον'].includes(e))).toEqual(['Γενικές', 'Κατηγορίες', 'Περιβάλλον']);
    expect(await texts('[data-slot=settings-menu] [data-active=true]')).toEqual(['Γενικές']);
    expect(await texts('[data-slot=settings-title], [data-slot=settings-description], [data-slot=settings-generic]')).toEqual([
      'Γενικές', 'Οι γενικές ρυθμίσεις της εφαρμογής', 'Περισσότερες ρυθμίσεις έρχονται σύντομα',
    ]);
    await shot('admin-settings-generic');
  });
});

describe('interface page', () => {
  it('saves dark mode with the graphite palette, and the page follows with graphite\'s dark tokens', async () => {
    await click('[data-slot=settings-menu] [data-entry=interface]');
    await waitForElement('[data-slot=interface-form]', 'the interface page');
    expect(await currentPath(program)).toBe('/settings/interface');
    expect(await texts('[data-slot=settings-menu] [data-active=true]')).toEqual(['Περιβάλλον']);
    await click('[data-option=theme-dark]');
    await click('[data-option=color-graphite]');
    expect((await root()).theme).toBe('default');
    await click('[data-slot=save-preferences]');
    await waitFor(async () => ((await root()).theme === 'graphite') || undefined, 'the graphite palette', 10_000, 100);
    const page = await root();
    expect(page).toMatchObject({ className: expect.stringContaining('dark'), radius: '.35rem', stored: 'dark' });
    expect(oklch(page.primary)).toEqual([0.7058, 0, 0]);
    await shot('admin-settings-interface-dark-graphite');
  });

  it('saves light mode with the tangerine palette, reopening from Light and Default', async () => {
    await open('/settings', '[data-slot=settings-generic]');
    await click('[data-slot=settings-menu] [data-entry=interface]');
    await waitForElement('[data-option=theme-light] [data-selected=true]', 'the form from its start values');
    expect(await exists('[data-option=color-default] [data-selected=true]')).toBe(true);
    await click('[data-option=color-tangerine]');
    await click('[data-slot=save-preferences]');
    await waitFor(async () => ((await root()).theme === 'tangerine') || undefined, 'the tangerine palette', 10_000, 100);
    const page = await root();
    expect(page).toMatchObject({ className: expect.stringContaining('light'), stored: 'light' });
    expect(oklch(page.primary)).toEqual([0.6397, 0.172, 36.4421]);
    await shot('admin-settings-interface-light-tangerine');
    await click('[data-option=color-default]');
    await click('[data-slot=save-preferences]');
    await waitFor(async () => ((await root()).theme === 'default') || undefined, 'the default palette', 10_000, 100);
  });
});

describe('categories page', () => {
  it('lists the office\'s categories', async () => {
    await click('[data-slot=settings-menu] [data-entry=categories]');
    await waitForElement('[data-slot=categories-table]', 'the categories table');
    expect(await texts('[data-category] [data-cell=name]')).toEqual(['Μεγάλοι πελάτες', 'Εποχικοί']);
    expect(await texts('[data-category] [data-cell=customers]')).toEqual(['2', '0']);
    expect(await texts('[data-category] [data-cell=dashboard]')).toEqual(['Ναι', 'Όχι']);
    await shot('admin-settings-categories');
  });

  it('creates a category that reaches the stand-in and the list', async () => {
    await click('[data-slot=create-category]');
    await waitForElement('[data-slot=category-sheet]', 'the creation sheet');
    await retype('[data-field=name]', 'Gold');
    // The colour picker is the web view's own dialog: its value is set as the picker would.
    await program.exec(`const el = document.querySelector('[data-field=color]'); el.value = '#d97706'; el.dispatchEvent(new Event('input', { bubbles: true }));`);
    await retype('[data-field=description]', 'Οι καλύτεροι πελάτες');
    await click('[data-field=show_in_dashboard]');
    await shot('admin-settings-category-create');
    await click('[data-slot=save-category]');
    await waitForGone('[data-slot=category-sheet]', 'the sheet to close');
    await waitFor(async () => (await texts('[data-category] [data-cell=name]')).includes('Gold') || undefined, 'the new row', 10_000, 150);
    const created = categoriesOfService().find((c) => c.name === 'Gold');
    expect(created).toMatchObject({ office_id: 7, color: '#d97706', description: 'Οι καλύτεροι πελάτες', show_in_dashboard: true, customers: [] });
    const post = service.state.requests.filter((r) => r.method === 'POST' && r.path === '/api/categories');
    expect(post.map((r) => r.body)).toEqual([{ name: 'Gold', color: '#d97706', description: 'Οι καλύτεροι πελάτες', show_in_dashboard: true }]);
    const inStore = await storeState<{ categories: { name: string }[] }>(program, 'categories');
    expect(inStore.categories.map((c) => c.name)).toEqual(['Μεγάλοι πελάτες', 'Εποχικοί', 'Gold']);
  });

  it('edits it from its row menu', async () => {
    const id = categoriesOfService().find((c) => c.name === 'Gold')!.id;
    // the new row enters with a moving transition; a click during it can miss the menu button
    await sleep(800);
    await click(`[data-category="${id}"] [data-slot=category-menu]`);
    await waitForElement('[data-item=edit]', 'the row menu');
    await click('[data-item=edit]');
    await waitForElement('[data-slot=category-sheet]', 'the edit sheet');
    expect(await program.exec<string>(`return document.querySelector('[data-field=name]').value`)).toBe('Gold');
    await retype('[data-field=name]', 'Platinum');
    await click('[data-slot=save-category]');
    await waitForGone('[data-slot=category-sheet]', 'the sheet to close');
    await waitFor(async () => (await texts(`[data-category="${id}"] [data-cell=name]`))[0] === 'Platinum' || undefined, 'the renamed row', 10_000, 150);
    expect(categoriesOfService().find((c) => c.id === id)).toMatchObject({ name: 'Platinum', color: '#d97706', show_in_dashboard: true });
    const put = service.state.requests.filter((r) => r.method === 'PUT');
    expect(put.map((r) => [r.path, Object.keys(r.body as object).sort()])).toEqual([
      [`/api/categories/${id}`, ['color', 'description', 'id', 'name', 'office_id', 'show_in_dashboard']],
    ]);
  });

  it('deletes it after the confirmation', async () => {
    const id = categoriesOfService().find((c) => c.name === 'Platinum')!.id;
    await click(`[data-category="${id}"] [data-slot=category-menu]`);
    await waitForElement('[data-item=delete]', 'the row menu');
    await click('[data-item=delete]');
    await waitForElement('[data-slot=delete-category-dialog]', 'the confirmation');
    expect(await texts('[data-slot=delete-category-dialog] [data-slot=alert-dialog-title]')).toEqual(['Θέλετε να διαγράψετε την κατηγορία Platinum?']);
    await shot('admin-settings-category-delete');
    await click('[data-slot=confirm-delete]');
    await waitFor(async () => !(await texts('[data-category] [data-cell=name]')).includes('Platinum') || undefined, 'the row to leave', 10_000, 150);
    expect(categoriesOfService().map((c) => c.name)).toEqual(['Μεγάλοι πελάτες', 'Εποχικοί']);
    expect(service.state.requests.filter((r) => r.method === 'DELETE').map((r) => r.path)).toEqual([`/api/categories/${id}`]);
  });
});

describe('activity feed', () => {
  it('shows the stand-in\'s entries by kind, unread ones with a beam, and marks them all read', async () => {
    await open('/actions', '[data-slot=actions-grid]');
    const column = (list: string) => texts(`[data-column=${list}] [data-action] [data-slot=alert-title] span:first-child`);
    expect(await column('categoryActions')).toEqual(['Νέα κατηγορία', 'Διαγραφή κατηγορίας']);
    expect(await column('targetActions')).toEqual(['Ενημέρωση στόχου', 'Επανέλεγχος στόχων']);
    expect(await column('customerActions')).toEqual(['Νέος πελάτης MyTabulexa']);
    expect(await program.exec<number>(`return document.querySelectorAll('[data-slot=border-beam]').length`)).toBe(4);
    expect(await program.exec(`return [!!document.querySelector('[data-slot=actions-view] img'), window.__feedInjected === true,
      document.querySelector('[data-action="11"] [data-slot=notice-message]').innerHTML]`)).toEqual([false, false, 'Ο Γιώργος δημιούργησε την κατηγορία <b>Premium</b>']);
    await hover('[data-slot=actions-guide-button]');
    await waitForElement('[data-slot=actions-guide]', 'the guide card', 10_000);
    expect(await texts('[data-slot=legend-row]')).toEqual(['Πράσινο:Νέα δημιουργία', 'Κίτρινο:Ενημέρωση/Επεξεργασία', 'Κόκκινο:Διαγραφή', 'Μπλε:Άλλες ενέργειες']);
    await shot('admin-settings-actions-unread');
    await hover('[data-column=categoryActions] h3');
    await waitForGone('[data-slot=actions-guide]', 'the guide card to close');
    await click('[data-slot=mark-all-read]');
    await waitFor(async () => (await program.exec<number>(`return document.querySelectorAll('[data-slot=border-beam]').length`)) === 0 || undefined, 'every beam to go', 10_000, 150);
    expect(service.state.requests.some((r) => r.method === 'POST' && r.path === '/api/actions/mark-all-as-read')).toBe(true);
    expect((service.state.collections.get('actions') as ActionRecord[]).every((a) => a.read_at !== null)).toBe(true);
    // the portal request waits for its answer
    const unread = await inApp<number[]>(program, `return store('actionStore').actions.filter((a) => a.read_at === null).map((a) => a.id);`);
    expect(unread).toEqual([16]);
    await shot('admin-settings-actions-read');
  });
});
