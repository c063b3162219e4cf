// The targets tab of a fixture-ledger customer in the real program: targets created, edited and
// deleted through the form and the cards, kept by the stand-in, evaluated on the ledger through psqlODBC.
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { sleep, waitFor } from './harness';
import { WebDriver } from './harness/webdriver';
import { storeState } from './frontend/app';
import { openCustomerPage, startLedgerScene, type LedgerScene } from './frontend/ledger';

// Company 5 has lines only in 2020; these give it a turnover of 1 200 € this year against 1 000 €
// over the same span last year (+20 %) and expenses of 300 € this year, whatever the date of the run.
const EXTRA_SQL = `
INSERT INTO dbo.ARTS (ARTID, CMPCODE, MDATE, CREATEDATE, custid) VALUES
  (9501, 5, date_trunc('year', now()), now(), NULL),
  (9502, 5, date_trunc('year', now()) - interval '1 year', now(), NULL);
INSERT INTO dbo.TRNS (ARTID, CMPCODE, LCODE, CRDB, AMOUNT) VALUES
  (9501, 5, '70-00-0000', 1, 1200.00), (9501, 5, '60-00-0000', 0, 300.00),
  (9502, 5, '70-00-0000', 1, 1000.00);`;

let scene: LedgerScene;
const program = () => scene.program;

beforeAll(async () => {
  scene = await startLedgerScene({ extraSql: EXTRA_SQL });
}, 240_000);

afterAll(async () => { await scene?.stop(); });

function session() {
  const driver = program().driver as WebDriver;
  return { base: driver.base, path: `/session/${driver.sessionId}` };
}

function element(css: string): Promise<string> {
  return (program().driver as WebDriver).element(css);
}

async function click(css: string): Promise<void> {
  await program().click(css);
}

/** Replaces an input's text as typed keys, then leaves the field with Tab. */
async function type(css: string, text: string): Promise<void> {
  const { base, path } = session();
  const id = await element(css);
  await WebDriver.request(base, 'POST', `${path}/element/${id}/click`, {});
  await program().exec('const i = document.querySelector(arguments[0]); i.select();', [css]);
  await WebDriver.request(base, 'POST', `${path}/element/${id}/value`, { text: `${text}\uE004` });
}

async function rightClick(css: string): Promise<void> {
  const [x, y] = await program().exec<[number, number]>(`
    const r = document.querySelector(arguments[0]).getBoundingClientRect();
    return [Math.round(r.left + r.width / 2), Math.round(r.top + 20)];`, [css]);
  const { base, path } = session();
  await WebDriver.request(base, 'POST', `${path}/actions`, {
    actions: [{ type: 'pointer', id: 'mouse', parameters: { pointerType: 'mouse' }, actions: [
      { type: 'pointerMove', x, y, origin: 'viewport' }, { type: 'pointerDown', button: 2 }, { type: 'pointerUp', button: 2 },
    ] }],
  });
  await WebDriver.request(base, 'DELETE', `${path}/actions`);
}

async function pressKey(key: string): Promise<void> {
  const { base, path } = session();
  await WebDriver.request(base, 'POST', `${path}/actions`, {
    actions: [{ type: 'key', id: 'keyboard', actions: [{ type: 'keyDown', value: key }, { type: 'keyUp', value: key }] }],
  });
  await WebDriver.request(base, 'DELETE', `${path}/actions`);
}

const exists = (css: string) => program().exec<boolean>('return !!document.querySelector(arguments[0])', [css]);
const text = (css: string) => program().exec<string>(
  'const e = document.querySelector(arguments[0]); return e ? e.textContent.replace(/\\s+/g, " ").trim() : null', [css]);
const waitForElement = (css: string, what: string, timeoutMs = 30_000) =>
  waitFor(async () => (await exists(css)) || undefined, what, timeoutMs, 150);
const waitForGone = (css: string, what: string, timeoutMs = 30_000) =>
  waitFor(async () => !(await exists(css)) || undefined, what, timeoutMs, 150);

async function shot(name: string): Promise<void> {
  await sleep(600);
  await program().pageScreenshot(name);
}

const panel = '[role=tabpanel][data-state=active]';
const form = '[data-dialog=target-form]';

