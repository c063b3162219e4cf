import { afterAll, beforeAll, beforeEach, describe, expect, it, vi } from 'vitest';
import { createServer, type Server } from 'node:http';
import type { AddressInfo } from 'node:net';
import { createPinia, setActivePinia } from 'pinia';
import { flushPromises, mount, type VueWrapper } from '@vue/test-utils';
import { FakeNative } from '@/shell/native/testing/fakeNative';
import { startStandIn, settingsWithStandIn } from '../../../devtools/service/standIn';
import { useUserStore, type User } from '@/shell/stores/user';
import { Select } from '@/shell/components/ui/select';
import type { RunningService } from '../../../devtools/service/server';
import { tickets } from '../../../devtools/service/routes/tickets';
import { SUPPORT_EMAIL } from '@/settings';
import { COMING_SOON, contactChannels } from './contact';
import { ticketBody, validateTicket } from './ticket';
import Support from './Support.vue';

const shown = vi.hoisted(() => ({ success: vi.fn(), info: vi.fn(), warning: vi.fn(), error: vi.fn() }));
const players = vi.hoisted(() => ({ made: [] as { config: Record<string, unknown>; destroyed: boolean }[], wasm: [] as string[] }));
vi.mock('vue-sonner', async (original) => ({ ...(await original<object>()), toast: shown }));
vi.mock('@/settings', (original) => settingsWithStandIn(original));
vi.mock('@/shell/layouts/SidebarLayout.vue', async () => {
  const { defineComponent, h } = await import('vue');
  return { default: defineComponent({ setup: (_p, { slots }) => () => h('div', slots.default?.()) }) };
});
vi.mock('@iconify/vue', async () => {
  const { defineComponent, h } = await import('vue');
  return { Icon: defineComponent({ props: { icon: String }, setup: (props) => () => h('i', { 'data-icon': props.icon }) }) };
});
// The player draws through WebAssembly on a canvas, which happy-dom has not; the test sees how it is started.
vi.mock('@lottiefiles/dotlottie-web', () => ({
  DotLottie: class {
    static setWasmUrl(url: string) { players.wasm.push(url); }
    record: { config: Record<string, unknown>; destroyed: boolean };
    constructor(config: Record<string, unknown>) { this.record = { config, destroyed: false }; players.made.push(this.record); }
    addEventListener() {}
    destroy() { this.record.destroyed = true; }
  },
}));

const DESCRIPTION = 'Η περιγραφή πρέπει να είναι τουλάχιστον 10 χαρακτήρες';
const valid = { title: 'Δεν ανοίγει', category: 'technical', severity: 'high', description: '1234567890', email: 'maria@example.gr' };

describe('ticket rules and body', () => {
  it.each([
    ['valid', valid, {}],
    ['a description of 9 characters', { ...valid, description: '123456789' }, { description: DESCRIPTION }],
    ['a title of one space', { ...valid, title: ' ' }, {}],
    ['no category and no severity', { ...valid, category: '', severity: undefined }, { category: 'Παρακαλώ επιλέξτε κατηγορία', severity: 'Παρακαλώ επιλέξτε σοβαρότητα' }],
    ['an invalid address', { ...valid, email: 'maria@' }, { email: 'Η διεύθυνση email δεν είναι έγκυρη' }],
    ['nothing', {}, {
      title: 'Ο τίτλος είναι υποχρεωτικός', category: 'Παρακαλώ επιλέξτε κατηγορία', severity: 'Παρακαλώ επιλέξτε σοβαρότητα',
      description: DESCRIPTION, email: 'Η διεύθυνση email δεν είναι έγκυρη',
    }],
  ])('%s', (_name, values, errors) => {
    expect(validateTicket(values)).toEqual(errors);
  });

  it('sends the five fields only, as texts', () => {
    expect(ticketBody({ ...valid, extra: 'x', severity: 3 } as Record<string, unknown>)).toEqual({ ...valid, severity: '' });
  });

  it.each([
    ['support@tabulexa.gr', 'support@tabulexa.gr', 'mailto:support@tabulexa.gr'],
    ['', COMING_SOON, '#'],
    ['not an address', COMING_SOON, '#'],
  ])('support address %j', (address, text, href) => {
    const channels = contactChannels(address);
    expect(channels.map((c) => c.kind)).toEqual(['phone', 'email', 'address']);
    expect(channels[1]).toMatchObject({ text, href });
    expect([channels[0].text, channels[2].text]).toEqual([COMING_SOON, COMING_SOON]);
  });
});

