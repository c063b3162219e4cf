import { afterAll, afterEach, beforeAll, beforeEach, describe, expect, it, vi } from 'vitest';
import { defineComponent, h, nextTick } from 'vue';
import { flushPromises, mount, type VueWrapper } from '@vue/test-utils';
import { createPinia, setActivePinia, type Pinia } from 'pinia';
import { abilitiesPlugin } from '@casl/vue';
import { FakeNative } from '@/shell/native/testing/fakeNative';
import { startStandIn, settingsWithStandIn } from '../../../devtools/service/standIn';
import { createPermissionAbility, setPermissionAbility, type PermissionAbility, type PermissionKey } from '@/shell/ability';
import { useCategoriesStore, type Category } from '@/shell/stores/categories';
import { useUserStore, type User } from '@/shell/stores/user';
import type { RunningService } from '../../../devtools/service/server';
import { createBody, fieldErrorsOf, updateBody, valuesOf } from './categoryForm';
import Categories from './Categories.vue';

const shown = vi.hoisted(() => ({ success: vi.fn(), info: vi.fn(), warning: vi.fn(), error: vi.fn() }));
vi.mock('vue-sonner', async (original) => ({ ...(await original<object>()), toast: shown }));
vi.mock('@/settings', (original) => settingsWithStandIn(original));

const Icon = defineComponent({ props: { icon: String }, setup: (props) => () => h('i', { 'data-icon': props.icon }) });
const ALL: PermissionKey[] = ['create category', 'edit category', 'delete category'];

let service: RunningService;
let native: FakeNative;
let pinia: Pinia;
let ability: PermissionAbility;
let wrapper: VueWrapper | undefined;

beforeAll(async () => { service = await startStandIn(); });
afterAll(async () => { await service.close(); });

const seed = (): Category[] => [
  { id: 1, office_id: 7, name: 'Μεγάλοι πελάτες', color: '#112233', description: null, show_in_dashboard: true, customers: [1, 2] },
  { id: 2, office_id: 7, name: 'Εποχικοί', color: '#abc', description: 'καλοκαίρι', show_in_dashboard: false, customers: [] },
];

beforeEach(() => {
  service.reset();
  service.state.collections.set('categories', seed());
  native = new FakeNative('main').install();
  pinia = createPinia();
  setActivePinia(pinia);
  ability = createPermissionAbility();
  setPermissionAbility(ability);
  for (const spy of Object.values(shown)) spy.mockClear();
});
afterEach(() => {
  wrapper?.unmount();
  wrapper = undefined;
  document.body.innerHTML = '';
});

// Form validation is batched over a few milliseconds.
const settle = async () => { await flushPromises(); await nextTick(); await new Promise((r) => setTimeout(r, 25)); await flushPromises(); };
const body = (selector: string) => document.body.querySelector<HTMLElement>(selector);
const sent = (method: string) => service.state.requests.filter((r) => r.method === method && r.path.startsWith('/api/categories'));

async function show(permissions: PermissionKey[] = ALL, { load = true } = {}) {
  useUserStore().setUser({ token: 'token-maria', user: { id: 1, name: 'Μαρία', office_id: 7, permission_names: permissions } as unknown as User });
  if (load) await useCategoriesStore().loadCategories();
  wrapper = mount(Categories, { attachTo: document.body, global: { plugins: [pinia, [abilitiesPlugin, ability]], components: { Icon } } });
  await settle();
  return wrapper;
}

async function rowMenu(id: number) {
  await wrapper!.find(`[data-category="${id}"] [data-slot=category-menu]`).trigger('keydown', { key: 'Enter' });
  await settle();
  return [...document.body.querySelectorAll<HTMLElement>('[data-slot=dropdown-menu-content] [data-slot=dropdown-menu-item], [data-slot=dropdown-menu-label]')]
    .map((e) => e.textContent?.trim());
}
async function pick(id: number, item: 'edit' | 'delete') {
  await rowMenu(id);
  body(`[data-item=${item}]`)!.click();
  await settle();
}
async function type(field: string, value: string) {
  const el = body(`[data-field=${field}]`) as HTMLInputElement;
  el.value = value;
  el.dispatchEvent(new Event('input'));
  await settle();
}
async function save() {
  body('[data-slot=save-category]')!.click();
  await settle();
  await vi.waitFor(() => expect(body('[data-slot=save-category]')?.hasAttribute('disabled') ?? false).toBe(false));
  await settle();
}
const fieldError = (field: string) => body(`[data-field-error=${field}]`)?.textContent?.trim();
const formValues = () => ['name', 'color', 'description'].map((f) => (body(`[data-field=${f}]`) as HTMLInputElement).value)
  .concat(body('[data-field=show_in_dashboard]')!.getAttribute('data-state')!);

