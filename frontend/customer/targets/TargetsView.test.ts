// The targets tab over the real targets store, which talks to the stand-in web service on loopback;
// the target metrics come from a scripted database reply.
import { afterAll, beforeAll, beforeEach, describe, expect, it, vi } from 'vitest';
import { nextTick } from 'vue';
import { flushPromises, mount, type VueWrapper } from '@vue/test-utils';
import { createPinia, setActivePinia, type Pinia } from 'pinia';
import { abilitiesPlugin } from '@casl/vue';
import { PureAbility } from '@casl/ability';
import { Icon } from '@iconify/vue';
import { FakeNative } from '@/shell/native/testing/fakeNative';
import { startStandIn, settingsWithStandIn } from '../../../devtools/service/standIn';
import { registerIcons } from '@/shell/icons';
import { useUserStore, type User } from '@/shell';
import type { RunningService } from '../../../devtools/service/server';
import type { TargetRecord } from '../../../devtools/service/routes/targets';

const shown = vi.hoisted(() => ({ success: vi.fn(), info: vi.fn(), warning: vi.fn(), error: vi.fn(), loading: vi.fn(), dismiss: vi.fn() }));
vi.mock('vue-sonner', async (original) => ({ ...(await original<object>()), toast: shown }));
vi.mock('@/settings', (original) => settingsWithStandIn(original));

import { useCustomerStore } from '@/data/customerStore';
import { useTargetsStore } from '@/data/targets';
import { useExportStore } from '@/customer/stores/export';
import TargetsView from './TargetsView.vue';

await registerIcons();

const plain = (text: string) => text.replace(/\u00a0|\u202f/g, ' ').replace(/\s+/g, ' ').trim();

const METRICS = {
  CMPCODE: 7, yoy_turnover: 0.12, yoy_expenses: -0.2, yoy_buy: 0, yoy_results: 0.05,
  current_year_turnover: 1500, last_year_turnover: 1339, current_year_expenses: 800, last_year_expenses: 1000,
  current_year_buy: 300, last_year_buy: 300, current_year_results: 700, last_year_results: 666,
  gross_profit_percent: 0.25, tameio: 90, total_payroll: 0, third_party_payments: 0, cost_of_goods_sold: 0,
  gross_profit: 0, pre_tax_and_interest_profit: 0, pre_tax_profit: 0,
};

const note = (id: number, targetId: number, isAchieve: boolean, active = true) => ({
  id, target_id: targetId, title: 't', message: 'm', is_achieve: isAchieve, is_active: active, notify_from: '2025-01-01',
});

function record(id: number, type: 'relational' | 'thresholded', name: string, field: string, value: string, extra: Partial<TargetRecord> = {}): TargetRecord {
  return { id, office_id: 1, CMPCODE: 7, name, type, field, value, is_smaller: false, notifications: [], ...extra };
}

let service: RunningService;
let native: FakeNative;
let pinia: Pinia;
/** Views mounted by the test that runs; unmounted before the next one clears the page. */
const mounted: VueWrapper[] = [];

beforeAll(async () => { service = await startStandIn(); });
afterAll(async () => { await service.close(); });

beforeEach(() => {
  service.reset();
  for (const fn of Object.values(shown)) fn.mockClear();
  native = new FakeNative('main').install();
  native.on('execute_sql_query', () => JSON.stringify([METRICS]));
  pinia = createPinia();
  setActivePinia(pinia);
  for (const w of mounted.splice(0)) w.unmount();
  document.body.innerHTML = '';
});

async function settle(): Promise<void> {
  for (let i = 0; i < 10; i += 1) {
    await flushPromises();
    await new Promise((r) => setTimeout(r, 0));
    await nextTick();
  }
}

async function open(stored: TargetRecord[], options: { permissions?: string[]; books?: number; ability?: PureAbility<string> } = {}): Promise<VueWrapper> {
  const office = [...service.state.users.values()].find((u) => u.email === 'maria@papadopoulos.test')!.office_id;
  service.state.collections.set('targets', stored.map((t) => ({ ...t, office_id: office })));
  useUserStore().setUser({ token: 'token-maria', user: { id: 1, permission_names: [] } as unknown as User });
  const customers = useCustomerStore();
  customers.customer = { CMPCODE: 7, CMPNAME: 'Ήτα <Ο.Ε.>', CMPCATG: options.books ?? 3 };
  customers.targetMetrics = METRICS;
  const targets = useTargetsStore();
  await targets.loadTargets();
  await targets.checkAllTargets();
  const ability = options.ability ?? new PureAbility<string>((options.permissions ?? []).map((action) => ({ action })));
  const wrapper = mount(TargetsView, {
    attachTo: document.body,
    global: { plugins: [pinia, [abilitiesPlugin, ability, { useGlobalProperties: true }]], components: { Icon } },
  });
  mounted.push(wrapper);
  await settle();
  return wrapper;
}

