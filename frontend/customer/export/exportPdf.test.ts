import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { createPinia, setActivePinia } from 'pinia';

vi.mock('@/shell/toast', () => ({
  toast: { success: vi.fn(), info: vi.fn(), warning: vi.fn(), error: vi.fn(), loading: vi.fn(), dismiss: vi.fn() },
}));

import { toast } from '@/shell/toast';
import { FakeNative } from '@/shell/native/testing/fakeNative';
import { useUserStore, type User } from '@/shell/stores/user';
import { useCustomerStore } from '@/data/customerStore';
import { useExportStore, type ExportItem } from '../stores/export';
import { readPdf, pageText } from './testing/pdfReader';
import { PNG_2x1 } from './testing/pictures';

const LOGO_URL = 'https://api.test/storage/offices/7.png';

let native: FakeNative;
let downloads: { name: string; blob: Blob }[];
let saved: boolean;

const chart = (id: string, remarks = ''): ExportItem => ({
  id, image: { data: PNG_2x1, width: 550, height: 275 }, remarks, isChart: true, isLargeComponent: true,
});

function signIn(office: Partial<User['office']>): void {
  useUserStore().setUser({
    token: 'token-maria',
    user: {
      id: 1, name: 'Μαρία Παπαδοπούλου', office_id: 7, permission_names: [],
      office: { name: 'Λογιστικό Γραφείο Παπαδόπουλος', email: 'office@papadopoulos.test', image: LOGO_URL, ...office },
    } as unknown as User,
  });
}

beforeEach(() => {
  setActivePinia(createPinia());
  for (const fn of Object.values(toast)) vi.mocked(fn).mockClear();
  native = new FakeNative('main').install();
  native.on('plugin:http|fetch', () => 41);
  native.on('plugin:http|fetch_send', ({ rid }) => ({ status: 200, statusText: 'OK', url: LOGO_URL, headers: [['content-type', 'image/png']], rid }));
  native.on('plugin:http|fetch_read_body', () => ({ bodyBase64: PNG_2x1.slice(PNG_2x1.indexOf(',') + 1) }));
  signIn({});
  useCustomerStore().customer = { CMPCODE: 12, CMPNAME: 'ΑΛΦΑ/ΒΗΤΑ Ο.Ε.', CMPCATG: 3 } as never;

  downloads = [];
  const blobs = new Map<string, Blob>();
  vi.spyOn(URL, 'createObjectURL').mockImplementation((blob) => {
    const url = `blob:test/${blobs.size}`;
    blobs.set(url, blob as Blob);
    return url;
  });
  vi.spyOn(URL, 'revokeObjectURL').mockImplementation(() => undefined);
  saved = true;
  vi.spyOn(HTMLAnchorElement.prototype, 'click').mockImplementation(function (this: HTMLAnchorElement) {
    downloads.push({ name: this.download, blob: blobs.get(this.getAttribute('href')!)! });
    // The shell tells the page where the file went once it is written, as its downloads hook does.
    const detail = saved
      ? { suggested: this.download, name: this.download.replace('.pdf', ' (1).pdf'), directory: '/home/maria/Λήψεις' }
      : { name: this.download, reason: 'No space left on device' };
    setTimeout(() => window.dispatchEvent(new CustomEvent(saved ? 'tabulexa:download' : 'tabulexa:download-failed', { detail })), 5);
  });
});

afterEach(() => vi.restoreAllMocks());