let service: RunningService;
let wrapper: VueWrapper | undefined;

beforeAll(async () => { service = await startStandIn(); });
afterAll(async () => { await service.close(); });
beforeEach(() => {
  wrapper?.unmount();
  wrapper = undefined;
  document.body.innerHTML = '';
  globalThis.__TEST_API_BASE__ = service.url;
  service.reset();
  new FakeNative('main').install();
  setActivePinia(createPinia());
  for (const spy of Object.values(shown)) spy.mockClear();
  players.made.length = 0;
  signIn('maria@example.gr');
});

function signIn(email: string): void {
  const me = service.state.users.get(1)!;
  useUserStore().setUser({ token: 'token-maria', user: { ...structuredClone(me), email, password: undefined } as unknown as User });
}

async function open(tab?: 'ticket') {
  wrapper = mount(Support, { attachTo: document.body });
  await flushPromises();
  if (tab) await choose(tab);
  return wrapper;
}

async function choose(tab: 'contact' | 'ticket') {
  const trigger = wrapper!.find(`[data-tab=${tab}]`);
  await trigger.trigger('mousedown', { button: 0 });
  await trigger.trigger('focus');
  await flushPromises();
}

const field = (name: string) => document.querySelector<HTMLInputElement | HTMLTextAreaElement>(`[name=${name}]`)!;
const fieldError = (name: string) => document.querySelector(`[data-field-error=${name}]`)?.textContent ?? null;
const posts = () => service.state.requests.filter((r) => r.method === 'POST' && r.path === '/api/tickets');

async function type(name: string, value: string) {
  const input = field(name);
  input.value = value;
  input.dispatchEvent(new Event('input'));
  await flushPromises();
}

async function pick(index: 0 | 1, value: string) {
  wrapper!.findAllComponents(Select)[index].vm.$emit('update:modelValue', value);
  await flushPromises();
}

async function fill(values: Partial<typeof valid> = {}) {
  const all = { ...valid, ...values };
  await type('title', all.title);
  await pick(0, all.category);
  await pick(1, all.severity);
  await type('description', all.description);
}

async function submit() {
  await wrapper!.find('[data-slot=ticket-form]').trigger('submit');
  await flushPromises();
}