const tabCount = (w: VueWrapper, type: string) => w.find(`[data-tab-count="${type}"]`).text();
const panel = (w: VueWrapper) => w.find('[role="tabpanel"][data-state="active"]');
const metricButtons = (w: VueWrapper) => panel(w).findAll('[data-metric]').map((b) => [b.attributes('data-metric'), b.find('[data-metric-count]').text(), b.attributes('data-selected') === 'true']);
const cards = (w: VueWrapper) => panel(w).findAll('[data-target-card]');

async function switchTab(w: VueWrapper, type: string): Promise<void> {
  const trigger = w.find(`[data-tab="${type}"]`);
  await trigger.trigger('mousedown', { button: 0 });
  await trigger.trigger('pointerdown', { button: 0 });
  await settle();
  if (!w.find(`[data-tab="${type}"][data-state="active"]`).exists()) {
    await trigger.trigger('focus');
    await settle();
  }
}

describe('targets tab', () => {
  it('a customer without targets: zero counts, an empty summary and the empty text with the selected metric', async () => {
    const w = await open([]);
    expect([tabCount(w, 'relational'), tabCount(w, 'thresholded')]).toEqual(['0', '0']);
    expect(metricButtons(w)).toEqual([
      ['Κύκλος εργασιών', '0', true], ['Αγορές', '0', false], ['Έξοδα', '0', false], ['Αποτελέσματα', '0', false],
    ]);
    expect(panel(w).find('[data-achievement]').text()).toBe('0/0');
    expect(plain(panel(w).find('[data-empty-targets]').text()))
      .toBe('Δεν υπάρχουν συσχετιζόμενοι στόχοι για την μετρητική Κύκλος εργασιών');
  });

  it('relational cards: current value, goal, direction and border by achievement', async () => {
    const w = await open([
      record(1, 'relational', 'Κύκλος εργασιών', 'yoy_turnover', '0.07'),
      record(2, 'relational', 'Κύκλος εργασιών', 'yoy_turnover', '-0.15'),
      record(3, 'relational', 'Κύκλος εργασιών', 'yoy_turnover', '0'),
      record(4, 'relational', 'Έξοδα', 'yoy_expenses', '-0.1', { notifications: [note(41, 4, true)] }),
    ]);
    const shownCards = cards(w).map((c) => ({
      current: plain(c.find('[data-target-current]').text()),
      goal: plain(c.find('[data-target-goal]').text()),
      line: c.find('[data-target-goal-line]').text(),
      destructiveGoal: c.find('[data-target-goal]').classes().includes('bg-destructive'),
      achieved: c.attributes('data-achieved'),
      border: c.classes().includes('border-success') ? 'success' : 'destructive',
    }));
    expect(shownCards).toEqual([
      { current: '12.00%', goal: '7%', line: 'Αύξηση', destructiveGoal: false, achieved: 'true', border: 'success' },
      { current: '12.00%', goal: '-15%', line: 'Μείωση', destructiveGoal: true, achieved: 'false', border: 'destructive' },
      { current: '12.00%', goal: '0%', line: 'Μείωση', destructiveGoal: true, achieved: 'true', border: 'success' },
    ]);
    expect(panel(w).find('[data-achievement]').text()).toBe('3/4');
    expect(tabCount(w, 'relational')).toBe('4');
  });

  it('the selected metric carries over to the thresholded tab; extra metrics follow permission and books', async () => {
    const stored = [
      record(5, 'thresholded', 'Έξοδα', 'current_year_expenses', '1000', { is_smaller: true }),
      record(6, 'thresholded', 'Ταμείο', 'tameio', '100', { notifications: [note(61, 6, false)] }),
    ];
    for (const [permissions, books, listed] of [[['view all book types'], 3, 12], [[], 3, 4], [['view all book types'], 2, 4]] as const) {
      const w = await open(stored, { permissions: [...permissions], books });
      await panel(w).find('[data-metric="Έξοδα"]').trigger('click');
      await switchTab(w, 'thresholded');
      expect(metricButtons(w)).toHaveLength(listed);
      expect(metricButtons(w).find(([, , selected]) => selected)?.[0]).toBe('Έξοδα');
      expect(tabCount(w, 'thresholded')).toBe('2');
      expect(panel(w).find('[data-achievement]').text()).toBe('1/2');
      const card = cards(w)[0];
      expect(plain(card.find('[data-target-current]').text())).toBe('800 €');
      expect(plain(card.find('[data-target-goal-line]').text())).toBe('Μικρότερη ή ίση');
      expect(plain(card.find('[data-target-progress]').text())).toBe('800 € / 1.000 €');
      w.unmount();
      setActivePinia(pinia = createPinia());
    }
  });

  it('follows the changes other windows bring into the store: an edited goal, a new target, a deletion', async () => {
    const w = await open([record(8, 'relational', 'Κύκλος εργασιών', 'yoy_turnover', '0.12')]);
    const goals = () => cards(w).map((c) => plain(c.find('[data-target-goal]').text()));
    expect(goals()).toEqual(['12%']);
    const store = useTargetsStore();
    // as the listeners of the window's start leave the list (replace one, append, replace all)
    store.targets[0] = { ...store.targets[0], value: 0.2 };
    store.targets.push({ ...store.targets[0], id: 9, value: 0.05 });
    await settle();
    expect([goals(), tabCount(w, 'relational')]).toEqual([['20%', '5%'], '2']);
    store.targets = store.targets.filter((t) => t.id !== 8);
    await settle();
    expect([cards(w).map((c) => c.attributes('data-target-card')), tabCount(w, 'relational')]).toEqual([['9'], '1']);
  });

  it('the bell switch and the delete button go through the store; the list is taken again', async () => {
    const w = await open([record(8, 'relational', 'Κύκλος εργασιών', 'yoy_turnover', '0.1', {
      notifications: [note(81, 8, true), note(82, 8, false, false)],
    })]);
    const bells = () => cards(w)[0].findAll('[data-notification]').map((n) => n.attributes('data-active'));
    expect(bells()).toEqual(['true', 'false']);
    await cards(w)[0].find('[data-notification="81"] [data-notification-switch]').trigger('click');
    await settle();
    expect(bells()).toEqual(['false', 'false']);
    const put = service.state.requests.find((r) => r.method === 'PUT');
    expect(put?.body).toEqual({ id: 81, is_active: false, target_id: 8 });

    // a switch the service refuses leaves the bell as it was
    const list = service.state.collections.get('targets') as TargetRecord[];
    list[0].notifications = list[0].notifications.filter((n) => n.id !== 82);
    await cards(w)[0].find('[data-notification="82"] [data-notification-switch]').trigger('click');
    await settle();
    expect(bells()).toEqual(['false', 'false']);
    expect(shown.error).toHaveBeenCalled();

    await cards(w)[0].find('[data-target-action="delete"]').trigger('click');
    await settle();
    expect(cards(w)).toHaveLength(0);
    expect(tabCount(w, 'relational')).toBe('0');
    expect(shown.success).toHaveBeenCalledWith('Επιτυχής αφαίρεση στόχου', expect.anything());
  });

  it.each([
    ['relational', ['view all book types'], 3, 4],
    ['thresholded', ['view all book types'], 3, 12],
    ['thresholded', [], 3, 4],
    ['thresholded', ['view all book types'], 2, 4],
  ])('the metrics board of the %s tab (permissions %j, books %s) shows %s tiles', async (type, permissions, books, tiles) => {
    const w = await open([], { permissions, books });
    if (type === 'thresholded') await switchTab(w, 'thresholded');
    await panel(w).find('[data-action="metrics-board"]').trigger('click');
    await settle();
    const board = document.querySelector('[data-dialog="metrics-board"]')!;
    expect(board.querySelector('h2')?.textContent).toBe(`Κατάσταση ${type === 'relational' ? 'Συσχετιζόμενων' : 'Οριοθετημένων'} Μετρητικών`);
    expect(board.textContent).toContain('Εμφάνιση της κατάστασης των μετρητικών του πελάτη Ήτα <Ο.Ε.>.');
    expect(board.querySelectorAll('[data-board-metric]')).toHaveLength(tiles);
    const tickers = w.findAllComponents({ name: 'NumberTicker' }).map((t) => [t.props('value'), t.text().slice(-1)]);
    expect(tickers[0]).toEqual(type === 'relational' ? [12, '%'] : [1500, '€']);
  });

  it('a card on the export list is dashed and keeps its border colour', async () => {
    const w = await open([record(9, 'relational', 'Αγορές', 'yoy_buy', '0.5')]);
    await panel(w).find('[data-metric="Αγορές"]').trigger('click');
    await settle();
    const card = () => cards(w)[0];
    expect(card().attributes('id')).toBe('target-9');
    expect(card().attributes('style') ?? '').not.toContain('dashed');
    useExportStore().exportData.push({ id: 'target-9', image: { data: '', width: 1, height: 1 }, remarks: '', isChart: false, isLargeComponent: false });
    await settle();
    expect(card().attributes('style')).toContain('dashed');
    expect(card().attributes('style')).not.toContain('border-color');
    expect(card().classes()).toContain('border-destructive');
  });
});