describe('category form values', () => {
  it('sends exactly the four fields, with id and office_id when editing', () => {
    const values = { ...valuesOf(seed()[0]), customers: [1], extra: 'x' } as never;
    expect(createBody(values)).toEqual({ name: 'Μεγάλοι πελάτες', color: '#112233', description: '', show_in_dashboard: true });
    expect(Object.keys(updateBody(values, seed()[0])).sort()).toEqual(['color', 'description', 'id', 'name', 'office_id', 'show_in_dashboard']);
  });

  it.each([
    [{ message: 'no' }, null],
    [{ message: 'no', errors: { name: ['Πιασμένο.'], customers: ['x'] } }, { name: 'Πιασμένο.' }],
    [{ errors: null }, {}],
    [undefined, null],
  ])('the field errors of %o are %o', (reply, errors) => {
    expect(fieldErrorsOf(reply)).toEqual(errors);
  });
});

describe('categories list', () => {
  it('waits for a list that was never loaded and loads nothing itself', async () => {
    await show(ALL, { load: false });
    expect(wrapper!.find('[data-slot=categories-waiting]').text()).toBe('Περιμένετε...');
    expect(sent('GET')).toHaveLength(0);
  });

  it.each([
    [ALL, true],
    [['edit category'] as PermissionKey[], false],
  ])('an empty list with permissions %o says so (create button: %s)', async (permissions, button) => {
    service.state.collections.set('categories', []);
    await show(permissions);
    expect(wrapper!.find('[data-slot=categories-empty]').text()).toBe('Δεν υπάρχουν κατηγορίες');
    expect(wrapper!.find('[data-slot=categories-table]').exists()).toBe(false);
    expect(wrapper!.find('[data-slot=create-category]').exists()).toBe(button);
  });

  it('shows each category\'s name, colour, flag, description and number of customers', async () => {
    await show();
    const rows = wrapper!.findAll('[data-category]').map((row) => ['name', 'dashboard', 'description', 'customers'].map((c) => row.find(`[data-cell=${c}]`).text()));
    expect(rows).toEqual([['Μεγάλοι πελάτες', 'Ναι', '', '2'], ['Εποχικοί', 'Όχι', 'καλοκαίρι', '0']]);
    expect(wrapper!.find('[data-cell=color]').attributes('style')).toContain('background-color: #112233');
  });

  it.each([
    [ALL, ['Ενέργειες', 'Επεξεργασία', 'Διαγραφή']],
    [['create category'] as PermissionKey[], ['Ενέργειες']],
  ])('the row menu for %o holds %o', async (permissions, items) => {
    await show(permissions);
    expect(await rowMenu(1)).toEqual(items);
  });

  it('follows the store when another window replaces the list', async () => {
    await show();
    useCategoriesStore().categories = [seed()[1]];
    await settle();
    expect(wrapper!.findAll('[data-category]').map((r) => r.attributes('data-category'))).toEqual(['2']);
  });
});

