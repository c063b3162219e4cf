// The client portal in the real program: its customers from the stand-in web service, a push of a
// company's metrics and targets, the registration wizard and an update request answered, with the
// companies read from the fixture ledger through psqlODBC.
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { sleep, waitFor } from './harness';
import { copyWithKeyboard, inApp, keyboard, pageQueries } from './frontend/app';
import { startLedgerScene, type LedgerScene } from './frontend/ledger';
import { portalCustomers, portalPushes } from '../../devtools/service/routes/portal';

let scene: LedgerScene;

beforeAll(async () => {
  // Ιώτα gets an address, so that the wizard can register it.
  scene = await startLedgerScene({
    online: true,
    extraSql: "UPDATE dbo.CMP SET EMAIL = 'iota@example.gr' WHERE CMPCODE = 9;",
  });
  scene.service.state.collections.set('targets', [{
    id: 41, office_id: 7, CMPCODE: 1, name: 'Ταμείο', type: 'thresholded', field: 'tameio', value: '100', is_smaller: false,
    notifications: [{ id: 51, target_id: 41, title: 'Ταμείο', message: 'Το ταμείο έχει επιτευχθεί', is_achieve: true, is_active: true, notify_from: '2025-01-01' }],
  }]);
  await inApp(scene.program, "await store('targets').loadTargets();");
}, 240_000);
afterAll(async () => {
  await scene?.stop();
});

const { exec, has, texts } = pageQueries(() => scene.program);

const click = (css: string): Promise<void> => scene.program.click(css);

async function go(path: string, ready: string): Promise<void> {
  await inApp(scene.program, 'await router.push(arguments[0]);', [path]);
  await waitFor(async () => (await has(ready)) || undefined, `${ready} on ${path}`, 30_000, 200);
}

const until = (what: string, test: () => Promise<boolean> | boolean, ms = 20_000) =>
  waitFor(async () => (await test()) || undefined, what, ms, 200);

async function shot(name: string): Promise<void> {
  await sleep(600);
  await scene.program.pageScreenshot(name);
}

describe('portal customers', () => {
  it('lists the office\'s portal customers from the stand-in', async () => {
    await go('/my-tabulexa-users', '[data-slot=portal-row]');
    expect(await texts('[data-slot=portal-name]')).toEqual(["Άλφα Ο'Νηλ Α.Ε.", 'Ζήτα Εμπόριο', 'Παλιά Επωνυμία Ο.Ε.']);
    expect(await texts('[data-slot=selection-count]')).toEqual(['0 of 3 επιλεγμένοι πελάτες']);
    expect(await texts('[data-slot=page-indicator]')).toEqual(['Σελίδα 1 από 1']);
    await shot('office-portal-customers');
  });

  it('pushes a customer\'s metrics from the ledger and its targets without notifications', async () => {
    const before = await texts('[data-slot=updated-at]');
    await click('[data-slot=portal-row]:nth-of-type(1) [data-slot=row-actions]');
    await until('the row menu', () => has('[data-action=push]'), 10_000);
    await shot('office-portal-row-menu');
    await click('[data-action=push]');
    await until('the push at the stand-in', () => portalPushes(scene.service.state).length === 1);
    const [push] = portalPushes(scene.service.state);
    expect(push.email).toBe('alfa@example.gr');
    expect(push.data.metrics).toMatchObject({ CMPCODE: 1 });
    expect(push.data.targets).toEqual([expect.objectContaining({ id: 41, CMPCODE: 1, field: 'tameio' })]);
    expect(push.data.targets[0]).not.toHaveProperty('notifications');
    await until('the new update time in the row', async () => (await texts('[data-slot=updated-at]'))[0] !== before[0]);
  });
});

