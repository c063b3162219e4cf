// The portal pages mounted over the real stores, talking to the stand-in web service on loopback;
// the database replies are scripted (the statements themselves are checked on the ledger).
import { afterAll, beforeAll, beforeEach, describe, expect, it, vi } from 'vitest';
import { nextTick } from 'vue';
import { flushPromises, mount, type VueWrapper } from '@vue/test-utils';
import { createPinia, setActivePinia, type Pinia } from 'pinia';
import { Icon } from '@iconify/vue';
import { PinInputRoot } from 'reka-ui';
import { FakeNative } from '@/shell/native/testing/fakeNative';
import { startStandIn, settingsWithStandIn } from '../../../devtools/service/standIn';
import { registerIcons } from '@/shell/icons';
import type { RunningService } from '../../../devtools/service/server';
import { portalCustomers, type PortalCustomerRecord } from '../../../devtools/service/routes/portal';

const shown = vi.hoisted(() => ({ success: vi.fn(), info: vi.fn(), warning: vi.fn(), error: vi.fn() }));
vi.mock('vue-sonner', async (original) => ({ ...(await original<object>()), toast: shown }));
vi.mock('@/settings', (original) => settingsWithStandIn(original));

import { useUserStore, type User } from '@/shell';
import { useActionStore, type Action } from '@/shell/stores/actionStore';
import { useCategoriesStore, type Category } from '@/shell/stores/categories';
import MyTabulexaUsers from './MyTabulexaUsers.vue';
import MyTabulexaRequests from './MyTabulexaRequests.vue';

await registerIcons();

const CLIENTS = [
  { CMPCODE: 1, CMPNAME: "Άλφα Ο'Νηλ Α.Ε.", EMAIL: 'alfa@example.gr', VAT: '099999991' },
  { CMPCODE: 2, CMPNAME: 'Βήτα Απλογραφική', VAT: '099999992' },
  { CMPCODE: 9, CMPNAME: 'Ιώτα', EMAIL: 'iota@example.gr' },
];

let service: RunningService;
let native: FakeNative;
let pinia: Pinia;

beforeAll(async () => { service = await startStandIn(); });
afterAll(async () => { await service.close(); });

beforeEach(() => {
  service.reset();
  for (const fn of Object.values(shown)) fn.mockClear();
  native = new FakeNative('main').install();
  native.on('execute_sql_query', ({ query }) => {
    const sql = String(query);
    if (sql.includes("CMPNAME = N'Άλφα Ο''Νηλ Α.Ε.'")) return JSON.stringify({ CMPCODE: 1, EMAIL: 'alfa@example.gr' });
    if (sql.includes('WHERE CMPNAME')) return '[]';
    if (sql.includes('FROM CMP')) return JSON.stringify(CLIENTS);
    return '[]'; // target metrics: none
  });
  pinia = createPinia();
  setActivePinia(pinia);
  useUserStore().setUser({ token: 'token-maria', user: { id: 1, name: 'Μαρία Παπαδοπούλου', permission_names: [] } as unknown as User });
  document.body.innerHTML = '';
});

async function settle(): Promise<void> {
  for (let i = 0; i < 12; i += 1) {
    await flushPromises();
    await new Promise((r) => setTimeout(r, 0));
    await nextTick();
  }
}

const stubs = { SidebarLayout: { template: '<div><slot /></div>' } };

async function mountPage(page: unknown): Promise<VueWrapper> {
  const wrapper = mount(page as never, { attachTo: document.body, global: { plugins: [pinia], components: { Icon }, stubs } });
  await settle();
  return wrapper;
}

const body = () => document.body;
const q = (css: string) => body().querySelector<HTMLElement>(css);
const all = (css: string) => [...body().querySelectorAll<HTMLElement>(css)];
const texts = (css: string) => all(css).map((e) => e.textContent!.replace(/\s+/g, ' ').trim());
async function click(css: string): Promise<void> {
  const element = q(css);
  if (!element) throw new Error(`no ${css}`);
  element.click();
  await settle();
}
async function openRowMenu(page: VueWrapper, row: number): Promise<void> {
  await page.findAll('[data-slot=row-actions]')[row].trigger('keydown', { key: 'Enter' });
  await settle();
}
async function choose(css: string): Promise<void> {
  q(css)!.dispatchEvent(new Event('pointerup', { bubbles: true }));
  await click(css);
}
async function type(css: string, value: string): Promise<void> {
  const input = q(css) as HTMLInputElement;
  input.value = value;
  input.dispatchEvent(new Event('input', { bubbles: true }));
  await settle();
}

