// The export list's report action (the export store's `exportPDF` finds it here): composes
// the PDF of the list for the signed-in user and the open customer and offers it as a
// download. The composer (with its fonts) is loaded on first use, so the rest of the front
// end does not carry it.
import { shellFetch } from '@/shell/api';
import { DOWNLOAD_FAILED_EVENT } from '@/shell/downloads';
import { toast } from '@/shell/toast';
import { fileToDataUrl } from '@/shell/utils';
import { useUserStore } from '@/shell/stores/user';
import { useCustomerStore } from '@/data/customerStore';
import type { ReportItem, ReportServices } from './report';

/** The office logo through the shell's HTTP client (a plain GET), as a data: URL. */
export async function loadLogoThroughShell(url: string): Promise<string> {
  const response = await shellFetch(url);
  if (!response.ok) throw new Error(`the logo request was answered with status ${response.status}`);
  const bytes = await response.arrayBuffer();
  return fileToDataUrl(new File([bytes], 'image.png', { type: 'image/png' }));
}

/** Where the shell saved a download, as it tells the page (a `tabulexa:download` event on window). */
export interface SavedDownload {
  suggested: string;
  name: string;
  directory: string;
}

export const DOWNLOAD_NOTICE_WAIT_MS = 30_000;

/**
 * Where the download suggested under `fileName` was saved; 'failed' when the shell could not
 * write it (its own notice has told the user), null when no word came in time.
 */
export function savedDownload(fileName: string, timeoutMs = DOWNLOAD_NOTICE_WAIT_MS): Promise<SavedDownload | 'failed' | null> {
  return new Promise((resolve) => {
    const done = (value: SavedDownload | 'failed' | null) => {
      window.removeEventListener('tabulexa:download', onSaved);
      window.removeEventListener(DOWNLOAD_FAILED_EVENT, onFailed);
      clearTimeout(timer);
      resolve(value);
    };
    const onSaved = (event: Event) => {
      const detail = (event as CustomEvent<SavedDownload>).detail;
      if (detail && detail.suggested === fileName) done(detail);
    };
    const onFailed = () => done('failed');
    const timer = setTimeout(() => done(null), timeoutMs);
    window.addEventListener('tabulexa:download', onSaved);
    window.addEventListener(DOWNLOAD_FAILED_EVENT, onFailed);
  });
}

/** Tells the user where the report went (a failed save has its own notice). */
export function announceSaved(fileName: string, saved: SavedDownload | 'failed' | null): void {
  if (saved === 'failed') return;
  if (saved === null) {
    toast.success('Το PDF δημιουργήθηκε', { description: `Το αρχείο «${fileName}» αποθηκεύεται στον φάκελο λήψεων.` });
    return;
  }
  toast.success('Το PDF αποθηκεύτηκε', { description: `«${saved.name}» στον φάκελο ${saved.directory}` });
}

/** Starts a download of the bytes under the name; the shell saves it in the download folder. */
export function offerDownload(bytes: Uint8Array, fileName: string, type = 'application/pdf'): void {
  const url = URL.createObjectURL(new Blob([bytes as BlobPart], { type }));
  const link = document.createElement('a');
  link.href = url;
  link.download = fileName;
  link.style.display = 'none';
  document.body.appendChild(link);
  link.click();
  link.remove();
  // The web view reads the object URL after the click returns; keep it for a while.
  setTimeout(() => URL.revokeObjectURL(url), 60_000);
}

/**
 * Composes and saves the report of the given list (left unchanged), then names the saved file
 * in a toast. An empty list and a failed composition are reported with toasts; never rejects.
 */
export async function exportPDF(items: readonly ReportItem[], services?: Partial<ReportServices>): Promise<void> {
  if (items.length === 0) {
    toast.error('Αδυναμία εξαγωγής', { description: 'Η λίστα εξαγωγής είναι κενή.' });
    return;
  }
  const user = useUserStore().user;
  const companyName = useCustomerStore().customer?.CMPNAME ?? null;
  try {
    const { composeReport, reportFileName, canvasReencoder } = await import('./report');
    const bytes = await composeReport({
      // A snapshot: changes to the list while the logo loads do not reach this report.
      items: items.map((item) => ({ id: item.id, image: { ...item.image }, remarks: item.remarks, isLargeComponent: item.isLargeComponent })),
      cover: {
        officeName: user?.office?.name,
        officeEmail: user?.office?.email,
        logoUrl: user?.office?.image,
        userName: user?.name,
        exportedAt: new Date(),
      },
      companyName,
    }, { loadLogo: loadLogoThroughShell, reencode: canvasReencoder, ...services });
    const fileName = reportFileName(companyName);
    const saved = savedDownload(fileName);
    offerDownload(bytes, fileName);
    announceSaved(fileName, await saved);
  } catch (error) {
    console.error('Error generating PDF:', error);
    toast.error('Προέκυψε σφάλμα', { description: 'Δεν είναι δυνατή η δημιουργία του PDF.' });
  }
}
