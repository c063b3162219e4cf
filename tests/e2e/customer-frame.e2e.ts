// The customer page in the real program: a customer of the fixture ledger in the main window
// (with the sidebar) and in a customer window (full screen), its header, tab cards, period
// picker and shortcuts, and what leaving the page clears.
import { existsSync, readFileSync } from 'node:fs';
import { join } from 'node:path';
import { decode } from 'fast-png';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { sleep, waitFor } from './harness';
import { currentPath, inApp, pageQueries, storeState } from './frontend/app';
import { openCustomerPage, signInWithLedger, startLedgerScene, waitForCustomerPage, type LedgerScene } from './frontend/ledger';

let scene: LedgerScene;

beforeAll(async () => {
  scene = await startLedgerScene();
}, 300_000);

afterAll(async () => {
  await scene?.stop();
});

const program = () => scene.program;
const { text, has: exists } = pageQueries(program);

async function click(selector: string): Promise<void> {
  await waitFor(async () => (await program().exec<boolean>(`
    const el = document.querySelector(arguments[0]);
    if (!el || el.disabled) return false;
    el.click();
    return true;`, [selector])) || undefined, `the element ${selector}`, 20_000, 100);
}

async function shot(name: string): Promise<void> {
  await sleep(1000);
  await program().pageScreenshot(name);
}

/** The tab cards offered for the customer: the child routes shown in menus, less what the rules take away. */
async function panelTabs(): Promise<string[]> {
  await click('[data-slot=tab-switcher]');
  await waitFor(() => exists('[data-slot=tab-panel] [data-tab]').then((v) => v || undefined), 'the tab panel', 10_000, 100);
  return program().exec<string[]>('return [...document.querySelectorAll("[data-slot=tab-panel] [data-tab]")].map((e) => e.getAttribute("data-tab"))');
}

async function closePanel(): Promise<void> {
  await program().exec(`document.dispatchEvent(new KeyboardEvent('keydown', { key: 'Escape', bubbles: true, cancelable: true }))`);
  await waitFor(async () => !(await exists('[data-slot=tab-panel]')) || undefined, 'the panel closed', 10_000, 100);
}

/** The child routes of `customer` that the router holds and lists, in table order. */
function listedChildren(): Promise<{ name: string; restricted: boolean }[]> {
  return inApp(program(), `
    const parent = router.getRoutes().find((r) => r.name === 'customer');
    return parent.children.filter((c) => c.meta && c.meta.showInSidebar).map((c) => ({ name: c.name, restricted: !!c.meta.restrictedBookType }));`);
}