describe('the export store\'s report', () => {
  it('saves the list as "<company>-report.pdf" with the signed-in office on the cover and leaves the list as it was', async () => {
    const store = useExportStore();
    store.exportData = [chart('first-chart', 'Πρώτο'), chart('ebidta-chart', 'Δεύτερο')];
    const before = JSON.stringify(store.exportData);
    await store.exportPDF();

    expect(downloads.map((d) => d.name)).toEqual(['ΑΛΦΑ_ΒΗΤΑ Ο.Ε.-report.pdf']);
    expect(downloads[0].blob.type).toBe('application/pdf');
    const pdf = readPdf(new Uint8Array(await downloads[0].blob.arrayBuffer()));
    expect(pdf.pageCount).toBe(3);
    expect(pageText(pdf, 1)).toContain('Λογιστικό Γραφείο Παπαδόπουλος\nΈκθεση Οικονομικής Ανάλυσης\nΛογιστής: Μαρία Παπαδοπούλου\nEmail: office@papadopoulos.test');
    expect(pageText(pdf, 2)).toContain('Σχόλια:\nΠρώτο');
    expect(pageText(pdf, 3)).toContain('Σχόλια:\nΔεύτερο');
    expect(pdf.pictures.filter((p) => p.page === 1)).toHaveLength(1);
    // The logo is a plain GET, without the session's headers.
    expect(native.callsOf('plugin:http|fetch').map((c) => c.clientConfig)).toEqual([
      expect.objectContaining({ method: 'GET', url: LOGO_URL, headers: [] }),
    ]);
    expect(JSON.stringify(store.exportData)).toBe(before);
    expect(toast.error).not.toHaveBeenCalled();
    // The name the file was saved under, and where, as the shell reports them.
    expect(toast.success).toHaveBeenCalledExactlyOnceWith('Το PDF αποθηκεύτηκε', { description: '«ΑΛΦΑ_ΒΗΤΑ Ο.Ε.-report (1).pdf» στον φάκελο /home/maria/Λήψεις' });
  });

  it('is busy until the file is saved, and a second press meanwhile starts no second report', async () => {
    const store = useExportStore();
    store.exportData = [chart('first-chart')];
    const first = store.exportPDF();
    expect(store.exportingPDF).toBe(true);
    await Promise.all([store.exportPDF(), store.exportPDF()]);
    await first;
    expect(store.exportingPDF).toBe(false);
    expect(downloads).toHaveLength(1);
    expect(toast.success).toHaveBeenCalledTimes(1);
  });

  it('is ready again at once when the shell could not save the file, claiming no saved file', async () => {
    saved = false;
    const store = useExportStore();
    store.exportData = [chart('first-chart')];
    const started = Date.now();
    await store.exportPDF();
    expect(Date.now() - started).toBeLessThan(10_000);
    expect(toast.success).not.toHaveBeenCalled();
    expect(store.exportingPDF).toBe(false);
  });

  it('refuses an empty list with a notice and saves nothing', async () => {
    await useExportStore().exportPDF();
    expect(toast.error).toHaveBeenCalledExactlyOnceWith('Αδυναμία εξαγωγής', { description: 'Η λίστα εξαγωγής είναι κενή.' });
    expect(downloads).toEqual([]);
    expect(native.callsOf('plugin:http|fetch')).toEqual([]);
  });

  it('reports a picture it cannot embed and saves nothing', async () => {
    const logged = vi.spyOn(console, 'error').mockImplementation(() => undefined);
    const store = useExportStore();
    store.exportData = [{ ...chart('first-chart'), image: { data: 'data:image/png;base64,AAAA', width: 550, height: 275 } }];
    await store.exportPDF();
    expect(logged).toHaveBeenCalledWith('Error generating PDF:', expect.anything());
    expect(toast.error).toHaveBeenCalledExactlyOnceWith('Προέκυψε σφάλμα', { description: 'Δεν είναι δυνατή η δημιουργία του PDF.' });
    expect(downloads).toEqual([]);
  });

  it('still saves the report when the logo is refused', async () => {
    const logged = vi.spyOn(console, 'error').mockImplementation(() => undefined);
    native.on('plugin:http|fetch_send', ({ rid }) => ({ status: 404, statusText: 'Not Found', url: LOGO_URL, headers: [], rid }));
    const store = useExportStore();
    store.exportData = [chart('first-chart')];
    await store.exportPDF();
    expect(logged).toHaveBeenCalledWith('Error loading image:', expect.anything());
    expect(downloads).toHaveLength(1);
    expect(readPdf(new Uint8Array(await downloads[0].blob.arrayBuffer())).pictures.filter((p) => p.page === 1)).toEqual([]);
  });
});
