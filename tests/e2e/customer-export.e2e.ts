// The export list and its PDF report in the real program: cards of a fixture-ledger customer are
// picked from their context menus, reordered in the export view by their handles (real pointer
// drags on the program's screen), annotated, and saved as a PDF through the web view's download.
import { existsSync, readFileSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { artifactsDir, MAIN_TITLE, Program, sleep, waitFor } from './harness';
import { WebDriver } from './harness/webdriver';
import { appReady, currentPath, inApp, startStandInForProgram, storeState } from './frontend/app';
import { ledgerProgramEnv, openCustomerPage, startLedgerServer, type LedgerServer, signInWithLedger } from './frontend/ledger';
import type { RunningService } from '../../devtools/service/server';
import { readPdf, pageText, type PdfContents } from '../../frontend/customer/export/testing/pdfReader';
import { PNG_16BIT_2x1, PNG_2x1, WEBP_2x2 } from '../../frontend/customer/export/testing/pictures';

let ledger: LedgerServer;
let service: RunningService;
let running: Program;
const program = () => running;

const signIn = (token = 'token-maria') => signInWithLedger(running, token);

beforeAll(async () => {
  ledger = await startLedgerServer();
  service = await startStandInForProgram();
  running = await Program.start({ env: ledgerProgramEnv() });
  await running.useWindow('main');
  await waitFor(() => appReady(running), 'the application in the main window', 60_000, 250);
  await signIn();
  // The ledger's figures lie in 2025; the customer page reads the period when it opens.
  await openCustomerPage(running, 1, 'pnl');
  await inApp(running, `
    store('customerStore').period = { start: { year: 2025, month: 1, day: 1 }, end: { year: 2025, month: 12, day: 31 } };
    await router.push('/dashboard');`);
}, 240_000);

afterAll(async () => {
  await running?.stop();
  await service?.close();
  await ledger?.close();
});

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

async function type(css: string, text: string): Promise<void> {
  const { base, path } = session();
  await WebDriver.request(base, 'POST', `${path}/element/${await element(css)}/value`, { text });
}

async function keys(actions: { type: string; value: string }[]): Promise<void> {
  const { base, path } = session();
  await WebDriver.request(base, 'POST', `${path}/actions`, { actions: [{ type: 'key', id: 'keyboard', actions }] });
  await WebDriver.request(base, 'DELETE', `${path}/actions`);
}

const CONTROL = '\uE009';
const withControl = (key: string) => keys([
  { type: 'keyDown', value: CONTROL }, { type: 'keyDown', value: key }, { type: 'keyUp', value: key }, { type: 'keyUp', value: CONTROL },
]);

async function rightClick(css: string): Promise<void> {
  const [x, y] = await viewportPoint(css);
  const { base, path } = session();
  await WebDriver.request(base, 'POST', `${path}/actions`, {
    actions: [{ type: 'pointer', id: 'mouse', parameters: { pointerType: 'mouse' }, actions: [
      { type: 'pointerMove', x, y, origin: 'viewport' }, { type: 'pointerDown', button: 2 }, { type: 'pointerUp', button: 2 },
    ] }],
  });
  await WebDriver.request(base, 'DELETE', `${path}/actions`);
}

const viewportPoint = (css: string) => program().exec<[number, number]>(`
  const element = document.querySelector(arguments[0]);
  element.scrollIntoView({ block: 'center' });
  const r = element.getBoundingClientRect();
  return [Math.round(r.left + r.width / 2), Math.round(r.top + r.height / 2)];`, [css]);

const exists = (css: string) => program().exec<boolean>('return !!document.querySelector(arguments[0])', [css]);
const waitForElement = (css: string, what: string, timeoutMs = 30_000) =>
  waitFor(async () => (await exists(css)) || undefined, what, timeoutMs, 150);

/**
 * Drags with the real pointer of the program's screen (the web view's own drag and drop), from
 * the middle of one element to just above the middle of another.
 */
async function dragOnScreen(from: string, to: string): Promise<void> {
  const windowId = (await program().windowIds(MAIN_TITLE))[0];
  const { x: left, y: top } = await program().windowProperties(windowId);
  const [fx, fy] = await viewportPoint(from);
  const [tx, ty] = await program().exec<[number, number]>(`
    const r = document.querySelector(arguments[0]).getBoundingClientRect();
    return [Math.round(r.left + r.width / 2), Math.round(r.top + r.height / 4)];`, [to]);
  const steps = 12;
  const path: string[] = ['mousemove', String(left + fx), String(top + fy), 'mousedown', '1', 'sleep', '0.3'];
  for (let i = 1; i <= steps; i += 1) {
    path.push('mousemove', String(Math.round(left + fx + ((tx - fx) * i) / steps)), String(Math.round(top + fy + ((ty - fy) * i) / steps)), 'sleep', '0.08');
  }
  path.push('sleep', '0.3', 'mouseup', '1');
  await program().tool('xdotool', path);
  await sleep(800);
}

interface Item { id: string; remarks: string; isLargeComponent: boolean; image: { data: string; width: number; height: number } }
const listed = async () => (await storeState<{ exportData: Item[] }>(program(), 'export')).exportData;
const rows = () => program().exec<string[]>('return Array.from(document.querySelectorAll("[data-export-row]"), (r) => r.getAttribute("data-export-row"))');

async function pick(id: string): Promise<void> {
  const before = (await listed()).length;
  await rightClick(`[data-export-id="${id}"]`);
  await waitForElement('[data-export-entry=pick]', 'the context menu');
  await click('[data-export-entry=pick]');
  await waitFor(async () => ((await listed()).length === before + 1) || undefined, `${id} on the export list`, 30_000, 200);
}

function downloaded(name: string): Buffer | undefined {
  const file = join(program().dirs.home, 'Downloads', name);
  return existsSync(file) ? readFileSync(file) : undefined;
}

async function shot(name: string): Promise<void> {
  await sleep(600);
  await program().pageScreenshot(name);
}

describe('export list and PDF report', () => {
  let companyName = '';

  it('picks cards from their context menus and a chart, and opens the export view with Ctrl+E', async () => {
    await openCustomerPage(program(), 1);
    companyName = (await storeState<{ customer: { CMPNAME: string } }>(program(), 'customerStore')).customer.CMPNAME;
    await waitForElement('[data-export-id="card-0"]', 'the overview cards', 60_000);
    await pick('card-0');
    await pick('card-1');
    // The chart is picked through the store as its menu would; it is taken once it is drawn.
    await waitFor(() => inApp<boolean>(program(), `
      const list = store('export');
      if (!list.isSelectedForExport('first-chart')) await list.addExportData('first-chart', true);
      return list.isSelectedForExport('first-chart') || undefined;`), 'the income-expenses chart on the list', 60_000, 500);
    const items = await listed();
    expect(items.map((i) => [i.id, i.isLargeComponent])).toEqual([['card-0', false], ['card-1', false], ['first-chart', true]]);
    // Elements are asked for as WebP; a web view without a WebP encoder hands over PNG.
    expect(items[0].image.data).toMatch(/^data:image\/(webp|png);base64,/);
    expect(items[2].image.data).toMatch(/^data:image\/png;base64,/);

    await withControl('e');
    await waitFor(async () => (await currentPath(program())) === '/customer/1/pdf-export' || undefined, 'the export view', 15_000, 150);
    await waitForElement('[data-export-row]', 'the export rows');
    expect(await rows()).toEqual(['card-0', 'card-1', 'first-chart']);
    // Pictures at their recorded size: the chart at half its captured size.
    const shown = await program().exec<[number, number][]>('return Array.from(document.querySelectorAll("[data-export-row] img"), (i) => [i.getBoundingClientRect().width, i.getBoundingClientRect().height])');
    shown.forEach(([width, height], i) => {
      expect(width).toBeCloseTo(items[i].image.width, 0);
      expect(height).toBeCloseTo(items[i].image.height, 0);
    });
    await shot('customer-export-view');
  });

  it('reorders only by the handle, keeps remarks typed in the store and across tabs', async () => {
    await dragOnScreen('[data-export-row="first-chart"] img', '[data-export-row="card-0"]');
    expect(await rows()).toEqual(['card-0', 'card-1', 'first-chart']);

    await dragOnScreen('[data-export-row="first-chart"] .handle', '[data-export-row="card-0"]');
    await waitFor(async () => (await rows())[0] === 'first-chart' || undefined, 'the chart moved to the top', 10_000, 200);
    expect(await rows()).toEqual(['first-chart', 'card-0', 'card-1']);
    expect((await listed()).map((i) => i.id)).toEqual(['first-chart', 'card-0', 'card-1']);

    // Keystrokes through the driver (it types unshifted Latin letters only); Greek text as an input event.
    await type('[data-export-row="first-chart"] textarea', 'revenue and expenses 2025');
    await program().exec(`
      const field = document.querySelector(arguments[0]);
      field.value = arguments[1];
      field.dispatchEvent(new Event('input', { bubbles: true }));`, ['[data-export-row="card-1"] textarea', 'Πωλήσεις πάνω από τον στόχο.']);
    expect((await listed()).map((i) => i.remarks)).toEqual(['revenue and expenses 2025', '', 'Πωλήσεις πάνω από τον στόχο.']);

    await openCustomerPage(program(), 1, 'pnl');
    await openCustomerPage(program(), 1, 'pdf-export');
    await waitForElement('[data-export-row]', 'the export rows');
    expect(await program().exec<string[]>('return Array.from(document.querySelectorAll("[data-export-row] textarea"), (t) => t.value)'))
      .toEqual(['revenue and expenses 2025', '', 'Πωλήσεις πάνω από τον στόχο.']);
    await shot('customer-export-reordered');
  });

  it('saves the report as "<company>-report.pdf" in the download folder, in the list\'s order, with Greek text', async () => {
    // A logo uploaded from the office page: the web service keeps it as the office's picture
    // address, which the report fetches through the shell's HTTP client.
    await inApp(program(), `
      const s = store('userStore');
      const { name, email, address, phone, website } = s.user.office;
      await s.updateOffice({ name, email, address, phone, website, image: arguments[0] });
      if (s.user.office.image !== arguments[0]) throw new Error('the logo was not kept');`, [PNG_2x1]);
    const name = `${companyName}-report.pdf`;
    // A double press, then Enter three times on the button while the report is being composed:
    // the button shows that it is working, and one report is made.
    const [x, y] = await viewportPoint('[data-testid=export-pdf]');
    const { base, path } = session();
    await WebDriver.request(base, 'POST', `${path}/actions`, {
      actions: [{ type: 'pointer', id: 'mouse', parameters: { pointerType: 'mouse' }, actions: [
        { type: 'pointerMove', x, y, origin: 'viewport' }, { type: 'pointerDown', button: 0 }, { type: 'pointerUp', button: 0 },
        { type: 'pointerDown', button: 0 }, { type: 'pointerUp', button: 0 },
      ] }],
    });
    await WebDriver.request(base, 'DELETE', `${path}/actions`);
    await waitFor(async () => (await program().exec<boolean>('return document.querySelector("[data-testid=export-pdf]").disabled')) || undefined,
      'the busy button', 10_000, 50);
    expect(await program().exec<string>('return document.querySelector("[data-testid=export-pdf]").textContent.trim()')).toBe('Δημιουργία PDF...');
    await shot('customer-export-busy');
    const ENTER = '\uE007';
    for (let i = 0; i < 3; i++) await keys([{ type: 'keyDown', value: ENTER }, { type: 'keyUp', value: ENTER }]);
    const bytes = await waitFor(async () => downloaded(name), `the download ${name}`, 60_000, 250);
    // The user is told the file's name and folder.
    const told = `«${name}» στον φάκελο ${join(program().dirs.home, 'Downloads')}`;
    await waitFor(async () => (await program().exec<string>('return document.body.innerText')).includes(told) || undefined, 'the saved notice', 30_000, 150);
    expect(await program().exec<string>('return document.body.innerText')).toContain('Το PDF αποθηκεύτηκε');
    await shot('customer-export-saved');
    await waitFor(async () => !(await program().exec<boolean>('return document.querySelector("[data-testid=export-pdf]").disabled')) || undefined,
      'the button ready again', 30_000, 150);
    await sleep(1500);
    expect(downloaded(`${companyName}-report (1).pdf`)).toBeUndefined();
    expect(bytes.subarray(0, 5).toString('latin1')).toBe('%PDF-');
    writeFileSync(join(artifactsDir, 'customer-export-report.pdf'), bytes);
    const pdf: PdfContents = readPdf(new Uint8Array(bytes));

    expect(pageText(pdf, 1).split('\n').slice(0, 3)).toEqual([
      'Λογιστικό Γραφείο Παπαδόπουλος', 'Έκθεση Οικονομικής Ανάλυσης', 'Λογιστής: Μαρία Παπαδοπούλου',
    ]);
    expect(pageText(pdf, 1)).toMatch(/Email: office@papadopoulos\.test\nΕξαγωγή: \d{1,2}\/\d{1,2}\/\d{4} /);
    expect(pdf.pictures.filter((p) => p.page === 1).map((p) => [p.x, p.y, p.width, p.height].map((n) => Math.round(n * 100) / 100)))
      .toEqual([[163.23, 60, 120, 60]]);
    expect(pdf.info).toMatchObject({ Title: 'Έκθεση Οικονομικής Ανάλυσης', Author: 'Μαρία Παπαδοπούλου', Producer: 'Tabulexa PDF Generator' });

    // The chart first, on a page of its own at the top, scaled to the page width; then the two cards.
    const items = pdf.pictures.filter((p) => p.page > 1);
    expect(items).toHaveLength(3);
    expect(items[0].page).toBe(2);
    expect(items[0].y).toBeCloseTo(80, 1);
    expect(items[0].width).toBeCloseTo(406.46, 1);
    for (const card of items.slice(1)) expect(card.x).toBeCloseTo(20, 1);
    expect(items[2].page * 1000 + items[2].y).toBeGreaterThan(items[1].page * 1000 + items[1].y);
    expect(pdf.pageCount).toBe(Math.max(...items.map((p) => p.page)));

    const chartPage = pageText(pdf, 2);
    expect(chartPage).toContain('Σχόλια:\nrevenue and expenses 2025');
    const remarks = pdf.texts.find((t) => t.text === 'Πωλήσεις πάνω από τον στόχο.')!;
    expect(remarks.page).toBe(items[2].page);
    expect(remarks.y).toBeCloseTo(items[2].y + 25, 1);
    expect(pdf.texts.filter((t) => t.page > 1 && t.text === 'Σχόλια:')).toHaveLength(2);

    // The list stays as it was.
    expect((await listed()).map((i) => i.id)).toEqual(['first-chart', 'card-0', 'card-1']);
  });

  it('re-encodes WebP and deep PNG pictures with the web view\'s own canvas', async () => {
    await inApp(program(), `
      const list = store('export');
      list.exportData = [
        { id: 'card-0', image: { data: arguments[0], width: 300, height: 150 }, remarks: '', isChart: false, isLargeComponent: false },
        { id: 'card-1', image: { data: arguments[1], width: 300, height: 150 }, remarks: '', isChart: false, isLargeComponent: false },
      ];`, [WEBP_2x2, PNG_16BIT_2x1]);
    await waitFor(async () => (await rows()).length === 2 || undefined, 'the two rows', 10_000, 150);
    await click('[data-testid=export-pdf]');
    // The second report of the same name is saved beside the first.
    const name = `${companyName}-report (1).pdf`;
    const bytes = await waitFor(async () => downloaded(name), `the download ${name}`, 60_000, 250);
    const pictures = readPdf(new Uint8Array(bytes)).pictures.filter((p) => p.page > 1);
    expect(pictures.map((p) => [p.filter === 'DCTDecode', p.bitsPerComponent])).toEqual([[true, 8], [false, 8]]);
  });

  it('answers the button over an emptied list with the notice', async () => {
    await withControl('n');
    await waitFor(async () => (await listed()).length === 0 || undefined, 'the emptied list', 10_000, 150);
    expect(await rows()).toEqual([]);
    await click('[data-testid=export-pdf]');
    await waitFor(async () => (await program().exec<boolean>('return document.body.innerText.includes("Η λίστα εξαγωγής είναι κενή.")')) || undefined,
      'the empty-list notice', 10_000, 150);
    expect(await program().exec<boolean>('return document.body.innerText.includes("Αδυναμία εξαγωγής")')).toBe(true);
    await shot('customer-export-empty');
  });
});