describe('in the main window', () => {
  it('a double-entry customer: the sidebar layout, the header from the ledger and every tab', async () => {
    await inApp(program(), `window.__loads = []; store('customerStore').$onAction(({ name, args }) => { if (name === 'loadCustomer') window.__loads.push(args[0]); });`);
    await openCustomerPage(program(), 1);
    expect(await exists('[data-slot=app-sidebar]')).toBe(true);
    expect(await exists('[data-slot=full-screen-layout]')).toBe(false);
    expect([await text('[data-slot=customer-name]'), await text('[data-slot=customer-vat]'), await text('[data-slot=customer-books]')])
      .toEqual(["Άλφα Ο'Νηλ Α.Ε.", '099999991', 'Διπλογραφικά']);
    // LASTLOGON 2025-06-01 09:30 as a local date and time
    expect(await text('[data-slot=customer-last-update]')).toMatch(/^1\/6\/2025, 9:30:00/);
    expect(await program().exec<string[]>('return window.__loads')).toEqual(['1']);
    await shot('customer-frame-main');

    const children = await listedChildren();
    expect(await panelTabs()).toEqual(children.map((c) => c.name));
    await shot('customer-frame-tab-panel');
    await closePanel();
  });

  it('the export list in the real web view: a card on white at its size, a chart at half its size, a PNG left transparent', async () => {
    await waitFor(() => program().exec<boolean>('return !!document.getElementById("card-0") && !!document.querySelector("#first-chart svg")').then((v) => v || undefined),
      'the overview card and chart', 30_000, 200);
    await sleep(1500);
    const captured = await inApp<{ items: { id: string; kind: string; width: number; height: number; chart: boolean; large: boolean }[]; card: number[]; chart: number[]; corner: number[] }>(program(), `
      const list = store('export');
      list.clearExportList(false);
      await list.addExportData('card-0');
      await list.addExportData('first-chart', true);
      const card = document.getElementById('card-0');
      const svg = document.querySelector('#first-chart svg');
      const image = new Image();
      image.src = list.exportData[0].image.data;
      await image.decode();
      const canvas = document.createElement('canvas');
      canvas.width = image.naturalWidth; canvas.height = image.naturalHeight;
      const context = canvas.getContext('2d');
      context.drawImage(image, 0, 0);
      return {
        items: list.exportData.map((i) => ({ id: i.id, kind: i.image.data.slice(5, i.image.data.indexOf(';')), width: i.image.width, height: i.image.height, chart: i.isChart, large: i.isLargeComponent })),
        card: [card.offsetWidth, card.offsetHeight],
        chart: [svg.getBoundingClientRect().width, svg.getBoundingClientRect().height],
        corner: [...context.getImageData(0, 0, 1, 1).data],
      };`);
    const [card, chart] = captured.items;
    expect([card.id, card.chart, card.large, chart.id, chart.kind, chart.chart, chart.large])
      .toEqual(['card-0', false, false, 'first-chart', 'image/png', true, true]);
    // WebP where the web view encodes it, else the capturer's PNG
    expect(['image/webp', 'image/png']).toContain(card.kind);
    // at scale 1: the element's own size, give or take its border
    expect(Math.abs(card.width - captured.card[0]) <= 3 && Math.abs(card.height - captured.card[1]) <= 3, JSON.stringify(captured)).toBe(true);
    expect(Math.abs(chart.width - captured.chart[0] / 2) <= 1, JSON.stringify(captured)).toBe(true);
    // outside the rounded corner the list's picture is white
    expect(captured.corner).toEqual([255, 255, 255, 255]);
    await shot('customer-frame-picked');

    await inApp(program(), `await store('export').exportPNG('card-0', 'Έσοδα-Άλφα');`);
    const file = join(program().dirs.home, 'Downloads', 'Έσοδα-Άλφα.png');
    // the file is written under its own name as it arrives: complete once it ends with IEND
    const bytes = await waitFor(() => {
      const read = existsSync(file) ? readFileSync(file) : undefined;
      return read && read.subarray(-8, -4).toString('latin1') === 'IEND' ? read : undefined;
    }, 'the PNG download', 30_000, 200);
    const png = decode(bytes);
    expect([png.channels, Math.abs(png.width - captured.card[0]) <= 3]).toEqual([4, true]);
    // the download is not filled: the rounded corner stays transparent
    expect(png.data[3]).toBe(0);
    await inApp(program(), `store('export').clearExportList(false);`);
  });

  it('the hidden flag blurs the name and the tax id', async () => {
    await click('[data-slot=hide-toggle]');
    await waitFor(() => exists('[data-slot=customer-name].blur-sm').then((v) => v || undefined), 'the blurred name', 5_000, 100);
    expect(await exists('[data-slot=customer-vat].blur-sm')).toBe(true);
    await shot('customer-frame-hidden');
    await click('[data-slot=hide-toggle]');
  });

  it('"Επαναφορά περιόδου" gives this year to today and loads the overview again', async () => {
    // a period from before the page opened
    await inApp(program(), `await router.push('/dashboard');`);
    await inApp(program(), `store('customerStore').period = { start: { year: new Date().getFullYear(), month: 3, day: 1 }, end: { year: new Date().getFullYear(), month: 4, day: 30 } };`);
    await openCustomerPage(program(), 1);
    const year = new Date().getFullYear();
    expect(await text('[data-slot=period-button]')).toBe(`1 Μαρ ${year} - 30 Απρ ${year}`);
    await click('[data-slot=period-button]');
    await waitFor(() => exists('[data-slot=period-calendar]').then((v) => v || undefined), 'the calendar', 10_000, 100);
    const headings = await program().exec<string[]>('return [...document.querySelectorAll("[data-slot=month-heading]")].map((e) => e.textContent.trim())');
    expect(headings).toEqual([`Μάρτιος ${year}`, `Απρίλιος ${year}`]);
    await shot('customer-frame-period');
    expect(await exists('[data-slot=period-calendar]')).toBe(true);
    // drawn under its button, on the screen
    const box = await program().exec<number[]>(`const r = document.querySelector('[data-slot=period-calendar]').getBoundingClientRect(); return [r.top, r.bottom, window.innerHeight];`);
    expect(box[0] > 0 && box[1] <= box[2], JSON.stringify(box)).toBe(true);
    const before = (await program().exec<string[]>('return window.__loads')).length;
    await click('[data-slot=period-reset]');
    await waitFor(async () => (await program().exec<string[]>('return window.__loads')).length > before || undefined, 'a new load', 10_000, 100);
    const now = new Date();
    const period = (await storeState<{ period: unknown }>(program(), 'customerStore')).period;
    expect(period).toEqual({ start: { year, month: 1, day: 1 }, end: { year, month: now.getMonth() + 1, day: now.getDate() } });
    expect(await text('[data-slot=period-button]')).toMatch(new RegExp(`^1 Ιαν ${year} - `));
  });

  // Two full months before this one, both pickable (from 1 January of this year to today): May and
  // June in a December run; in January and February there are no two such months.
  const thisMonth = new Date().getMonth() + 1;
  it.skipIf(thisMonth < 3)('the calendar stays where it is between the two clicks of a range: the second click picks the day it was aimed at', async () => {
    const year = new Date().getFullYear();
    const [first, second] = thisMonth === 12 ? [5, 6] : [thisMonth - 2, thisMonth - 1];
    const last = new Date(year, second, 0).getDate();
    const day = (m: number, d: number) => `${year}-${String(m).padStart(2, '0')}-${String(d).padStart(2, '0')}`;
    const medium = (m: number, d: number) => new Date(year, m - 1, d).toLocaleDateString('el-GR', { dateStyle: 'medium' });
    await inApp(program(), `await router.push('/dashboard');`);
    await inApp(program(), `store('customerStore').period = { start: { year: ${year}, month: ${first}, day: 1 }, end: { year: ${year}, month: ${second}, day: ${last} } };`);
    await openCustomerPage(program(), 1);
    await program().click('[data-slot=period-button]');
    await waitFor(() => exists('[data-slot=period-calendar]').then((v) => v || undefined), 'the calendar', 10_000, 100);
    await sleep(800);
    const box = (css: string) => program().exec<number[]>(
      'const r = document.querySelector(arguments[0]).getBoundingClientRect(); return [r.left, r.top, r.width, r.height];', [css]);
    const aimed = await box(`[data-grid=right] [data-day="${day(second, last)}"]`);
    const calendarBefore = await box('[data-slot=period-calendar]');
    await program().click(`[data-grid=left] [data-day="${day(first, 4)}"]`);
    await sleep(800);
    await shot('customer-frame-period-first-click');
    expect(await box('[data-slot=period-calendar]')).toEqual(calendarBefore);
    // the pointer where the month's last day was before the first click
    await program().clickAt(aimed[0] + aimed[2] / 2, aimed[1] + aimed[3] / 2);
    await waitFor(async () => (await storeState<{ period: { start: { day: number } } }>(program(), 'customerStore')).period.start.day === 4 || undefined,
      'the picked range', 10_000, 100).catch(() => undefined);
    const period = (await storeState<{ period: unknown }>(program(), 'customerStore')).period;
    expect(period).toEqual({ start: { year, month: first, day: 4 }, end: { year, month: second, day: last } });
    expect(await text('[data-slot=period-button]')).toBe(`${medium(first, 4)} - ${medium(second, last)}`);
    await shot('customer-frame-period-picked');
    await program().tool('xdotool', ['key', 'Escape']);
  });

  it('Ctrl+N from the keyboard on an empty export list shows the refusal', async () => {
    await program().exec(`document.querySelector('[data-slot=customer-name]').click()`);
    await program().tool('xdotool', ['key', 'Escape']);
    await program().tool('xdotool', ['key', 'ctrl+n']);
    await waitFor(async () => (await program().exec<string>('return document.body.innerText')).includes('Αδυναμία εκκαθάρισης') || undefined,
      'the refusal notice', 10_000, 100);
    await shot('customer-frame-clear-refused');
  });

  it('another customer from the same page loads it; leaving clears the customer and the list', async () => {
    await inApp(program(), `await router.push('/customer/2');`);
    await waitFor(async () => (await text('[data-slot=customer-name]')) === 'Βήτα Απλογραφική' || undefined, 'the second customer', 30_000, 200);
    expect(await text('[data-slot=customer-books]')).toBe('Απλογραφικά');
    const children = await listedChildren();
    expect(await panelTabs()).toEqual(children.filter((c) => !c.restricted).map((c) => c.name));
    await closePanel();
    await inApp(program(), `store('export').exportData = [{ id: 'card-0', image: { data: 'data:,', width: 1, height: 1 }, remarks: '', isChart: false, isLargeComponent: false }];`);
    await inApp(program(), `await router.push('/dashboard');`);
    await waitFor(async () => (await currentPath(program())) === '/dashboard' || undefined, 'the dashboard', 10_000, 100);
    const customer = await storeState<{ customer: unknown; customerData: unknown; kpis: unknown[] }>(program(), 'customerStore');
    expect([customer.customer, customer.customerData, customer.kpis]).toEqual([null, null, []]);
    expect((await storeState<{ exportData: unknown[] }>(program(), 'export')).exportData).toEqual([]);
  });
});

