import { afterAll, beforeAll, beforeEach, describe, expect, it, vi } from 'vitest';
import { flushPromises, mount } from '@vue/test-utils';
import { createPinia, setActivePinia } from 'pinia';
import { createMemoryHistory, createRouter } from 'vue-router';
import { FakeNative } from '@/shell/native/testing/fakeNative';
import { startStandIn, settingsWithStandIn } from '../../../devtools/service/standIn';
import { registerIcons } from '@/shell/icons';
import { useUserStore, type User } from '@/shell';
import type { RunningService } from '../../../devtools/service/server';
import DatabaseSettingsView from './DatabaseSettingsView.vue';

const shown = vi.hoisted(() => ({ success: vi.fn(), info: vi.fn(), warning: vi.fn(), error: vi.fn() }));
vi.mock('vue-sonner', async (original) => ({ ...(await original<object>()), toast: shown }));
vi.mock('@/settings', (original) => settingsWithStandIn(original));

await registerIcons();

let service: RunningService;
let native: FakeNative;
let held: string | null;
let reachable: boolean;

beforeAll(async () => { service = await startStandIn(); });
afterAll(async () => { await service.close(); });
beforeEach(() => {
  service.reset();
  for (const fn of Object.values(shown)) fn.mockClear();
  held = null;
  reachable = true;
  native = new FakeNative('main').install();
  native.handlers.set('open_connection', (a) => { held = a.connectionString; return null; });
  native.handlers.set('check_connection', () => held !== null && reachable);
  setActivePinia(createPinia());
});

async function mountPage() {
  const router = createRouter({
    history: createMemoryHistory(),
    routes: [
      { path: '/auth/database-settings', name: 'database-settings', component: DatabaseSettingsView },
      { path: '/auth/post-auth-initialize', name: 'post-auth-initialize', component: { render: () => null } },
    ],
  });
  await router.push('/auth/database-settings');
  const pinia = createPinia();
  setActivePinia(pinia);
  useUserStore().setUser({ token: 'token-eleni', user: { id: 3, permission_names: null } as unknown as User });
  const wrapper = mount(DatabaseSettingsView, { global: { plugins: [router, pinia] }, attachTo: document.body });
  return { wrapper, router };
}

type Page = Awaited<ReturnType<typeof mountPage>>['wrapper'];
const error = (w: Page, field: string) => w.find(`[data-field-error="${field}"]`);

async function fill(w: Page, values: Record<string, string>) {
  for (const [name, value] of Object.entries(values)) {
    const el = w.find(`[name="${name}"]`);
    await el.setValue(value);
  }
}

const good = { host: 'srv-1', username: 'sa', password: 'TORVADKUM', database: 'sx', driver: '{ODBC Driver 17 for SQL Server}' };

describe('database settings page', () => {
  it('the hints keep the space before the usual value', async () => {
    const { wrapper } = await mountPage();
    const hints = wrapper.findAll('p.text-muted-foreground').map((p) => p.text()).filter((t) => t.includes('Συνήθως είναι'));
    expect(hints.map((t) => t.slice(t.indexOf('Συνήθως')))).toEqual(['Συνήθως είναι sa.', 'Συνήθως είναι TORVADKUM.', 'Συνήθως είναι sx.']);
  });

  it.each([
    ['port', '1', 'String must contain at least 2 character(s)'],
    ['host', 'h'.repeat(51), 'String must contain at most 50 character(s)'],
  ])('a %s of %j shows the kit message as typed', async (field, value, message) => {
    const { wrapper } = await mountPage();
    await fill(wrapper, { [field]: value });
    expect(error(wrapper, field).text()).toBe(message);
  });

  it('a port typed and deleted passes; the stored string has the host alone; a valid check locks the fields', async () => {
    const { wrapper } = await mountPage();
    await fill(wrapper, { ...good, port: '14' });
    await fill(wrapper, { port: '' });
    expect(error(wrapper, 'port').exists()).toBe(false);
    await wrapper.find('form').trigger('submit');
    await flushPromises();
    expect(held).toBe('Driver={ODBC Driver 17 for SQL Server};Server=srv-1;Database=sx;Uid=sa;Pwd=TORVADKUM;Encrypt=YES;TrustServerCertificate=NO;');
    expect(shown.success).toHaveBeenCalledWith('Επιτυχής επαλήθευση', { description: 'Τα στοιχεία σύνδεσης είναι έγκυρα.' });
    expect(wrapper.find('[data-register]').exists()).toBe(true);
    expect(wrapper.find('[data-check]').exists()).toBe(false);
    expect((wrapper.find('[name="host"]').element as HTMLInputElement).disabled).toBe(true);
    expect((wrapper.find('[name="driver"]').element as HTMLSelectElement).disabled).toBe(true);
  });

  it('submitting with no driver chosen shows "Required" under Driver and tests nothing', async () => {
    const { wrapper } = await mountPage();
    await fill(wrapper, { host: 'srv-1', username: 'sa', password: 'pw', database: 'sx' });
    await wrapper.find('form').trigger('submit');
    await flushPromises();
    expect(error(wrapper, 'driver').text()).toBe('Required');
    expect(held).toBeNull();
  });

  it('a failed test keeps the form editable', async () => {
    reachable = false;
    const { wrapper } = await mountPage();
    await fill(wrapper, good);
    await wrapper.find('form').trigger('submit');
    await flushPromises();
    expect(shown.error).toHaveBeenCalledWith('Κάτι πήγε στραβά', { description: 'Τα στοιχεία σύνδεσης δεν είναι έγκυρα.' });
    expect(wrapper.find('[data-check]').exists()).toBe(true);
    expect((wrapper.find('[name="host"]').element as HTMLInputElement).disabled).toBe(false);
  });

  it('confirmed registration posts the six fields with the token and opens the steps; a refusal stays verified', async () => {
    const { wrapper, router } = await mountPage();
    await fill(wrapper, good);
    await wrapper.find('form').trigger('submit');
    await flushPromises();
    await wrapper.find('[data-register]').trigger('click');
    await flushPromises();
    (document.querySelector('[data-confirm-action]') as HTMLElement).click();
    await vi.waitFor(() => expect(router.currentRoute.value.name).toBe('post-auth-initialize'));
    const sent = service.state.requests.find((r) => r.path === '/api/database-settings')!;
    expect(sent.headers.authorization).toBe('Bearer token-eleni');
    expect(sent.body).toEqual({ driver: good.driver, host: 'srv-1', port: '', username: 'sa', password: 'TORVADKUM', database: 'sx' });
    expect(shown.success).toHaveBeenCalledWith('Επιτυχής καταχώριση', { description: 'Τα στοιχεία σύνδεσης καταχωρήθηκαν επιτυχώς.' });
    wrapper.unmount();

    // the office is bound now: a second registration is refused and the page stays verified
    const again = await mountPage();
    await fill(again.wrapper, good);
    await again.wrapper.find('form').trigger('submit');
    await flushPromises();
    await again.wrapper.find('[data-register]').trigger('click');
    await flushPromises();
    (document.querySelector('[data-confirm-action]') as HTMLElement).click();
    await vi.waitFor(() => expect(shown.error).toHaveBeenCalledWith('Κάτι πήγε στραβά', { description: 'Δεν είναι δυνατή η καταχώριση των στοιχείων σύνδεσης της βάσης.' }));
    expect(again.router.currentRoute.value.name).toBe('database-settings');
    expect(again.wrapper.find('[data-register]').exists()).toBe(true);
    again.wrapper.unmount();
  });
});
