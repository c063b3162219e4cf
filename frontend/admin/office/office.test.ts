import { afterAll, beforeAll, beforeEach, describe, expect, it, vi } from 'vitest';
import { createPinia, setActivePinia } from 'pinia';
import { flushPromises, mount, type VueWrapper } from '@vue/test-utils';
import { abilitiesPlugin } from '@casl/vue';
import { FakeNative } from '@/shell/native/testing/fakeNative';
import { startStandIn, settingsWithStandIn } from '../../../devtools/service/standIn';
import { createPermissionAbility, setPermissionAbility } from '@/shell/ability';
import { useUserStore, type User } from '@/shell/stores/user';
import type { RunningService } from '../../../devtools/service/server';
import { officeBody, validateOffice } from './office';
import OfficeView from './OfficeView.vue';

const shown = vi.hoisted(() => ({ success: vi.fn(), info: vi.fn(), warning: vi.fn(), error: vi.fn() }));
vi.mock('vue-sonner', async (original) => ({ ...(await original<object>()), toast: shown }));
vi.mock('@/settings', (original) => settingsWithStandIn(original));
vi.mock('motion-v', async () => {
  const { defineComponent, h } = await import('vue');
  return { motion: { div: defineComponent({ setup: (_p, { slots }) => () => h('div', slots.default?.()) }) } };
});
vi.mock('@iconify/vue', async () => {
  const { defineComponent, h } = await import('vue');
  return { Icon: defineComponent({ props: { icon: String }, setup: (props) => () => h('i', { 'data-icon': props.icon }) }) };
});

let service: RunningService;
let wrapper: VueWrapper | undefined;

beforeAll(async () => { service = await startStandIn(); });
afterAll(async () => { await service.close(); });
beforeEach(() => {
  service.reset();
  new FakeNative('main').install();
  setActivePinia(createPinia());
  for (const spy of Object.values(shown)) spy.mockClear();
  wrapper?.unmount();
  document.body.innerHTML = '';
});

const OFFICE = { name: 'Λογιστικό Γραφείο Παπαδόπουλος', email: 'office@papadopoulos.test', address: null, phone: null, website: null, image: '' };

describe('office rules and body', () => {
  it.each([
    ['null optional details pass', { ...OFFICE }, {}],
    ['emptied optional details pass', { ...OFFICE, address: '', phone: '', website: '' }, {}],
    ['a nine-character telephone', { ...OFFICE, phone: '210123456' }, { phone: 'Το τηλέφωνο πρέπει να είναι τουλάχιστον 10 χαρακτήρες' }],
    ['a web address without its scheme', { ...OFFICE, website: 'www.logistiko.gr' }, { website: 'Η ιστοσελίδα δεν είναι έγκυρη' }],
    ['a short address and name', { ...OFFICE, name: 'Αβ', address: 'Οδ' }, { name: 'Το όνομα πρέπει να είναι τουλάχιστον 3 χαρακτήρες', address: 'Η διεύθυνση πρέπει να είναι τουλάχιστον 3 χαρακτήρες' }],
  ])('%s', (_name, values, errors) => {
    expect(validateOffice(values)).toEqual(errors);
  });

  it('sends the five details (empty optional ones as null) and the logo only when held', () => {
    expect(officeBody({ ...OFFICE, phone: '' }, null)).toEqual({ name: OFFICE.name, email: OFFICE.email, address: null, phone: null, website: null });
    expect(officeBody(OFFICE, 'data:image/png;base64,AA==')).toMatchObject({ image: 'data:image/png;base64,AA==' });
  });
});

describe('the office page', () => {
  async function show(permissions: string[]) {
    const ability = createPermissionAbility();
    setPermissionAbility(ability);
    useUserStore().setUser({
      token: 'token-maria',
      user: { id: 1, name: 'Μαρία', email: 'maria@x.test', office_id: 7, office: { ...OFFICE }, permission_names: permissions } as unknown as User,
    });
    wrapper = mount(OfficeView, { attachTo: document.body, global: { plugins: [[abilitiesPlugin, ability]] } });
    await flushPromises();
    return wrapper;
  }

  it('without "edit office" shows the details but no way to edit them', async () => {
    const w = await show([]);
    expect(w.findAll('[data-slot=office-detail-value]').map((v) => v.text())).toEqual([OFFICE.name, OFFICE.email, '', '', '']);
    expect(w.find('[data-slot=edit-office]').exists()).toBe(false);
  });

  it('opens with empty fields and no messages, sends the null details untouched and shows the stored reply', async () => {
    const w = await show(['edit office']);
    await w.find('[data-slot=edit-office]').trigger('click');
    await vi.waitFor(() => expect(document.querySelector('[data-slot=office-sheet]')).not.toBeNull());
    expect(document.querySelectorAll('[data-field-error]')).toHaveLength(0);
    const phone = document.querySelector<HTMLInputElement>('input[name=phone]')!;
    phone.value = '2101234567';
    phone.dispatchEvent(new Event('input'));
    (document.querySelector('[data-slot=save-office]') as HTMLElement).click();
    await vi.waitFor(() => expect(document.querySelector('[data-slot=office-sheet]')).toBeNull());
    const put = service.state.requests.find((r) => r.method === 'PUT')!;
    expect([put.path, put.body]).toEqual(['/api/offices/7', { name: OFFICE.name, email: OFFICE.email, address: null, phone: '2101234567', website: null }]);
    await flushPromises();
    expect(w.findAll('[data-slot=office-detail-value]')[3].text()).toBe('2101234567');
    expect(shown.success).toHaveBeenCalledWith('Ενημέρωση επιτυχής', { description: 'Το γραφείο σας ενημερώθηκε επιτυχώς.' });
  });
});