describe('in a customer window', () => {
  it('the full-screen layout with the title bar and the colour switch, the customer loaded on its own', async () => {
    await program().useWindow('main');
    await inApp(program(), `await store('windowStore').openWindow('/customer/2', 'Βήτα Απλογραφική');`);
    await program().waitForWindow('Βήτα Απλογραφική - Tabulexa');
    await program().useWindow('window-1', 30_000);
    await waitForCustomerPage(program(), 90_000);
    expect([await exists('[data-slot=full-screen-layout]'), await exists('[data-slot=app-sidebar]')]).toEqual([true, false]);
    expect([await exists('[data-slot=window-decorations]'), await exists('[data-slot=full-screen-layout] [data-slot=color-mode-switch]')]).toEqual([true, true]);
    expect([await text('[data-slot=customer-name]'), await text('[data-slot=customer-vat]')]).toEqual(['Βήτα Απλογραφική', '099999992']);
    await shot('customer-frame-window');
    await click('[data-slot=full-screen-layout] [data-mode-button=light]');
    await waitFor(async () => (await program().exec<string>('return document.documentElement.className')).includes('dark') || undefined, 'dark mode', 10_000, 100);
    await shot('customer-frame-window-dark');
    await click('[data-slot=full-screen-layout] [data-mode-button=dark]');
  });
});

