import { afterAll, beforeAll, beforeEach, describe, expect, it, vi } from 'vitest';
import { createPinia, setActivePinia } from 'pinia';
import { flushPromises, mount, type VueWrapper } from '@vue/test-utils';
import { FakeNative } from '@/shell/native/testing/fakeNative';
import { startStandIn, settingsWithStandIn } from '../../../devtools/service/standIn';
import { useUserStore, type User } from '@/shell/stores/user';
import type { RunningService } from '../../../devtools/service/server';
import { afterSave, profileBody, roleText, validatePassword, validateProfile } from './account';
import AccountView from './AccountView.vue';

const shown = vi.hoisted(() => ({ success: vi.fn(), info: vi.fn(), warning: vi.fn(), error: vi.fn() }));
vi.mock('vue-sonner', async (original) => ({ ...(await original<object>()), toast: shown }));
vi.mock('@/settings', (original) => settingsWithStandIn(original));
vi.mock('@/shell/layouts/SidebarLayout.vue', async () => {
  const { defineComponent, h } = await import('vue');
  return { default: defineComponent({ setup: (_p, { slots }) => () => h('div', slots.default?.()) }) };
});
// happy-dom's animations reject when motion stops them; the drop zone's motion is not what is tested here.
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
beforeEach(async () => {
  service.reset();
  new FakeNative('main').install();
  setActivePinia(createPinia());
  for (const spy of Object.values(shown)) spy.mockClear();
  const me = service.state.users.get(1)!;
  const store = useUserStore();
  store.setUser({ token: 'token-maria', user: { ...structuredClone(me), password: undefined, office: { name: 'Γραφείο Παπαδοπούλου' } } as unknown as User });
  wrapper?.unmount();
  document.body.innerHTML = '';
});

describe('rules and bodies', () => {
  it.each([
    ['office admin', 'Διαχειριστής'], ['Office Admin', 'Λογιστής'], ['accountant', 'Λογιστής'], ['', 'Λογιστής'], [null, 'Λογιστής'],
  ])('role %j is shown as %s', (role, text) => {
    expect(roleText(role)).toBe(text);
  });

  it.each([
    [{ name: 'Μα', email: 'm@x.gr' }, { name: 'Το όνομα πρέπει να είναι τουλάχιστον 3 χαρακτήρες' }],
    [{ name: 'Μαρ', email: 'όχι-email' }, { email: 'Η διεύθυνση email δεν είναι έγκυρη' }],
    [{ name: 'Μαρία', email: 'm@x.gr' }, {}],
  ])('profile %j', (values, errors) => {
    expect(validateProfile(values)).toEqual(errors);
  });

  it('the password rules ask for 8 characters each and do not compare the two new ones', () => {
    expect(validatePassword({ current_password: '', password: '1234567', password_confirmation: '12345678' })).toEqual({
      current_password: 'Ο τρέχων κωδικός πρέπει να είναι τουλάχιστον 8 χαρακτήρες',
      password: 'Ο νέος κωδικός πρέπει να είναι τουλάχιστον 8 χαρακτήρες',
    });
    expect(validatePassword({ current_password: '12345678', password: 'aaaaaaaa', password_confirmation: 'bbbbbbbb' })).toEqual({});
  });

  it.each([
    ['no reply', undefined, { close: false, errors: {} }],
    ['field errors', { message: 'x', errors: { current_password: ['Λάθος', 'δεύτερο'], image: ['μεγάλη'] } }, { close: false, errors: { current_password: 'Λάθος' } }],
    ['a refusal without errors', { message: 'x' }, { close: true, errors: {} }],
    ['success', { id: 1 }, { close: true, errors: {} }],
  ])('after a save: %s', (_name, reply, outcome) => {
    expect(afterSave(reply, ['current_password', 'password', 'password_confirmation'])).toEqual(outcome);
  });

  it('sends the picture only when one is held', () => {
    expect(profileBody({ name: 'Α', email: 'e' }, null)).toEqual({ name: 'Α', email: 'e' });
    expect(profileBody({ name: 'Α', email: 'e' }, 'data:image/png;base64,AA==')).toEqual({ name: 'Α', email: 'e', image: 'data:image/png;base64,AA==' });
  });
});

