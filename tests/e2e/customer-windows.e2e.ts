// Customer windows opened one after another from the sidebar's recent customers, with real clicks:
// each restores the main window's user while its customer page loads, and must show the figures
// the main window shows, whichever of the two finishes first.
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { sleep, waitFor } from './harness';
import { inApp, pageQueries } from './frontend/app';
import { openCustomerPage, startLedgerScene, waitForCustomerPage, type LedgerScene } from './frontend/ledger';

// Company 1's lines lie in earlier years; these give it figures in this year's period, whatever the date of the run.
const EXTRA_SQL = `
INSERT INTO dbo.ARTS (ARTID, CMPCODE, MDATE, CREATEDATE, custid) VALUES
  (9101, 1, date_trunc('year', now()), now(), NULL);
INSERT INTO dbo.TRNS (ARTID, CMPCODE, LCODE, CRDB, AMOUNT) VALUES
  (9101, 1, '70-00-0000', 1, 1000000000000.00), (9101, 1, '60-00-0000', 0, 250.00), (9101, 1, '38-00-0000', 0, 999999999750.00);`;

const WINDOWS = 20;
const CARDS = ['card-0', 'card-1', 'card-2', 'card-3', 'advanced-card-0', 'advanced-card-1', 'advanced-card-2', 'advanced-card-3'];

let scene: LedgerScene;
const program = () => scene.program;
const { has } = pageQueries(program);

beforeAll(async () => {
  scene = await startLedgerScene({ extraSql: EXTRA_SQL });
}, 240_000);

afterAll(async () => { await scene?.stop(); });

/** The value text of each card of the overview (null where a card is not drawn). */
const cardValues = () => program().exec<(string | null)[]>(
  'return arguments[0].map((id) => { const v = document.querySelector("#" + id + " [data-value]"); return v ? v.textContent.replace(/\\s+/g, " ").trim() : null; })',
  [CARDS]);

/** The label of the customer window holding customer 1, once the main window has opened it. */
const windowOfCustomer = () => inApp<string | null>(program(), `
  const w = store('windowStore');
  return Object.keys(w.windows).find((l) => w.windows[l].url.endsWith('/customer/1')) ?? null;`);

describe('customer windows from "Άνοιγμα σε νέο παράθυρο"', () => {
  it(`${WINDOWS} windows one after another each show the figures of the main window`, async () => {
    await program().useWindow('main');
    await openCustomerPage(program(), 1);
    await waitFor(async () => ((await cardValues())[0] === '1.000.000.000.000 €') || undefined, 'the figures in the main window', 30_000, 200);
    const expected = await cardValues();
    expect(expected.every((v) => v !== null), JSON.stringify(expected)).toBe(true);
    await waitFor(() => has('[data-recent="1"] [data-recent-more]').then((v) => v || undefined), 'customer 1 among the recent customers', 10_000, 100);

    const seen: string[] = [];
    for (let n = 1; n <= WINDOWS; n++) {
      await program().useWindow('main');
      await waitFor(async () => (await windowOfCustomer()) === null || undefined, 'the previous window gone', 30_000, 100);
      await program().click('[data-recent="1"] [data-recent-more]');
      await waitFor(() => has('[data-recent-action=new-window]').then((v) => v || undefined), 'the recent customer\'s menu', 10_000, 100);
      await program().click('[data-recent-action=new-window]');
      const label = await waitFor(async () => (await windowOfCustomer()) ?? undefined, 'the new window\'s slot', 10_000, 100);
      await program().useWindow(label, 30_000);
      await waitForCustomerPage(program(), 60_000);
      // the figures arrive, or the window keeps what it has: a window without them waits out the time
      const shown = await waitFor(async () => {
        const values = await cardValues();
        return JSON.stringify(values) === JSON.stringify(expected) ? values : undefined;
      }, `the figures in window ${n}`, 20_000, 200).catch(async () => cardValues());
      if (n === 1 || JSON.stringify(shown) !== JSON.stringify(expected)) await program().pageScreenshot(`customer-windows-${n}`);
      seen.push(`${n}: ${JSON.stringify(shown)}`);
      expect(shown, seen.join('\n')).toEqual(expected);
      // the window goes away under the click
      await program().click('[data-window-button=close]').catch(() => undefined);
      await sleep(200);
    }
  }, 900_000);
});