describe('creating and editing', () => {
  it('creates a category from the defaults, refusing a short name first', async () => {
    await show();
    await wrapper!.find('[data-slot=create-category]').trigger('click');
    await settle();
    expect(body('[data-slot=category-sheet]')?.textContent).toContain('Δημιουργία Κατηγορίας');
    expect(formValues()).toEqual(['', '#000000', '', 'unchecked']);
    await type('name', 'Ab');
    await vi.waitFor(() => expect(fieldError('name')).toBe('Το όνομα πρέπει να είναι τουλάχιστον 3 χαρακτήρες'));
    await save();
    expect(sent('POST')).toHaveLength(0);
    await type('name', 'Gold');
    await vi.waitFor(() => expect(fieldError('name')).toBeUndefined());
    body('[data-field=show_in_dashboard]')!.click();
    await save();
    expect(sent('POST').map((r) => r.body)).toEqual([{ name: 'Gold', color: '#000000', description: '', show_in_dashboard: true }]);
    expect(useCategoriesStore().categories.map((c) => c.name)).toEqual(['Μεγάλοι πελάτες', 'Εποχικοί', 'Gold']);
    expect(body('[data-slot=category-sheet]')).toBeNull();
    expect(shown.success).toHaveBeenCalledWith('Επιτυχής δημιουργία κατηγορίας', { description: 'Η κατηγορία δημιουργήθηκε επιτυχώς.' });
  });

  it('edits a category with a null description, then opens the creation form with the defaults again', async () => {
    vi.useFakeTimers({ shouldAdvanceTime: true });
    try {
      await show();
      await pick(1, 'edit');
      expect(body('[data-slot=category-sheet]')?.textContent).toContain('Επεξεργασία Κατηγορίας');
      expect(formValues()).toEqual(['Μεγάλοι πελάτες', '#112233', '', 'checked']);
      await type('description', 'οι καλύτεροι');
      await save();
      expect(sent('PUT').map((r) => [r.path, r.body])).toEqual([
        ['/api/categories/1', { name: 'Μεγάλοι πελάτες', color: '#112233', description: 'οι καλύτεροι', show_in_dashboard: true, id: 1, office_id: 7 }],
      ]);
      expect(wrapper!.find('[data-category="1"] [data-cell=description]').text()).toBe('οι καλύτεροι');
      await vi.advanceTimersByTimeAsync(300);
      await wrapper!.find('[data-slot=create-category]').trigger('click');
      await settle();
      expect(formValues()).toEqual(['', '#000000', '', 'unchecked']);
    } finally {
      vi.useRealTimers();
    }
  });

  it('refuses a stored colour that is not #RRGGBB until a colour is picked', async () => {
    await show();
    await pick(2, 'edit');
    await save();
    expect(fieldError('color')).toBe('Το χρώμα πρέπει να είναι σε μορφή #RRGGBB');
    expect(sent('PUT')).toHaveLength(0);
    await type('color', '#aabbcc');
    await save();
    expect(sent('PUT').map((r) => (r.body as { color: string }).color)).toEqual(['#aabbcc']);
  });

  it.each([
    ['field errors of the web service stay under their fields', () => {}, '   ', 'The name field is required.'],
    ['a request that was not carried out leaves the panel as typed', () => { native.on('plugin:http|fetch', () => { throw 'offline'; }); }, 'Silver', undefined],
  ])('%s', async (_name, breakIt, name, message) => {
    await show();
    await wrapper!.find('[data-slot=create-category]').trigger('click');
    await settle();
    await type('name', name);
    breakIt();
    await save();
    await vi.waitFor(() => expect(shown.error).toHaveBeenCalled());
    await settle();
    expect(body('[data-slot=category-sheet]')).not.toBeNull();
    expect((body('[data-field=name]') as HTMLInputElement).value).toBe(name);
    expect(fieldError('name')).toBe(message);
    expect(useCategoriesStore().categories).toHaveLength(2);
  });
});

describe('deleting', () => {
  it.each([
    ['Ακύρωση sends nothing', '[data-slot=cancel-delete]', [], ['1', '2']],
    ['Διαγραφή deletes the category', '[data-slot=confirm-delete]', ['/api/categories/1'], ['2']],
  ])('%s', async (_name, button, deleted, left) => {
    await show();
    await pick(1, 'delete');
    expect(body('[data-slot=delete-category-dialog]')?.textContent).toContain('Θέλετε να διαγράψετε την κατηγορία Μεγάλοι πελάτες?');
    body(button)!.click();
    await settle();
    expect(body('[data-slot=delete-category-dialog]')).toBeNull();
    expect(sent('DELETE').map((r) => r.path)).toEqual(deleted);
    await vi.waitFor(() => expect(wrapper!.findAll('[data-category]').map((r) => r.attributes('data-category'))).toEqual(left));
  });

  it('a refused deletion leaves the row', async () => {
    await show();
    service.state.collections.set('categories', []);
    await pick(1, 'delete');
    body('[data-slot=confirm-delete]')!.click();
    await settle();
    await vi.waitFor(() => expect(shown.error.mock.calls[0]?.[0]).toBe('Η κατηγορία δεν βρέθηκε.'));
    expect(wrapper!.findAll('[data-category]')).toHaveLength(2);
  });
});