/** Picks the first day the calendar of a notification card allows (today). */
async function pickFirstDay(card: 'achieve' | 'not-achieve'): Promise<void> {
  await click(`${form} [data-notification-card=${card}] [data-date-field]`);
  await waitForElement('[data-date-calendar] [data-reka-calendar-cell-trigger][data-today]', 'the calendar');
  await click('[data-date-calendar] [data-reka-calendar-cell-trigger][data-today]');
  await waitForGone('[data-date-calendar]', 'the calendar closed');
}

interface StoredTarget {
  id: number; name: string; type: string; field: string; value: string; is_smaller: boolean;
  notifications: { is_achieve: boolean; title: string; message: string; notify_from: string }[];
}
const stored = () => (scene.service.state.collections.get('targets') ?? []) as StoredTarget[];

describe('targets tab', () => {
  it('starts on the relational tab with no targets and the empty text', async () => {
    await openCustomerPage(program(), 5, 'targets');
    await waitForElement(`${panel} [data-empty-targets]`, 'the targets tab');
    expect(await text(`${panel} [data-empty-targets]`)).toBe('Δεν υπάρχουν συσχετιζόμενοι στόχοι για την μετρητική Κύκλος εργασιών');
    expect(await text(`${panel} [data-achievement]`)).toBe('0/0');
    await shot('customer-targets-empty');
  });

  it('creates a relational target with an achieve notification, evaluated against the ledger', async () => {
    await click(`${panel} [data-action=new-target]`);
    await waitForElement(`${form} input[data-field=value]`, 'the target form');
    await type(`${form} input[data-field=value]`, '10');
    await waitFor(async () => (await program().exec<string>(`return document.querySelector(arguments[0]).value`, [`${form} input[data-field=value]`])) === '10%' || undefined,
      'the goal read as 10 %', 10_000, 150);
    await pickFirstDay('achieve');
    await shot('customer-targets-form');
    await click(`${form} [data-form-action=save]`);
    await waitForGone(form, 'the form closed');
    await waitForElement(`${panel} [data-target-card]`, 'the new card');

    expect(stored()).toHaveLength(1);
    expect(stored()[0]).toMatchObject({ name: 'Κύκλος εργασιών', type: 'relational', field: 'yoy_turnover', value: '0.1', is_smaller: false });
    expect(stored()[0].notifications).toHaveLength(1);
    expect(stored()[0].notifications[0]).toMatchObject({
      is_achieve: true, title: 'Επίτευξη συσχετιζόμενου στόχου Κύκλος εργασιών για τον πελάτη Έψιλον 100%',
    });
    expect(stored()[0].notifications[0].message).toContain('Η <strong>άυξηση</strong> του στόχου <strong>Κύκλος εργασιών</strong> κατά <strong>10% έχει επιτευχθεί</strong>');

    const card = `${panel} [data-target-card]`;
    await waitFor(async () => (await program().exec<string>('return document.querySelector(arguments[0]).dataset.achieved', [card])) === 'true' || undefined,
      'the target evaluated as achieved', 30_000, 200);
    expect(await text(`${card} [data-target-current]`)).toBe('20.00%');
    expect(await text(`${card} [data-target-goal]`)).toBe('10%');
    expect(await text(`${card} [data-target-goal-line]`)).toBe('Αύξηση');
    expect(await text(`${panel} [data-achievement]`)).toBe('1/1');
    const fired = await storeState<{ notificationsToTrigger: { message: string }[] }>(program(), 'targets');
    expect(fired.notificationsToTrigger.map((n) => n.message.slice(n.message.indexOf(' Τρέχουσα τιμή'))))
      .toEqual([' Τρέχουσα τιμή: <strong>20%</strong>']);
    await shot('customer-targets-relational');
  });

  it('a goal typed with a decimal comma, or with a point, is the goal typed', async () => {
    const card = `${panel} [data-target-card]`;
    const goal = `${form} input[data-field=value]`;
    const shownGoal = () => program().exec<string>('return document.querySelector(arguments[0]).value', [goal]);
    await click(`${card} [data-target-action=edit]`);
    await waitForElement(`${form}[data-mode=editing]`, 'the form for editing');
    await type(goal, '12.5');
    await waitFor(async () => (await shownGoal()) === '12,5%' || undefined, 'the goal read as 12,5 %', 10_000, 150).catch(() => undefined);
    expect(await shownGoal()).toBe('12,5%');
    await type(goal, '12,5');
    await waitFor(async () => (await shownGoal()) === '12,5%' || undefined, 'the goal read as 12,5 %', 10_000, 150).catch(() => undefined);
    expect(await shownGoal()).toBe('12,5%');
    await shot('customer-targets-decimal-goal');
    await click(`${form} [data-form-action=save]`);
    await waitForGone(form, 'the form closed');
    await waitFor(async () => stored()[0].value === '0.125' || undefined, 'the goal stored', 10_000, 150).catch(() => undefined);
    expect(stored()[0].value).toBe('0.125');
    await waitFor(async () => (await text(`${card} [data-target-goal]`)) === '12.5%' || undefined, 'the new goal on the card', 30_000, 200).catch(() => undefined);
    expect(await text(`${card} [data-target-goal]`)).toBe('12.5%');
  });

  it('edits the goal; the card is evaluated again and its notification keeps its text', async () => {
    const card = `${panel} [data-target-card]`;
    await click(`${card} [data-target-action=edit]`);
    await waitForElement(`${form}[data-mode=editing]`, 'the form for editing');
    expect(await text(`${form} h2`)).toBe('Δημιουργία Συσχετιζόμενου Στόχου');
    await type(`${form} input[data-field=value]`, '30');
    await click(`${form} [data-form-action=save]`);
    await waitForGone(form, 'the form closed');
    await waitFor(async () => (await text(`${card} [data-target-goal]`)) === '30%' || undefined, 'the new goal on the card', 30_000, 200);
    await waitFor(async () => (await program().exec<string>('return document.querySelector(arguments[0]).dataset.achieved', [card])) === 'false' || undefined,
      'the target no longer achieved', 30_000, 200);
    expect(stored()[0].value).toBe('0.3');
    expect(stored()[0].notifications[0].message).toContain('κατά <strong>10% έχει επιτευχθεί</strong>');
    const changes = scene.service.state.requests.filter((r) => r.method === 'PUT').map((r) => r.path);
    expect(changes).toEqual([`/api/targets/${stored()[0].id}`, `/api/targets/${stored()[0].id}`]);
    await shot('customer-targets-edited');
  });

  it('puts the card on the export list from its context menu, drawn dashed in its own colour', async () => {
    const card = `${panel} [data-target-card]`;
    const id = stored()[0].id;
    expect(await program().exec<string>('return document.querySelector(arguments[0]).id', [card])).toBe(`target-${id}`);
    await rightClick(card);
    await waitForElement('[data-export-entry=pick]', 'the context menu');
    await shot('customer-targets-menu');
    await click('[data-export-entry=pick]');
    const items = await waitFor(async () => {
      const { exportData } = await storeState<{ exportData: { id: string; isChart: boolean; image: { width: number } }[] }>(program(), 'export');
      return exportData.length === 1 ? exportData : undefined;
    }, 'the card on the export list', 30_000, 200);
    expect(items[0]).toMatchObject({ id: `target-${id}`, isChart: false });
    expect(items[0].image.width).toBeGreaterThan(100);
    const style = await program().exec<{ style: string; color: string }>(
      'const e = document.querySelector(arguments[0]); const s = getComputedStyle(e); return { style: s.borderTopStyle, color: e.className };', [card]);
    expect(style.style).toBe('dashed');
    expect(style.color).toContain('border-destructive');
    await waitForGone('[data-slot=export-menu]', 'the context menu closed');
  });

  it('a thresholded target on the expenses, and the metrics board of that tab', async () => {
    await click('[data-tab=thresholded]');
    await waitForElement('[data-tab=thresholded][data-state=active]', 'the thresholded tab');
    await click(`${panel} [data-metric="Έξοδα"]`);
    await click(`${panel} [data-action=new-target]`);
    await waitForElement(`${form} input[data-field=value]`, 'the target form');
    // opened from the keyboard: after the card's right click, WebDriver's pointer no longer opens a select
    await program().exec('document.querySelector(arguments[0]).focus()', [`${form} [data-field=is_smaller]`]);
    await pressKey('\uE015');
    await waitForElement('[role=option][data-option=true]', 'the test choice');
    await shot('customer-targets-test-choice');
    await pressKey('\uE013');
    await pressKey('\uE007');
    await waitForGone('[role=listbox]', 'the test choice closed');
    expect(await text(`${form} [data-field=is_smaller]`)).toBe('Μικρότερη ή ίση (<=)');
    await type(`${form} input[data-field=value]`, '500');
    await click(`${form} [data-form-action=save]`);
    await waitForGone(form, 'the form closed');
    const card = `${panel} [data-target-card]`;
    await waitFor(async () => (await program().exec<string>('return document.querySelector(arguments[0])?.dataset.achieved', [card])) === 'true' || undefined,
      'the expenses target evaluated', 30_000, 200);
    expect(stored().find((t) => t.type === 'thresholded')).toMatchObject({ name: 'Έξοδα', field: 'current_year_expenses', value: '500', is_smaller: true });
    expect(await text(`${card} [data-target-goal-line]`)).toBe('Μικρότερη ή ίση');
    expect((await text(`${card} [data-target-progress]`))?.replace(/\u00a0/g, ' ')).toBe('300 € / 500 €');
    await shot('customer-targets-thresholded');

    await click(`${panel} [data-action=metrics-board]`);
    await waitForElement('[data-dialog=metrics-board]', 'the metrics board');
    expect(await program().exec<number>('return document.querySelectorAll("[data-board-metric]").length')).toBe(12);
    await waitFor(async () => (await text('[data-board-metric=current_year_turnover] [data-slot=number-ticker]'))?.replace(/\u00a0/g, ' ') === '1.200,00 €' || undefined,
      'the turnover counted up', 10_000, 200);
    await shot('customer-targets-board');
    await program().exec('document.dispatchEvent(new KeyboardEvent("keydown", { key: "Escape", bubbles: true }))');
    await waitForGone('[data-dialog=metrics-board]', 'the board closed');
  });

  it('deletes a target from its card', async () => {
    const before = stored().length;
    await click(`${panel} [data-target-card] [data-target-action=delete]`);
    await waitForElement(`${panel} [data-empty-targets]`, 'the empty list');
    expect(stored()).toHaveLength(before - 1);
    expect(stored().some((t) => t.type === 'thresholded')).toBe(false);
    expect(await text('[data-tab-count=thresholded]')).toBe('0');
    expect(await text('[data-tab-count=relational]')).toBe('1');
  });
});