describe('the support page', () => {
  it('opens on the contact panel, whose animation is the bundled file started at once and looping, and drops it with its tab', async () => {
    await open();
    expect(wrapper!.find('[data-slot=contact]').exists()).toBe(true);
    expect(wrapper!.find('[data-slot=ticket]').exists()).toBe(false);
    expect(players.made).toHaveLength(1);
    expect(players.made[0].config).toMatchObject({ autoplay: true, loop: true });
    expect(String(players.made[0].config.src)).toMatch(/contact.*\.lottie/);
    expect(players.wasm.every((url) => !/^https?:/.test(url))).toBe(true);
    expect(wrapper!.findAll('[data-channel]').map((a) => a.attributes('href'))).toEqual(['#', `mailto:${SUPPORT_EMAIL}`, '#']);

    await choose('ticket');
    expect(players.made[0].destroyed).toBe(true);
    expect(wrapper!.find('[data-slot=contact]').exists()).toBe(false);
    await choose('contact');
    expect(players.made).toHaveLength(2);
  });

  it('starts the form empty with the user\'s address in a disabled field, and starts it again after a switch of tabs', async () => {
    await open('ticket');
    expect([field('title').value, field('description').value, field('email').value, field('email').disabled]).toEqual(['', '', 'maria@example.gr', true]);
    await type('title', 'Κάτι');
    await type('description', '123456789');
    expect(fieldError('description')).toBe(DESCRIPTION);
    await choose('contact');
    await choose('ticket');
    expect([field('title').value, field('description').value, fieldError('description')]).toEqual(['', '', null]);
  });

  it.each([
    ['nothing chosen', 'maria@example.gr', async () => {}, ['title', 'category', 'severity', 'description']],
    ['no category and no severity', 'maria@example.gr', async () => { await type('title', valid.title); await type('description', valid.description); }, ['category', 'severity']],
    ['a stored address that is not valid', 'maria@', () => fill(), ['email']],
  ])('with %s the messages show and nothing is sent', async (_name, email, enter, failing) => {
    signIn(email);
    await open('ticket');
    await enter();
    await submit();
    const shownFields = ['title', 'category', 'severity', 'description', 'email'].filter((f) => fieldError(f) !== null);
    expect(shownFields).toEqual(failing);
    expect(posts()).toEqual([]);
  });

  it('checks a field left untouched when it loses focus', async () => {
    await open('ticket');
    expect(fieldError('title')).toBeNull();
    field('title').dispatchEvent(new FocusEvent('focusout', { bubbles: true }));
    await flushPromises();
    expect(fieldError('title')).toBe('Ο τίτλος είναι υποχρεωτικός');
  });

  it('sends a valid ticket with the session, shows the notice and toast, then starts the form again', async () => {
    await open('ticket');
    await fill();
    await submit();
    await vi.waitFor(() => expect(shown.success).toHaveBeenCalled());
    await flushPromises();
    expect(shown.success).toHaveBeenCalledWith('Επιτυχία!', { description: 'Το ticket σας υποβλήθηκε με επιτυχία.' });
    expect(posts()).toHaveLength(1);
    expect(posts()[0].headers).toMatchObject({ authorization: 'Bearer token-maria', accept: 'application/json', 'content-type': 'application/json' });
    expect(posts()[0].body).toEqual(valid);
    expect(tickets(service.state).map((t) => [t.user_id, t.title])).toEqual([[1, valid.title]]);
    expect(wrapper!.find('[data-slot=ticket-sent]').text()).toContain('Θα επικοινωνήσουμε μαζί σας σύντομα.');

    await vi.waitFor(() => expect(wrapper!.find('[data-slot=ticket-sent]').exists()).toBe(false), { timeout: 3000 });
    expect([field('title').value, field('description').value, field('email').value]).toEqual(['', '', 'maria@example.gr']);
    expect(document.querySelectorAll('[data-field-error]')).toHaveLength(0);
  });

  it('a refusal shows its message in the error toast and its texts under the fields, keeping the values', async () => {
    await open('ticket');
    await fill({ title: ' ' });
    await submit();
    await vi.waitFor(() => expect(shown.error).toHaveBeenCalled());
    await flushPromises();
    expect(shown.error).toHaveBeenCalledWith('Προέκυψε σφάλμα', { description: 'The given data was invalid.' });
    expect(fieldError('title')).toBe('The title field is required.');
    expect([field('title').value, field('description').value]).toEqual([' ', valid.description]);
    expect(wrapper!.find('[data-slot=ticket-sent]').exists()).toBe(false);
  });

  describe('a send that gets no usable reply', () => {
    let html: Server;
    beforeAll(async () => {
      html = createServer((_req, res) => { res.writeHead(502, { 'Content-Type': 'text/html' }); res.end('<h1>Bad gateway</h1>'); });
      await new Promise<void>((resolve) => html.listen(0, 'localhost', resolve));
    });
    afterAll(() => new Promise<void>((resolve) => html.close(() => resolve())));

    it.each([
      ['no connection', () => 'http://localhost:1'],
      ['a reply that is not JSON', () => `http://localhost:${(html.address() as AddressInfo).port}`],
    ])('%s: the error toast without a description, the values kept', async (_name, base) => {
      vi.spyOn(console, 'error').mockImplementation(() => {});
      await open('ticket');
      globalThis.__TEST_API_BASE__ = base();
      await fill();
      await submit();
      await vi.waitFor(() => expect(shown.error).toHaveBeenCalled());
      expect(shown.error).toHaveBeenCalledWith('Προέκυψε σφάλμα', undefined);
      expect([field('title').value, field('description').value]).toEqual([valid.title, valid.description]);
      expect(wrapper!.find('[data-slot=submit-ticket]').attributes('disabled')).toBeUndefined();
    });
  });

  it('lists the three frequent questions, one answer open at a time, the open one closing again', async () => {
    await open('ticket');
    const items = () => wrapper!.findAll('[data-faq]');
    expect(items().map((i) => i.attributes('data-faq'))).toEqual(['faq-0', 'faq-1', 'faq-2']);
    expect(items()[0].text()).toContain('Πόσο χρόνο χρειάζεται για να απαντηθεί το ticket;');
    const openOnes = () => items().filter((i) => i.attributes('data-state') === 'open').map((i) => i.attributes('data-faq'));
    const click = async (n: number) => { await items()[n].find('[data-slot=accordion-trigger]').trigger('click'); await flushPromises(); };
    expect(openOnes()).toEqual([]);
    await click(0);
    expect(openOnes()).toEqual(['faq-0']);
    expect(items()[0].text()).toContain('σε 24 ώρες');
    await click(2);
    expect(openOnes()).toEqual(['faq-2']);
    await click(2);
    expect(openOnes()).toEqual([]);
  });
});