describe('the account page', () => {
  const sheet = (slot: string) => document.querySelector(`[data-slot=${slot}]`);
  const fieldError = (field: string) => document.querySelector(`[data-field-error=${field}]`)?.textContent ?? null;
  const puts = () => service.state.requests.filter((r) => r.method === 'PUT');

  async function until(predicate: () => boolean): Promise<void> {
    await vi.waitFor(() => expect(predicate()).toBe(true));
    await flushPromises();
  }

  async function type(selector: string, value: string): Promise<void> {
    const input = document.querySelector<HTMLInputElement>(selector)!;
    input.value = value;
    input.dispatchEvent(new Event('input'));
    await flushPromises();
  }

  async function choosePicture(): Promise<void> {
    const input = document.querySelector<HTMLInputElement>('[data-slot=file-upload-input]')!;
    const file = new File([new Uint8Array([137, 80, 78, 71])], 'me.png', { type: 'image/png' });
    Object.defineProperty(input, 'files', { value: [file], configurable: true });
    input.dispatchEvent(new Event('change'));
    await vi.waitFor(() => expect(document.querySelectorAll('[data-slot=file-upload-file]').length).toBe(1));
    await new Promise((r) => setTimeout(r, 50));
  }

  it('shows the user, and a picture chosen then dropped by closing the sheet is not sent on the next save', async () => {
    wrapper = mount(AccountView, { attachTo: document.body });
    await flushPromises();
    expect([wrapper.find('[data-slot=account-name]').text(), wrapper.find('[data-slot=detail-role]').text(), wrapper.find('[data-slot=account-office]').text()])
      .toEqual(['Μαρία Παπαδοπούλου', 'Διαχειριστής', 'Γραφείο Παπαδοπούλου']);

    await wrapper.find('[data-slot=edit-profile]').trigger('click');
    await until(() => !!sheet('profile-sheet'));
    await choosePicture();
    document.dispatchEvent(new KeyboardEvent('keydown', { key: 'Escape', bubbles: true }));
    await until(() => !sheet('profile-sheet'));

    await wrapper.find('[data-slot=edit-profile]').trigger('click');
    await until(() => !!sheet('profile-sheet'));
    await type('input[name=name]', 'Μαρία Π.');
    (document.querySelector('[data-slot=save-profile]') as HTMLElement).click();
    await until(() => !sheet('profile-sheet'));
    expect(puts().map((r) => [r.path, r.body])).toEqual([['/api/users/me', { name: 'Μαρία Π.', email: expect.any(String) }]]);
    expect(wrapper.find('[data-slot=detail-name]').text()).toBe('Μαρία Π.');
    expect(shown.success).toHaveBeenCalledWith('Ενημέρωση επιτυχής', { description: 'Τα στοιχεία σας έχουν ενημερωθεί.' });
  });

  it('a chosen picture is sent as a data URL', async () => {
    wrapper = mount(AccountView, { attachTo: document.body });
    await wrapper.find('[data-slot=edit-profile]').trigger('click');
    await until(() => !!sheet('profile-sheet'));
    await choosePicture();
    (document.querySelector('[data-slot=save-profile]') as HTMLElement).click();
    await until(() => puts().length === 1);
    expect(puts()[0].body).toMatchObject({ image: 'data:image/png;base64,iVBORw==' });
  });

  it('the password sheet starts with every message; a wrong current password stays open with its text', async () => {
    wrapper = mount(AccountView, { attachTo: document.body });
    await wrapper.find('[data-slot=change-password]').trigger('click');
    await until(() => !!sheet('password-sheet'));
    expect([fieldError('current_password'), fieldError('password'), fieldError('password_confirmation')].every((t) => t !== null)).toBe(true);
    (document.querySelector('[data-slot=save-password]') as HTMLElement).click();
    await flushPromises();
    expect(puts()).toEqual([]);

    await type('input[name=current_password]', 'not-the-password');
    await type('input[name=password]', 'new-password-1');
    await type('input[name=password_confirmation]', 'new-password-1');
    (document.querySelector('[data-slot=save-password]') as HTMLElement).click();
    await until(() => fieldError('current_password') !== null && puts().length === 1);
    expect(puts()[0].body).toEqual({ current_password: 'not-the-password', password: 'new-password-1', password_confirmation: 'new-password-1' });
    expect(fieldError('current_password')).toBe('The password is incorrect.');
    expect(sheet('password-sheet')).not.toBeNull();
    expect(shown.error).toHaveBeenCalledWith('Κάτι πήγε στραβά', { description: 'Δεν είναι δυνατή η αλλαγή του κωδικού.' });
  });
});