describe('the next user of the main window', () => {
  it('sees neither the previous user\'s recent customers nor categories, and without the book-type key a double-entry customer without the advanced section', async () => {
    await program().useWindow('main');
    await inApp(program(), `await router.push('/dashboard');
      store('categories').categories = [{ id: 1, office_id: 7, name: 'Μεγάλοι', color: '#123456', description: null, show_in_dashboard: false, customers: [1] }];`);
    await waitFor(async () => (await program().exec<number>('return document.querySelectorAll("[data-recent]").length')) > 0 || undefined, 'the recent customers', 20_000, 200);

    // the user menu's sign-out runs the sign-out steps and leads to sign-in
    await inApp(program(), `await router.push({ name: 'post-logout', query: { quitApp: 'false' } });`);
    await waitFor(async () => (await currentPath(program())) === '/auth/login' || undefined, 'the sign-in page', 30_000, 200);
    expect((await storeState<{ categories: unknown[]; isCategoriesLoaded: boolean }>(program(), 'categories'))).toMatchObject({ categories: [], isCategoriesLoaded: false });
    expect((await storeState<{ recentCustomers: unknown[]; customer: unknown }>(program(), 'customerStore'))).toMatchObject({ recentCustomers: [], customer: null });

    await signInWithLedger(program(), 'token-giorgos');
    await waitFor(async () => (await currentPath(program())) === '/dashboard' || undefined, 'the dashboard', 30_000, 200);
    await sleep(500);
    expect(await program().exec<number>('return document.querySelectorAll("[data-recent]").length')).toBe(0);

    // opened from anywhere but the search view: four basic cards, the charts and the top lists, no advanced section
    const overview = async () => {
      await waitForCustomerPage(program(), 60_000);
      await waitFor(() => program().exec<boolean>('return !!document.querySelector("#first-chart svg") && !!document.getElementById("top-ofiles")').then((v) => v || undefined),
        'the charts and the top lists', 30_000, 200);
      return program().exec<{ cards: string[]; advanced: boolean; tops: boolean[] }>(`return {
        cards: [...document.querySelectorAll('[id^=card-]')].map((e) => e.id),
        advanced: !!document.querySelector('[data-section=advanced], [id^=advanced-card-]'),
        tops: ['top-ofiles', 'top-upoxreoseis'].map((id) => !!document.getElementById(id)),
      }`);
    };
    await inApp(program(), `await router.push('/customer/1');`);
    expect(await overview()).toEqual({ cards: ['card-0', 'card-1', 'card-2', 'card-3'], advanced: false, tops: [true, true] });
    expect(await text('[data-slot=customer-name]')).toBe("Άλφα Ο'Νηλ Α.Ε.");
    await shot('customer-frame-double-entry-basic');

    // and the same in a customer window, which restores this user on its own
    const label = await inApp<string>(program(), `const w = store('windowStore'); await w.openWindow('/customer/1', 'Άλφα');
      return Object.keys(w.windows).find((l) => w.windows[l].url === '/customer/1');`);
    await program().useWindow(label, 30_000);
    expect(await overview()).toEqual({ cards: ['card-0', 'card-1', 'card-2', 'card-3'], advanced: false, tops: [true, true] });
    await shot('customer-frame-double-entry-basic-window');
    // the window goes away under the click
    await program().click('[data-window-button=close]').catch(() => undefined);
    await program().useWindow('main');
  });
});
