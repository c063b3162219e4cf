// Moving from one customer to another in the real program, with real clicks: a period picked on
// a tab other than the overview, then another customer from the sidebar's recent customers. The
// page must end on that customer's header and figures, whichever load finishes last.
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { sleep, waitFor } from './harness';
import { currentPath, inApp, pageQueries } from './frontend/app';
import { openCustomerPage, startLedgerScene, type LedgerScene } from './frontend/ledger';

let scene: LedgerScene;

beforeAll(async () => {
  scene = await startLedgerScene();
}, 300_000);

afterAll(async () => {
  await scene?.stop();
});

const program = () => scene.program;
const { text, has: exists } = pageQueries(program);
const dayKey = (d: Date) => `${d.getFullYear()}-${String(d.getMonth() + 1).padStart(2, '0')}-${String(d.getDate()).padStart(2, '0')}`;

interface Shown {
  path: string;
  header: string | null;
  code: unknown;
  receivables: unknown[];
  running: number;
}

function shown(): Promise<Shown> {
  return inApp<Shown>(program(), `
    const s = store('customerStore');
    return {
      path: router.currentRoute.value.fullPath,
      header: document.querySelector('[data-slot=customer-name]')?.textContent.trim() ?? null,
      code: s.customer?.CMPCODE,
      receivables: (s.customerData?.topOfeiles ?? []).map((r) => r.title ?? null),
      running: window.__running,
    };`);
}

describe('another customer from the sidebar after a period change on another tab', () => {
  it('ends on the chosen customer: header, store and figures', async () => {
    // Both customers among the recent ones of the sidebar; the first one shown on its overview,
    // then on its profit and loss, chosen from the tab panel.
    await openCustomerPage(program(), 6);
    await openCustomerPage(program(), 1);
    await waitFor(() => exists('#card-0').then((v) => v || undefined), 'the overview cards', 30_000, 100);
    await program().click('[data-slot=tab-switcher]');
    await waitFor(() => exists('[data-slot=tab-panel] [data-tab=pnl]').then((v) => v || undefined), 'the tab panel', 10_000, 100);
    await program().click('[data-slot=tab-panel] [data-tab=pnl]');
    await waitFor(async () => (await currentPath(program())) === '/customer/1/pnl' || undefined, 'the profit and loss tab', 10_000, 100);
    await program().tool('xdotool', ['key', 'Escape']);
    await waitFor(async () => !(await exists('[data-slot=tab-panel]')) || undefined, 'the panel closed', 10_000, 100);
    await inApp(program(), `
      window.__running = 0;
      store('customerStore').$onAction(({ name, after, onError }) => {
        if (name !== 'loadCustomer') return;
        window.__running += 1;
        after(() => { window.__running -= 1; });
        onError(() => { window.__running -= 1; });
      });`);
    expect(await text('[data-slot=customer-name]')).toBe("Άλφα Ο'Νηλ Α.Ε.");

    // A new period from the picker, by clicks on two days.
    const today = new Date();
    const start = `${today.getFullYear()}-01-02`;
    const before = JSON.stringify(await inApp(program(), `return store('customerStore').period;`));
    await program().click('[data-slot=period-button]');
    await waitFor(() => exists(`[data-day="${start}"]`).then((v) => v || undefined), 'the calendar', 10_000, 100);
    await program().click(`[data-grid=left] [data-day="${start}"]`);
    await program().click(`[data-grid=right] [data-day="${dayKey(today)}"]`);
    await waitFor(async () => JSON.stringify(await inApp(program(), `return store('customerStore').period;`)) !== before || undefined,
      'the new period', 10_000, 100);
    await program().tool('xdotool', ['key', 'Escape']);
    await waitFor(async () => !(await exists('[data-slot=period-calendar]')) || undefined, 'the calendar closed', 10_000, 100);

    // The other customer, by a double click on its entry in the sidebar.
    await program().doubleClick('[data-recent="6"]');
    await waitFor(async () => (await currentPath(program())) === '/customer/6' || undefined, 'the second customer\'s address', 10_000, 100);
    await waitFor(async () => {
      const now = await shown();
      return (now.running === 0 && now.header !== null) || undefined;
    }, 'every load finished', 60_000, 100);
    await sleep(1000);
    const end = await shown();
    expect(end).toMatchObject({ path: '/customer/6', header: 'Ζήτα Εμπόριο', code: 6, running: 0 });
    // customer 6's counterparties, not customer 1's
    expect(end.receivables.slice(0, 2)).toEqual([null, 'Πελάτης Α']);
    const page = await program().exec<string>('return document.body.innerText');
    expect([page.includes('Πελάτης Α'), page.includes('Πελάτης Τέσσερα')]).toEqual([true, false]);
    await program().pageScreenshot('customer-switch-after-period');
  });
});