const record = (id: number, name: string, extra: Partial<PortalCustomerRecord> = {}): PortalCustomerRecord => ({
  id, office_id: 7, name, email: `c${id}@example.gr`, fcm_token: 'f', created_at: `2025-01-${String(id).padStart(2, '0')}T10:00:00Z`,
  updated_at: '2025-02-01T10:00:00Z', CMPCODE: id, ...extra,
});

describe('the customers table', () => {
  it('an empty list: the empty row, 0 of 0, page 1 of 0 and every page button disabled', async () => {
    service.state.collections.set('portalCustomers', []);
    await mountPage(MyTabulexaUsers);
    expect(texts('[data-slot=portal-empty]')).toEqual(['Δεν υπάρχουν εγγεγραμμένοι πελάτες στο MyTabulexa.']);
    expect(texts('[data-slot=selection-count]')).toEqual(['0 of 0 επιλεγμένοι πελάτες']);
    expect(texts('[data-slot=page-indicator]')).toEqual(['Σελίδα 1 από 0']);
    for (const button of ['first-page', 'previous-page', 'next-page', 'last-page']) {
      expect((q(`[data-slot=${button}]`) as HTMLButtonElement).disabled).toBe(true);
    }
  });

  it('lists the customers with their category badge, long dates and mail links, ten a page', async () => {
    service.state.collections.set('portalCustomers', Array.from({ length: 12 }, (_, i) => record(i + 1, `Εταιρεία ${i + 1}`)));
    useCategoriesStore().categories = [
      { id: 1, office_id: 7, name: 'Μεγάλοι', color: '#112233', description: null, show_in_dashboard: true, customers: [{ CMPCODE: 2 }, 1] },
      { id: 2, office_id: 7, name: 'Δεύτερη', color: '#445566', description: null, show_in_dashboard: true, customers: [1] },
    ] as Category[];
    await mountPage(MyTabulexaUsers);
    expect(all('[data-slot=portal-row]')).toHaveLength(10);
    expect(texts('[data-slot=page-indicator]')).toEqual(['Σελίδα 1 από 2']);
    const badges = all('[data-slot=portal-row]').slice(0, 3).map((r) => r.querySelector('[data-slot=category-badge]')?.textContent ?? null);
    expect(badges).toEqual(['Μεγάλοι', 'Μεγάλοι', null]);
    expect(q('[data-slot=category-badge]')!.style.backgroundColor).toBeTruthy();
    expect(q('[data-slot=portal-email]')!.getAttribute('href')).toBe('mailto:c1@example.gr');
    expect(texts('[data-slot=created-at]')[0]).toBe('Τετάρτη 1 Ιανουαρίου 2025');
    // the badges follow the categories store
    useCategoriesStore().categories = [];
    await settle();
    expect(all('[data-slot=category-badge]')).toHaveLength(0);

    await click('[data-slot=next-page]');
    expect(texts('[data-slot=portal-name]')).toEqual(['Εταιρεία 11', 'Εταιρεία 12']);
    expect((q('[data-slot=next-page]') as HTMLButtonElement).disabled).toBe(true);

    // the header checkbox selects the rows of the current page
    (q('[data-slot=select-all]') as HTMLElement).click();
    await settle();
    expect(texts('[data-slot=selection-count]')).toEqual(['2 of 12 επιλεγμένοι πελάτες']);
  });

  it('filters by name, ignoring letter case but not accents, and "Reset" clears the filter', async () => {
    service.state.collections.set('portalCustomers', [record(1, 'Ζήτα Εμπόριο'), record(2, 'Ήτα'), record(3, 'ΖΉΤΑ Δύο')]);
    await mountPage(MyTabulexaUsers);
    await type('[data-slot=portal-search]', 'ζήτα');
    expect(texts('[data-slot=portal-name]')).toEqual(['Ζήτα Εμπόριο', 'ΖΉΤΑ Δύο']);
    await type('[data-slot=portal-search]', 'ζητα');
    expect(texts('[data-slot=portal-empty]')).toHaveLength(1);
    expect(texts('[data-slot=selection-count]')).toEqual(['0 of 0 επιλεγμένοι πελάτες']);
    await click('[data-slot=reset-filters]');
    expect(all('[data-slot=portal-row]')).toHaveLength(3);
    expect(q('[data-slot=reset-filters]')).toBeNull();
  });

  it('sorts one column at a time from its header menu, and hides a column', async () => {
    service.state.collections.set('portalCustomers', [record(1, 'Βήτα', { email: 'z@example.gr' }), record(2, 'Άλφα', { email: 'y@example.gr' }), record(3, 'Γάμμα', { email: 'x@example.gr' })]);
    const page = await mountPage(MyTabulexaUsers);
    const header = async (column: string, action: string) => {
      await page.find(`[data-slot=column-header][data-column=${column}]`).trigger('keydown', { key: 'Enter' });
      await settle();
      await choose(`[data-action=${action}]`);
    };
    await header('name', 'desc');
    expect(texts('[data-slot=portal-name]')).toEqual(['Γάμμα', 'Βήτα', 'Άλφα']);
    await header('email', 'asc');
    expect(texts('[data-slot=portal-name]')).toEqual(['Γάμμα', 'Άλφα', 'Βήτα']);
    await header('email', 'hide');
    expect(all('[data-slot=portal-email]')).toHaveLength(0);
    expect(all('[data-slot=column-header]').map((e) => e.dataset.column)).toEqual(['name', 'updated_at', 'created_at']);
  });

  it('"Ενημέρωση Τώρα" shows the new update time at once; "Διαγραφή" removes the row', async () => {
    const page = await mountPage(MyTabulexaUsers);
    const before = texts('[data-slot=updated-at]')[0];
    await openRowMenu(page, 0);
    await choose('[data-action=push]');
    expect(shown.success).toHaveBeenCalledWith('Επιτυχής ενημέρωση', { description: 'Τα στοιχεία του πελατή ενημερώθηκαν.' });
    expect(texts('[data-slot=updated-at]')[0]).not.toBe(before);

    await openRowMenu(page, 1);
    await choose('[data-action=delete]');
    expect(texts('[data-slot=portal-name]')).toEqual(["Άλφα Ο'Νηλ Α.Ε.", 'Παλιά Επωνυμία Ο.Ε.']);
    expect(portalCustomers(service.state).map((c) => c.id)).toEqual([1, 3, 4]);
  });
});