describe('the same targets in two windows', () => {
  it('a goal edited and a target deleted in a customer window show at once in the main window', async () => {
    const card = `${panel} [data-target-card]`;
    const goalIn = async (label: string) => { await program().useWindow(label); return text(`${card} [data-target-goal]`); };
    await click('[data-tab=relational]');
    await waitForElement('[data-tab=relational][data-state=active]', 'the relational tab');
    await click(`${panel} [data-metric="Κύκλος εργασιών"]`);
    await waitForElement(card, 'the remaining target in the main window');
    expect(await text(`${card} [data-target-goal]`)).toBe('30%');

    await program().exec(`
      const pinia = document.getElementById('app').__vue_app__.config.globalProperties.$pinia;
      void pinia._s.get('windowStore').openWindow('/customer/5/targets', 'Έψιλον');`);
    await program().useWindow('window-1', 30_000);
    await waitForElement(card, 'the target in the customer window', 60_000);
    await click(`${card} [data-target-action=edit]`);
    await waitForElement(`${form}[data-mode=editing]`, 'the form for editing');
    await type(`${form} input[data-field=value]`, '20');
    await click(`${form} [data-form-action=save]`);
    await waitForGone(form, 'the form closed');
    await waitFor(async () => (await text(`${card} [data-target-goal]`)) === '20%' || undefined, 'the new goal in the customer window', 30_000, 200);

    await waitFor(async () => (await goalIn('main')) === '20%' || undefined, 'the new goal in the main window', 30_000, 300).catch(() => undefined);
    expect(await goalIn('main')).toBe('20%');
    await shot('customer-targets-two-windows-edited');

    await program().useWindow('window-1');
    await click(`${card} [data-target-action=delete]`);
    await waitForElement(`${panel} [data-empty-targets]`, 'the empty list in the customer window');
    await program().useWindow('main');
    await waitForElement(`${panel} [data-empty-targets]`, 'the empty list in the main window', 30_000).catch(() => undefined);
    expect([await exists(card), await text('[data-tab-count=relational]')]).toEqual([false, '0']);
    await shot('customer-targets-two-windows-deleted');
  });
});
