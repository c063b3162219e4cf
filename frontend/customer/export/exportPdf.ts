// The export list's report action (the export store's `exportPDF` finds it here): composes
// the PDF of the list for the signed-in user and the open customer and offers it as a
// download. The composer (with its fonts) is loaded on first use, so the rest of the front
// end does not carry it.
import { shellFetch } from '@/shell/api';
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

/** How a download ended, as the shell tells the page (a `tabulexa:download` event on window). */
export interface DownloadNotice {
  suggested: string;
  saved: boolean;
  name: string;
  directory: string;
}

export const DOWNLOAD_NOTICE_WAIT_MS = 30_000;

/** The shell's notice about the download suggested under `fileName`; null when none came in time. */
export function downloadNotice(fileName: string, timeoutMs = DOWNLOAD_NOTICE_WAIT_MS): Promise<DownloadNotice | null> {
  return new Promise((resolve) => {
    const done = (value: DownloadNotice | null) => {
      window.removeEventListener('tabulexa:download', listener);
      clearTimeout(timer);
      resolve(value);
    };
    const listener = (event: Event) => {
      const detail = (event as CustomEvent<DownloadNotice>).detail;
      if (detail && detail.suggested === fileName) done(detail);
    };
    const timer = setTimeout(() => done(null), timeoutMs);
    window.addEventListener('tabulexa:download', listener);
  });
}

/** Tells the user where the report went, or that it could not be saved. */
export function announceSaved(fileName: string, notice: DownloadNotice | null): void {
  if (notice === null) {
    toast.success('Το PDF δημιουργήθηκε', { description: `Το αρχείο «${fileName}» αποθηκεύεται στον φάκελο λήψεων.` });
  } else if (notice.saved) {
    toast.success('Το PDF αποθηκεύτηκε', { description: `«${notice.name}» στον φάκελο ${notice.directory}` });
  } else {
    toast.error('Αδυναμία αποθήκευσης', { description: `Το αρχείο «${fileName}» δεν αποθηκεύτηκε.` });
  }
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
    const saved = downloadNotice(fileName);
    offerDownload(bytes, fileName);
    announceSaved(fileName, await saved);
  } catch (error) {
    console.error('Error generating PDF:', error);
    toast.error('Προέκυψε σφάλμα', { description: 'Δεν είναι δυνατή η δημιουργία του PDF.' });
  }
}