describe('the registration wizard', () => {
  const step = () => (['1', '2', '3'].find((n) => q(`[data-slot=wizard-step-${n}]`)) ?? null);
  const disabled = (css: string) => (q(css) as HTMLButtonElement).disabled;
  async function pin(digits: string[]): Promise<void> {
    const wrapper = (globalThis as { wizardPage?: VueWrapper }).wizardPage!;
    (wrapper.findComponent(PinInputRoot as never) as VueWrapper).vm.$emit('update:modelValue', digits);
    await settle();
  }
  async function openWizard(): Promise<VueWrapper> {
    const wrapper = await mountPage(MyTabulexaUsers);
    (globalThis as { wizardPage?: VueWrapper }).wizardPage = wrapper;
    await click('[data-slot=open-wizard]');
    return wrapper;
  }
  const choose = (code: number) => click(`[data-slot=client-option][data-code="${code}"]`);

  it('registers a company with a PIN holding zeros and puts it first before its toast', async () => {
    await openWizard();
    expect(step()).toBe('1');
    expect(disabled('[data-slot=wizard-next]')).toBe(true);
    // the search ignores accents and letter case
    await type('[data-slot=client-search]', 'ιωτα');
    expect(texts('[data-slot=client-option]')).toEqual(['Ιώταiota@example.gr']);
    await choose(9);
    expect((q('[data-slot=client-search]') as HTMLInputElement).value).toBe('');
    expect(texts('[data-slot=selected-client]')).toEqual(['Ιώτα']);
    await click('[data-slot=wizard-next]');
    expect(step()).toBe('2');
    expect((q('#portal-name') as HTMLInputElement).value).toBe('Ιώτα');
    expect((q('#portal-email') as HTMLInputElement).value).toBe('iota@example.gr');

    await pin(['0', '7', '', '0', '0']);
    expect(disabled('[data-slot=wizard-continue]')).toBe(true);
    await pin(['0', '7', '0', '0', '0']);
    await click('[data-slot=wizard-continue]');
    expect(texts('[data-slot=confirm-name], [data-slot=confirm-email], [data-slot=confirm-pin]')).toEqual(['Ιώτα', 'iota@example.gr', '07000']);

    let firstAtToast: string | undefined;
    shown.success.mockImplementation(() => { firstAtToast = texts('[data-slot=portal-name]')[0]; });
    await click('[data-slot=wizard-submit]');
    expect(service.state.requests.find((r) => r.path === '/api/create-customer')?.body)
      .toEqual({ name: 'Ιώτα', email: 'iota@example.gr', pin: ['0', '7', '0', '0', '0'], password: '07000' });
    expect(q('[data-slot=portal-wizard]')).toBeNull();
    expect(shown.success).toHaveBeenCalledWith('Ο πελάτης εγγράφηκε επιτυχώς στο MyTabulexa.', undefined);
    expect(firstAtToast).toBe('Ιώτα');
  });

  it('choosing the chosen company again clears the choice', async () => {
    await openWizard();
    await choose(1);
    expect(disabled('[data-slot=wizard-next]')).toBe(false);
    await choose(1);
    expect(disabled('[data-slot=wizard-next]')).toBe(true);
    expect(texts('[data-slot=selected-client]')).toEqual(['Επιλέξτε πελάτες για να προσθέσετε στο MyTabulexa']);
  });

  it('a company without an address sends nothing and "Ολοκλήρωση" leads back to step 2 with the e-mail message', async () => {
    await openWizard();
    await choose(2);
    await click('[data-slot=wizard-next]');
    await pin(['1', '2', '3', '4', '5']);
    await click('[data-slot=wizard-continue]');
    await click('[data-slot=wizard-submit]');
    expect(step()).toBe('2');
    expect(service.state.requests.some((r) => r.path === '/api/create-customer')).toBe(false);
    expect(texts('[data-field-error=email]')).toEqual(['Το email πρέπει να είναι έγκυρο.']);
  });

  it('a PIN slot takes digits only, and the digits reach the form', async () => {
    const wrapper = await openWizard();
    await choose(9);
    await click('[data-slot=wizard-next]');
    const slots = () => all('[data-slot=pin-input] input:not([aria-hidden])') as HTMLInputElement[];
    const typeIn = async (index: number, key: string) => {
      const slot = slots()[index];
      slot.value = key;
      slot.dispatchEvent(new InputEvent('input', { bubbles: true, data: key, inputType: 'insertText' }));
      await settle();
    };
    await typeIn(0, 'a');
    expect(slots()[0].value).toBe('');
    // a letter is refused before it reaches the slot; a digit goes on to it
    const before = (key: string) => {
      const event = new InputEvent('beforeinput', { bubbles: true, cancelable: true, data: key, inputType: 'insertText' });
      slots()[0].dispatchEvent(event);
      return event.defaultPrevented;
    };
    expect([before('b'), before('4')]).toEqual([true, false]);
    for (const [i, d] of ['4', '0', '9', '1', '7'].entries()) await typeIn(i, d);
    expect(slots().map((s) => s.value)).toEqual(['4', '0', '9', '1', '7']);
    expect((wrapper.findComponent({ name: 'RegistrationWizard' }).vm as unknown as { pinDigits: string[] }).pinDigits).toEqual(['4', '0', '9', '1', '7']);
    expect(disabled('[data-slot=wizard-continue]')).toBe(false);
  });

  it('a refused registration keeps the dialog as it was', async () => {
    await openWizard();
    await choose(1); // its address is already a portal customer
    await click('[data-slot=wizard-next]');
    await pin(['1', '2', '3', '4', '5']);
    await click('[data-slot=wizard-continue]');
    await click('[data-slot=wizard-submit]');
    expect(shown.error).toHaveBeenCalledWith('Προέκυψε σφάλμα', { description: 'Δεν είναι δυνατή η εγγραφή του πελατή στο MyTabulexa.' });
    expect(step()).toBe('3');
  });

  it('closing on step 3 and opening again starts at step 1 with nothing chosen; step 2 needs a new choice', async () => {
    await openWizard();
    await choose(9);
    await click('[data-slot=wizard-next]');
    await pin(['1', '2', '3', '4', '5']);
    await click('[data-slot=wizard-continue]');
    await click('[data-slot=dialog-close]');
    expect(q('[data-slot=portal-wizard]')).toBeNull();
    await click('[data-slot=open-wizard]');
    expect(step()).toBe('1');
    expect(all('[data-slot=client-option] [data-icon], [aria-selected=true]')).toHaveLength(0);
    expect(disabled('[data-slot=step-indicator-2]')).toBe(true);
  });
});

