// Pictures of the export list as the user takes them in the real program: the profit and loss
// and the top receivables picked from their context menus with real clicks, what the pictures
// hold against what the screen shows, the export view's row of a wide picture, and the size
// of the report of nine items.
import { existsSync, readFileSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { artifactsDir, sleep, waitFor, type Program } from './harness';
import { WebDriver } from './harness/webdriver';
import { inApp, storeState } from './frontend/app';
import { openCustomerPage, startLedgerScene, type LedgerScene } from './frontend/ledger';
import { readPdf } from '../../frontend/customer/export/testing/pdfReader';

let scene: LedgerScene;
const program = (): Program => scene.program;

beforeAll(async () => {
  scene = await startLedgerScene();
  await openCustomerPage(program(), 1, 'pnl');
  await inApp(program(), `store('customerStore').period = { start: { year: 2025, month: 1, day: 1 }, end: { year: 2025, month: 12, day: 31 } };`);
}, 240_000);

afterAll(async () => {
  await scene?.stop();
});

function session() {
  const driver = program().driver as WebDriver;
  return { base: driver.base, path: `/session/${driver.sessionId}` };
}

async function actions(list: unknown[]): Promise<void> {
  const { base, path } = session();
  await WebDriver.request(base, 'POST', `${path}/actions`, { actions: list });
  await WebDriver.request(base, 'DELETE', `${path}/actions`);
}

const centre = (css: string) => program().exec<[number, number]>(`
  const element = document.querySelector(arguments[0]);
  element.scrollIntoView({ block: 'center' });
  const r = element.getBoundingClientRect();
  return [Math.round(r.left + r.width / 2), Math.round(r.top + Math.min(r.height / 2, 40))];`, [css]);

async function rightClick(css: string): Promise<void> {
  const [x, y] = await centre(css);
  await actions([{ type: 'pointer', id: 'mouse', parameters: { pointerType: 'mouse' }, actions: [
    { type: 'pointerMove', x, y, origin: 'viewport' }, { type: 'pointerDown', button: 2 }, { type: 'pointerUp', button: 2 },
  ] }]);
}

const pressEscape = () => actions([{ type: 'key', id: 'keyboard', actions: [{ type: 'keyDown', value: '\uE00C' }, { type: 'keyUp', value: '\uE00C' }] }]);

const exists = (css: string) => program().exec<boolean>('return !!document.querySelector(arguments[0])', [css]);
const waitForElement = (css: string, what: string, timeoutMs = 30_000) =>
  waitFor(async () => (await exists(css)) || undefined, what, timeoutMs, 150);
const bodyText = () => program().exec<string>('return document.body.innerText');

async function chooseYear(year: number): Promise<void> {
  if (!(await exists('[role=listbox]'))) await program().click('[data-testid=pnl-years]');
  await waitForElement('[role=option]', 'the years list');
  await program().exec(`
    for (const option of document.querySelectorAll('[role=option]')) {
      if (option.textContent.trim() === String(arguments[0])) option.setAttribute('data-e2e-year', arguments[0]);
    }`, [year]);
  await program().click(`[role=option][data-e2e-year="${year}"]`);
}

interface Item { id: string; image: { data: string; width: number; height: number } }
const listed = async () => (await storeState<{ exportData: Item[] }>(program(), 'export')).exportData;

/** Picks an exportable from its context menu with real clicks; resolves once it is on the list. */
async function pickFromMenu(css: string, id: string): Promise<Item> {
  await rightClick(css);
  await waitForElement('[data-export-entry=pick]', `the context menu of ${id}`);
  await program().click('[data-export-entry=pick]');
  return waitFor(async () => (await listed()).find((i) => i.id === id), `${id} on the export list`, 60_000, 200);
}

function keepPicture(item: Item | string, name: string): void {
  const data = typeof item === 'string' ? item : item.image.data;
  writeFileSync(join(artifactsDir, `${name}.${data.startsWith('data:image/png') ? 'png' : 'webp'}`), Buffer.from(data.slice(data.indexOf(',') + 1), 'base64'));
}

/** The web view's own screenshot of an element (what the screen shows), as a data: URL. */
async function onScreen(css: string): Promise<string> {
  await program().exec('document.querySelector(arguments[0]).scrollIntoView({ block: "center" })', [css]);
  await sleep(300);
  const { base, path } = session();
  const element = await (program().driver as WebDriver).element(css);
  return `data:image/png;base64,${await WebDriver.request(base, 'GET', `${path}/element/${element}/screenshot`)}`;
}

/** Sizes of two pictures and the mean difference of their colour values (0-255) where they overlap. */
const compare = (a: string, b: string) => program().execAsync<{ sizes: [number, number][]; mean: number }>(`
  const done = arguments[arguments.length - 1];
  const load = (src) => new Promise((resolve, reject) => { const i = new Image(); i.onload = () => resolve(i); i.onerror = reject; i.src = src; });
  Promise.all([load(arguments[0]), load(arguments[1])]).then(([x, y]) => {
    const w = Math.min(x.naturalWidth, y.naturalWidth), h = Math.min(x.naturalHeight, y.naturalHeight);
    const read = (image) => {
      const canvas = document.createElement('canvas');
      canvas.width = w; canvas.height = h;
      const context = canvas.getContext('2d');
      context.fillStyle = '#ffffff';
      context.fillRect(0, 0, w, h);
      context.drawImage(image, 0, 0);
      return context.getImageData(0, 0, w, h).data;
    };
    const p = read(x), q = read(y);
    let sum = 0;
    for (let i = 0; i < p.length; i += 4) sum += Math.abs(p[i] - q[i]) + Math.abs(p[i + 1] - q[i + 1]) + Math.abs(p[i + 2] - q[i + 2]);
    done({ sizes: [[x.naturalWidth, x.naturalHeight], [y.naturalWidth, y.naturalHeight]], mean: sum / (w * h * 3) });
  }, (error) => done({ sizes: [], mean: -1, error: String(error) }));`, [a, b]);

/** The picture on the list draws the element as the screen does: same size, nearly the same pixels. */
async function expectLikeScreen(item: Item, screen: string): Promise<void> {
  const { sizes, mean } = await compare(item.image.data, screen);
  const [[pw, ph], [sw, sh]] = sizes;
  expect(Math.abs(pw - sw)).toBeLessThanOrEqual(2);
  expect(Math.abs(ph - sh)).toBeLessThanOrEqual(2);
  // A row left highlighted under the pointer differs by about 2; a scroll bar or a lost caption by more than 3.
  expect(mean).toBeLessThan(2.5);
}

const shot = async (name: string) => { await sleep(500); await program().pageScreenshot(name); };

describe('pictures of the export list', () => {
  it('the profit and loss: picking it shows that the picture is being taken, and the picture holds the whole table', async () => {
    await waitForElement('[data-testid=pnl-years]', 'the years choice');
    await chooseYear(2025);
    await chooseYear(2024);
    await pressEscape();
    await waitForElement('#pnl table tr[data-row="pre_tax_profit"] [data-cell="share"]', 'the figures of 2024 and 2025');

    const screen = await onScreen('#pnl');
    await rightClick('[data-testid=pnl-area]');
    await waitForElement('[data-export-entry=pick]', 'the context menu');
    await program().click('[data-export-entry=pick]');
    // The capture takes seconds: the notice shows at once, before the item is on the list.
    const notice = await waitFor(async () => (await bodyText()).includes('Η κάρτα προστίθεται στη λίστα εξαγωγής') || undefined,
      'the notice that the picture is being taken', 3_000, 50);
    expect([notice, (await listed()).length]).toEqual([true, 0]);
    await sleep(300);
    await program().screenshot('customer-export-pnl-capturing');
    const item = await waitFor(async () => (await listed()).find((i) => i.id === 'pnl'), 'pnl on the export list', 60_000, 200);
    await waitFor(async () => (await bodyText()).includes('Η κάρτα προστέθηκε στη λίστα εξαγωγής') || undefined, 'the outcome notice', 10_000, 100);
    expect(await bodyText()).not.toContain('Η κάρτα προστίθεται στη λίστα εξαγωγής');
    keepPicture(item, 'customer-export-capture-pnl');

    await expectLikeScreen(item, screen);
  });

  it('the top receivables: the picture has the caption and no scroll bar', async () => {
    await openCustomerPage(program(), 1);
    await waitForElement('[data-export-id="top-ofiles"] [data-top-row]', 'the top receivables', 60_000);
    const screen = await onScreen('#top-ofiles');
    // The menu is opened on the card's title: a table row under the pointer would be highlighted in the picture.
    const item = await pickFromMenu('#top-ofiles [data-slot=card-title]', 'top-ofiles');
    keepPicture(item, 'customer-export-capture-top-ofiles');
    keepPicture(screen, 'customer-export-screen-top-ofiles');
    await expectLikeScreen(item, screen);
  });
});

describe('the export view', () => {
  it('shows the wide profit-and-loss picture in its proportions, with room for remarks and its buttons inside the list', async () => {
    await openCustomerPage(program(), 1, 'pdf-export');
    await waitForElement('[data-export-row="pnl"] img', 'the profit-and-loss row');
    await sleep(500);
    const row = await program().exec<{ img: number[]; natural: number[]; remarks: number; buttons: number[]; box: number[] }>(`
      const r = (e) => e.getBoundingClientRect();
      const row = document.querySelector('[data-export-row="pnl"]');
      const img = row.querySelector('img');
      const box = r(document.querySelector('[data-testid=export-list]'));
      const buttons = [...row.querySelectorAll('button')].map(r);
      return {
        img: [r(img).width, r(img).height], natural: [img.naturalWidth, img.naturalHeight],
        remarks: r(row.querySelector('textarea')).width,
        buttons: [Math.min(...buttons.map((b) => b.left)), Math.max(...buttons.map((b) => b.right))],
        box: [box.left, box.right],
      };`);
    await shot('customer-export-view-pnl');
    const [width, height] = row.img;
    expect(width / height).toBeCloseTo(row.natural[0] / row.natural[1], 2);
    expect(row.remarks).toBeGreaterThanOrEqual(240);
    expect(row.buttons[0]).toBeGreaterThan(row.box[0]);
    expect(row.buttons[1]).toBeLessThan(row.box[1]);
  });

  it('saves a report of nine items with its pictures compressed', async () => {
    await openCustomerPage(program(), 1);
    await waitForElement('[data-export-id="card-3"]', 'the overview cards', 60_000);
    await waitFor(() => inApp<boolean>(program(), `
      const list = store('export');
      for (const [id, chart] of [['card-0', false], ['card-1', false], ['card-2', false], ['card-3', false], ['top-upoxreoseis', false], ['first-chart', true], ['ebidta-chart', true]]) {
        if (!list.isSelectedForExport(id)) await list.addExportData(id, chart);
      }
      return list.exportData.length === 9 || undefined;`), 'nine items on the list', 120_000, 500);
    await openCustomerPage(program(), 1, 'pdf-export');
    await waitForElement('[data-export-row] img', 'the export rows');
    const company = (await storeState<{ customer: { CMPNAME: string } }>(program(), 'customerStore')).customer.CMPNAME;
    const started = Date.now();
    await program().click('[data-testid=export-pdf]');
    const file = join(program().dirs.home, 'Downloads', `${company}-report.pdf`);
    const bytes = await waitFor(async () => {
      const read = existsSync(file) ? readFileSync(file) : undefined;
      return read && read.subarray(-8).toString('latin1').includes('%%EOF') ? read : undefined;
    }, 'the report', 120_000, 250);
    const seconds = (Date.now() - started) / 1000;
    writeFileSync(join(artifactsDir, 'customer-export-nine-items.pdf'), bytes);
    const pdf = readPdf(new Uint8Array(bytes));
    const items = pdf.pictures.filter((p) => p.page > 1);
    // The figure for the record: size and time of the report of nine items.
    console.log(`report of nine items: ${bytes.length} bytes in ${seconds} s`);
    expect(items).toHaveLength(9);
    expect(items.every((p) => p.filter === 'FlateDecode' || p.filter === 'DCTDecode')).toBe(true);
    expect(bytes.length).toBeLessThan(2_000_000);
  });
});

describe('long names', () => {
  // One word of 300 letters: nothing to wrap at.
  const LONG_CATEGORY = `Κατηγορία${'Α'.repeat(291)}`;
  const LONG_OFFICE = 'Λογιστικό και Φοροτεχνικό Γραφείο Παπαδόπουλος, Νικολάου και Συνεργάτες Ανώνυμη Εταιρεία Παροχής Υπηρεσιών';

  it('a long category name leaves the table\'s columns and the "Κατηγορίες" menu in place, the full name on hover', async () => {
    await inApp(program(), `
      const categories = store('categories');
      await categories.createCategory({ name: arguments[0], color: '#1d4ed8', description: null, show_in_dashboard: false, customers: [] });
      await categories.loadCategories();
      await router.push('/settings/categories');`, [LONG_CATEGORY]);
    await waitForElement('[data-slot=categories-table] [data-cell=name][title]', 'the categories table');
    const table = await program().exec<{ title: string; overflow: number; menu: number[]; container: number[] }>(`
      const container = document.querySelector('[data-slot=categories-table]');
      const cell = [...document.querySelectorAll('[data-cell=name]')].find((c) => c.getAttribute('title') === arguments[0]);
      const menu = cell.closest('tr').querySelector('[data-slot=category-menu]').getBoundingClientRect();
      const box = container.getBoundingClientRect();
      return { title: cell.getAttribute('title'), overflow: container.scrollWidth - container.clientWidth, menu: [menu.left, menu.right], container: [box.left, box.right] };`, [LONG_CATEGORY]);
    await shot('long-names-categories');
    expect(table.title).toBe(LONG_CATEGORY);
    expect(table.overflow).toBeLessThanOrEqual(1);
    expect(table.menu[1]).toBeLessThanOrEqual(table.container[1]);

    // The title bar offers the menu on a customer's page.
    await openCustomerPage(program(), 1);
    await program().click('[data-menu=categories]');
    // The menu bar opens on the button's press; when the real click was taken as a toggle, press again.
    await waitFor(async () => {
      if (await exists('[role=menu] [data-category]')) return true;
      await program().exec(`document.querySelector('[data-menu=categories]').dispatchEvent(new PointerEvent('pointerdown', { bubbles: true, button: 0, pointerType: 'mouse' }))`);
      await sleep(300);
      return (await exists('[role=menu] [data-category]')) || undefined;
    }, 'the categories menu', 20_000, 500);
    const menu = await program().exec<{ width: number; sidebar: number; left: number; title: string | null }>(`
      const item = [...document.querySelectorAll('[role=menu] [data-category]')].find((i) => i.getAttribute('title') === arguments[0]);
      const content = item.closest('[role=menu]').getBoundingClientRect();
      return { width: content.width, left: content.left, sidebar: window.innerWidth, title: item.getAttribute('title') };`, [LONG_CATEGORY]);
    await shot('long-names-categories-menu');
    await pressEscape();
    expect(menu.title).toBe(LONG_CATEGORY);
    expect(menu.width).toBeLessThanOrEqual(320);
  });

  it('the office page shows a long office name shortened, with the full name on hover; "Γνωσιακή Βάση" stays on one line', async () => {
    await inApp(program(), `
      const s = store('userStore');
      const { email, address, phone, website } = s.user.office;
      await s.updateOffice({ name: arguments[0], email, address, phone, website });
      if (s.user.office.name !== arguments[0]) throw new Error('the office name was not kept');
      await router.push('/settings/office');`, [LONG_OFFICE]);
    await waitForElement('[data-slot=office-detail-value][title]', 'the office details');
    const titles = await program().exec<string[]>('return [...document.querySelectorAll("[data-slot=office-detail-value]")].map((v) => v.getAttribute("title"))');
    expect(titles).toContain(LONG_OFFICE);
    const knowledge = await program().exec<{ lines: number; title: string | null }>(`
      const button = document.querySelector('[data-slot=knowledge-base]');
      const text = button.querySelector('span');
      return { lines: Math.round(text.getBoundingClientRect().height / parseFloat(getComputedStyle(text).lineHeight)), title: button.getAttribute('title') };`);
    await shot('long-names-office');
    expect(knowledge).toEqual({ lines: 1, title: 'Γνωσιακή Βάση' });
  });

  it('the customer\'s badge of a long category stays within the header, the full name on hover', async () => {
    await openCustomerPage(program(), 1);
    await inApp(program(), `
      const categories = store('categories');
      if (!categories.categories.some((c) => c.name === arguments[0])) {
        await categories.createCategory({ name: arguments[0], color: '#1d4ed8', description: null, show_in_dashboard: false, customers: [] });
        await categories.loadCategories();
      }
      const category = categories.categories.find((c) => c.name === arguments[0]);
      await categories.syncCustomer(String(category.id), 1);
      store('customerStore').customerCategory = categories.getCustomerCategory(1);`, [LONG_CATEGORY]);
    await waitForElement('[data-slot=customer-category]', 'the category badge');
    const badge = await program().exec<{ title: string | null; width: number; column: number; overflow: number }>(`
      const badge = document.querySelector('[data-slot=customer-category]');
      const header = document.querySelector('[data-slot=customer-header]');
      return { title: badge.getAttribute('title'), width: badge.getBoundingClientRect().width,
        column: header.getBoundingClientRect().width, overflow: header.scrollWidth - header.clientWidth };`);
    await shot('long-names-customer-badge');
    expect(badge.title).toBe(LONG_CATEGORY);
    expect(badge.width).toBeLessThanOrEqual(Math.min(badge.column / 2, 28 * 16) + 1);
    expect(badge.overflow).toBeLessThanOrEqual(1);
  });

  it('cards of 1.000.000.000.000 € keep every text inside, on the page and in their pictures', async () => {
    await openCustomerPage(program(), 1);
    await waitForElement('#card-0[data-card]', 'the overview cards', 60_000);
    // The amounts as the cards show a trillion euros (the layout is what is tried here).
    await program().exec(`for (const v of document.querySelectorAll('[data-card] [data-value]')) v.textContent = '1.000.000.000.000 €';`);
    // Away from the cards: a card under the pointer is drawn larger.
    await actions([{ type: 'pointer', id: 'mouse', parameters: { pointerType: 'mouse' }, actions: [{ type: 'pointerMove', x: 5, y: 5, origin: 'viewport' }] }]);
    await sleep(400);
    const outside = await program().exec<string[]>(`
      const out = [];
      for (const card of document.querySelectorAll('[data-card]')) {
        const box = card.getBoundingClientRect();
        const walker = document.createTreeWalker(card, NodeFilter.SHOW_TEXT);
        for (let node = walker.nextNode(); node; node = walker.nextNode()) {
          if (!node.textContent.trim()) continue;
          const range = document.createRange();
          range.selectNodeContents(node);
          for (const r of range.getClientRects()) {
            if (r.left < box.left - 0.5 || r.right > box.right + 0.5 || r.bottom > box.bottom + 0.5) out.push(node.textContent.trim());
          }
        }
      }
      return out;`);
    await shot('customer-cards-large-amounts');
    expect(outside).toEqual([]);
    // Nothing reaches past the card, so its picture (which takes what overflows too) is the card.
    expect(await program().exec<number>('const c = document.getElementById("card-0"); return c.scrollWidth - c.clientWidth')).toBeLessThanOrEqual(1);
    const item = await pickFromMenu('#card-0', 'card-0');
    keepPicture(item, 'customer-card-large-amounts');
  });

  it('a target card\'s picture leaves out its edit and delete buttons', async () => {
    const id = await inApp<number>(program(), `
      const created = await store('targets').createTarget({ CMPCODE: 1, name: 'Κύκλος εργασιών', type: 'relational', field: 'yoy_turnover', value: '0.1', is_smaller: false });
      if (!created) throw new Error('the target was not created');
      return created.id;`);
    await openCustomerPage(program(), 1, 'targets');
    const card = `[data-target-card="${id}"]`;
    await waitForElement(card, 'the target card', 30_000);
    await actions([{ type: 'pointer', id: 'mouse', parameters: { pointerType: 'mouse' }, actions: [{ type: 'pointerMove', x: 5, y: 5, origin: 'viewport' }] }]);
    const item = await pickFromMenu(card, `target-${id}`);
    keepPicture(item, 'customer-target-card-picture');
    await actions([{ type: 'pointer', id: 'mouse', parameters: { pointerType: 'mouse' }, actions: [{ type: 'pointerMove', x: 5, y: 5, origin: 'viewport' }] }]);
    await sleep(400);
    const withButtons = await onScreen(`#target-${id}`);
    await program().exec('document.querySelector(arguments[0]).style.opacity = "0"', [`${card} [data-target-action=edit]`]);
    await program().exec('document.querySelector(arguments[0]).style.opacity = "0"', [`${card} [data-target-action=delete]`]);
    const withoutButtons = await onScreen(`#target-${id}`);
    await program().exec('for (const b of document.querySelectorAll(arguments[0])) b.style.opacity = ""', [`${card} [data-target-action]`]);
    const near = await compare(item.image.data, withoutButtons);
    const far = await compare(item.image.data, withButtons);
    expect(near.mean).toBeLessThan(far.mean);
    expect(near.mean).toBeLessThan(2.5);
  });
});
