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
 * Composes and saves the report of the given list (left unchanged). An empty list and a
 * failed composition are reported with toasts; never rejects.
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
    offerDownload(bytes, reportFileName(companyName));
  } catch (error) {
    console.error('Error generating PDF:', error);
    toast.error('Προέκυψε σφάλμα', { description: 'Δεν είναι δυνατή η δημιουργία του PDF.' });
  }
}