describe('the requests page', () => {
  const request = (id: number, who: string, readAt: string | null, extra: Record<string, unknown> = {}): Action => ({
    id, read_at: readAt, created_at: new Date(Date.now() - 2 * 3_600_000).toISOString(),
    data: { model_type: 'User', model_id: 1, action: 'customer-request', title: `Αίτημα ${id}`, message: 'Ενημέρωση παρακαλώ', action_user: who, timestamp: '', ...extra },
  });

  it('without requests shows both empty states and zero counts', async () => {
    await mountPage(MyTabulexaRequests);
    expect(texts('[data-slot=request-count]')).toEqual(['0 αιτήματα', '0 αιτήματα']);
    expect(texts('[data-slot=requests-empty] p:first-of-type')).toEqual(['Δεν υπάρχουν αιτήματα', 'Δεν υπάρχουν διεκπαιρεωμένα αιτήματα']);
  });

  it('answers a new request: it moves to the handled ones with the handler; a request arriving later shows first', async () => {
    useActionStore().actions = [
      request(1, "Άλφα Ο'Νηλ Α.Ε.", null),
      request(2, 'Κανένας', null),
      request(3, 'Ζήτα Εμπόριο', '2025-06-01T10:00:00Z', { handler_name: 'Γιώργος' }),
      { id: 4, read_at: null, data: { model_type: 'Target', model_id: 1, action: 'created', title: '', message: '', action_user: '', timestamp: '' } },
    ];
    await mountPage(MyTabulexaRequests);
    expect(texts('[data-slot=request-count]')).toEqual(['2 αιτήματα', '1 αίτημα']);
    expect(texts('[data-slot=request-age]')).toEqual(['Πριν από 2 ώρες', 'Πριν από 2 ώρες']);

    await click('[data-slot=new-requests] [data-id="1"] [data-slot=answer-request]');
    expect(shown.success).toHaveBeenCalledWith('Επιτυχής ενημέρωση', { description: 'Τα στοιχεία του πελατή ενημερώθηκαν.' });
    expect(texts('[data-slot=new-requests] [data-slot=request-user]')).toEqual(['Κανένας']);
    expect(texts('[data-slot=handled-requests] [data-slot=request-user]')).toEqual(["Άλφα Ο'Νηλ Α.Ε.", 'Ζήτα Εμπόριο']);
    expect(texts('[data-slot=handled-requests] [data-id="1"] [data-slot=request-handler]')).toEqual(['Η ενημέρωση του πελάτη έγινε από τον λογιστήΜαρία Παπαδοπούλου']);
    expect(useActionStore().requestActionsUnread).toHaveLength(1);

    await click('[data-slot=new-requests] [data-id="2"] [data-slot=answer-request]');
    expect(shown.error).toHaveBeenCalledWith('Προέκυψε σφάλμα', { description: expect.stringContaining('Ο πελάτης με όνομα Κανένας δεν βρέθηκε στη βάση.') });
    expect(texts('[data-slot=new-requests] [data-slot=request-user]')).toEqual(['Κανένας']);

    useActionStore().actions.unshift(request(5, 'Νέος', null));
    await settle();
    expect(texts('[data-slot=new-requests] [data-slot=request-user]')).toEqual(['Νέος', 'Κανένας']);
  });
});