describe('target form', () => {
  const dialog = () => document.querySelector<HTMLElement>('[data-dialog="target-form"]');
  const inDialog = (selector: string) => dialog()?.querySelector<HTMLElement>(selector) ?? null;
  const goalInput = () => inDialog('input[data-field="value"]') as HTMLInputElement;

  async function typeGoal(text: string): Promise<void> {
    const input = goalInput();
    input.value = text;
    input.dispatchEvent(new Event('input', { bubbles: true }));
    input.dispatchEvent(new FocusEvent('blur'));
    await settle();
  }

  /** Opens a date field's calendar and picks today, the first day it allows. */
  async function pickToday(field: 'achieve' | 'not-achieve'): Promise<void> {
    inDialog(`[data-notification-card="${field}"] [data-date-field]`)!.click();
    await settle();
    document.querySelector<HTMLElement>('[data-date-calendar] [data-reka-calendar-cell-trigger][data-today]')!.click();
    await settle();
  }

  async function save(): Promise<void> {
    (inDialog('[data-form-action="save"]') as HTMLButtonElement).click();
    await settle();
  }

  it('creates a relational target with an achieve notification and shows it', async () => {
      const w = await open([]);
      await panel(w).find('[data-action="new-target"]').trigger('click');
      await settle();
      expect(inDialog('[data-slot="dialog-title"], h2')?.textContent).toContain('Δημιουργία Συσχετιζόμενου Στόχου');
      await typeGoal('25%');
      expect(goalInput().value).toBe('25%');
      await pickToday('achieve');
      const now = new Date();
      const today = `${now.getFullYear()}-${String(now.getMonth() + 1).padStart(2, '0')}-${String(now.getDate()).padStart(2, '0')}`;
      expect(inDialog('[data-notification-card="achieve"] [data-date-field]')!.textContent)
        .toContain(new Intl.DateTimeFormat('el-GR', { dateStyle: 'long' }).format(now));
      await save();
      expect(dialog()).toBeNull();
      const post = service.state.requests.find((r) => r.method === 'POST' && r.path === '/api/targets');
      expect(post?.body).toMatchObject({
        CMPCODE: 7, name: 'Κύκλος εργασιών', type: 'relational', field: 'yoy_turnover', value: 0.25, is_smaller: false,
        notifications: [{
          is_achieve: true, is_active: true, notify_from: today,
          title: 'Επίτευξη συσχετιζόμενου στόχου Κύκλος εργασιών για τον πελάτη Ήτα <Ο.Ε.>',
        }],
      });
      expect((post?.body as { notifications: { message: string }[] }).notifications[0].message)
        .toContain('κατά <strong>25% έχει επιτευχθεί</strong> για τον πελάτη <strong>Ήτα &lt;Ο.Ε.&gt;</strong>');
      expect(cards(w)).toHaveLength(1);
      expect(tabCount(w, 'relational')).toBe('1');
  });

  it('accepts the extra metrics that permissions arriving after the start offer', async () => {
    const ability = new PureAbility<string>([]);
    const w = await open([], { ability });
    ability.update([{ action: 'view all book types' }]);
    await switchTab(w, 'thresholded');
    await panel(w).find('[data-metric="Ταμείο"]').trigger('click');
    await panel(w).find('[data-action="new-target"]').trigger('click');
    await settle();
    await typeGoal('1500');
    await save();
    const post = service.state.requests.find((r) => r.method === 'POST' && r.path === '/api/targets');
    expect(post?.body).toMatchObject({ name: 'Ταμείο', type: 'thresholded', field: 'tameio', value: 1500 });
  });

  it('a day picked and picked again is no day: the target goes without notifications', async () => {
    const w = await open([]);
    await panel(w).find('[data-action="new-target"]').trigger('click');
    await settle();
    await pickToday('not-achieve');
    expect(document.querySelector('[data-date-calendar]')).toBeNull();
    expect(inDialog('[data-notification-card="not-achieve"] [data-date-field]')!.textContent).not.toContain('Επιλέξτε Ημερομηνία');
    await pickToday('not-achieve');
    expect(inDialog('[data-notification-card="not-achieve"] [data-date-field]')!.textContent).toContain('Επιλέξτε Ημερομηνία');
    await save();
    const post = service.state.requests.find((r) => r.method === 'POST' && r.path === '/api/targets');
    expect(post?.body).toMatchObject({ value: 0, notifications: [] });
  });

  it.each([
    ['2000%', '1.000%'],
    ['-12,456%', '-12,46%'],
  ])('a relational goal typed as %s is held at %s', async (typed, kept) => {
    const w = await open([]);
    await panel(w).find('[data-action="new-target"]').trigger('click');
    await settle();
    await typeGoal(typed);
    expect(goalInput().value).toBe(kept);
  });

  it('an emptied goal shows the kit message, disables saving and sends nothing', async () => {
    const w = await open([]);
    await panel(w).find('[data-action="new-target"]').trigger('click');
    await settle();
    await typeGoal('');
    expect(inDialog('[data-field-error="value"]')?.textContent).toBe('Required');
    expect((inDialog('[data-form-action="save"]') as HTMLButtonElement).disabled).toBe(true);
    await save();
    expect(service.state.requests.some((r) => r.method === 'POST')).toBe(false);
    expect(dialog()).not.toBeNull();
  });

  it('the goal hint writes a negative value as the goal field shows it, with a minus', async () => {
    const w = await open([]);
    await switchTab(w, 'thresholded');
    await panel(w).find('[data-action="new-target"]').trigger('click');
    await settle();
    await typeGoal('-1000');
    const shown = plain(goalInput().value);
    expect(shown).toBe('-1.000,00 €');
    const hint = plain(goalInput().closest('[data-form-field="value"]')!.textContent ?? '');
    expect(hint).toContain(`Εισάγετε την τιμή του στόχου. (Οι αρνητικές τιμές γράφονται με το πρόσημο μείον, π.χ. ${shown})`);
    expect(hint).not.toContain('παρενθέσεις');
  });

  it('editing sends only the goal; cancelling an edit leaves an empty creation form behind', async () => {
    const w = await open([record(11, 'thresholded', 'Κύκλος εργασιών', 'current_year_turnover', '1000', {
      notifications: [note(111, 11, true)],
    })]);
    await switchTab(w, 'thresholded');
    await cards(w)[0].find('[data-target-action="edit"]').trigger('click');
    await settle();
    expect(dialog()?.getAttribute('data-mode')).toBe('editing');
    expect(dialog()?.textContent).toContain('Δημιουργία Οριοθετημένου Στόχου');
    expect(inDialog('[data-notification-card="achieve"] [data-date-field]')!.textContent).toContain('1 Ιανουαρίου 2025');
    await typeGoal('2.500 €');
    await save();
    const sent = service.state.requests.filter((r) => r.method !== 'GET').map((r) => [r.method, r.path, r.body]);
    expect(sent).toEqual([['PUT', '/api/targets/11', { id: 11, field: 'current_year_turnover', name: 'Κύκλος εργασιών', value: 2500, is_smaller: false }]]);

    await cards(w)[0].find('[data-target-action="edit"]').trigger('click');
    await settle();
    (inDialog('[data-form-action="cancel"]') as HTMLButtonElement).click();
    await settle();
    expect(dialog()).toBeNull();
    await panel(w).find('[data-action="new-target"]').trigger('click');
    await settle();
    expect(dialog()?.getAttribute('data-mode')).toBe('creating');
    expect(plain(goalInput().value)).toBe('0,00 €');
    expect(inDialog('[data-notification-card="achieve"] [data-date-field]')!.textContent).toContain('Επιλέξτε Ημερομηνία');
  });
});