describe('registration wizard', () => {
  it('registers a company of the ledger with a five-digit PIN; it shows first in the table', async () => {
    await go('/my-tabulexa-users', '[data-slot=portal-row]');
    await click('[data-slot=open-wizard]');
    await until('the wizard', () => has('[data-slot=client-search]'), 10_000);
    await exec('const i = document.querySelector("[data-slot=client-search]"); i.value = "ιωτα"; i.dispatchEvent(new Event("input"));');
    await until('the search result', async () => (await texts('[data-slot=client-option]')).length === 1);
    await sleep(500); // the dialog settles after the list shrank
    await click('[data-slot=client-option]');
    await until('the choice', async () => (await texts('[data-slot=selected-client]'))[0] === 'Ιώτα');
    await shot('office-portal-wizard-company');
    await click('[data-slot=wizard-next]');
    await until('step 2', () => has('[data-slot=pin-input] input'), 10_000);
    // Real keys, fast: refused letters between the digits, then Backspace back over two slots
    // and the two digits again; every digit lands in its slot, in order.
    const slot = '[data-slot=pin-input] input:not([aria-hidden])';
    const slots = () => exec<string[]>('return Array.from(document.querySelectorAll(arguments[0]), (i) => i.value)', [slot]);
    await keyboard(scene.program, slot, { type: 'x4a0b9c1d7' });
    await until('the digits in the slots', async () => (await slots()).join('') === '40917');
    expect(await slots()).toEqual(['4', '0', '9', '1', '7']);
    await keyboard(scene.program, `${slot}:nth-of-type(5)`, { key: 'BackSpace BackSpace' });
    await until('two slots emptied', async () => (await slots()).join('') === '409');
    await keyboard(scene.program, `${slot}:nth-of-type(4)`, { type: '17' });
    await until('the two digits typed again', async () => (await slots()).join('') === '40917');
    // a whole PIN pasted with the keyboard fills every slot
    await copyWithKeyboard(scene.program, '5 2-8 6 3', '[data-slot=portal-wizard]');
    await keyboard(scene.program, slot, { key: 'ctrl+v' });
    await until('the PIN pasted', async () => (await slots()).join('') === '52863');
    await until('"Συνέχεια" enabled', async () => !(await exec<boolean>('return document.querySelector("[data-slot=wizard-continue]").disabled')), 10_000);
    await shot('office-portal-wizard-pin');
    await click('[data-slot=wizard-continue]');
    await until('step 3', () => has('[data-slot=confirm-pin]'), 10_000);
    expect(await texts('[data-slot=confirm-name], [data-slot=confirm-email], [data-slot=confirm-pin]')).toEqual(['Ιώτα', 'iota@example.gr', '52863']);
    await shot('office-portal-wizard-confirm');
    await click('[data-slot=wizard-submit]');
    await until('the dialog closed', async () => !(await has('[data-slot=portal-wizard]')));
    const registered = portalCustomers(scene.service.state).find((c) => c.email === 'iota@example.gr');
    expect(registered).toMatchObject({ name: 'Ιώτα', office_id: 7, fcm_token: null });
    expect(JSON.stringify(registered)).not.toContain('52863');
    await until('the new first row', async () => (await texts('[data-slot=portal-name]'))[0] === 'Ιώτα');
    await shot('office-portal-registered');
  });
});

describe('update requests', () => {
  it('answers a request: the push reaches the stand-in and the card moves to the handled ones', async () => {
    await inApp(scene.program, `store('actionStore').actions.unshift({
      id: 'req-1', read_at: null, created_at: new Date(Date.now() - 3 * 3600000).toISOString(),
      data: { model_type: 'User', model_id: 1, action: 'customer-request', title: 'Αίτημα Ενημέρωσης',
        message: 'Παρακαλώ ενημερώστε τα στοιχεία μου.', action_user: arguments[0], timestamp: '' } });`, ["Άλφα Ο'Νηλ Α.Ε."]);
    await go('/my-tabulexa-requests', '[data-slot=new-requests] [data-slot=request-card]');
    expect(await texts('[data-slot=new-requests] [data-slot=request-age]')).toEqual(['Πριν από 3 ώρες']);
    await shot('office-portal-requests');
    const pushes = portalPushes(scene.service.state).length;
    await click('[data-slot=new-requests] [data-slot=answer-request]');
    await until('the push', () => portalPushes(scene.service.state).length === pushes + 1);
    expect(portalPushes(scene.service.state).at(-1)!.email).toBe('alfa@example.gr');
    await until('the card among the handled', () => has('[data-slot=handled-requests] [data-slot=request-handler]'));
    expect(await texts('[data-slot=new-requests] [data-slot=requests-empty] p:first-of-type')).toEqual(['Δεν υπάρχουν αιτήματα']);
    expect(await texts('[data-slot=handled-requests] [data-slot=request-handler] p:last-child')).toEqual(['Μαρία Παπαδοπούλου']);
    await shot('office-portal-request-handled');
  });
});
