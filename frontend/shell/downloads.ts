// Downloads the shell could not write (a full disk, a folder that cannot be written): the shell
// removes what was written and tells the page that started it, which tells the user.
import { toast } from './toast';

/** The page event of the shell, with the file's name in `detail.name`. */
export const DOWNLOAD_FAILED_EVENT = 'tabulexa:download-failed';

export function failedDownloadText(name: string): { title: string; description: string } {
  return { title: 'Αδυναμία αποθήκευσης', description: `Το αρχείο «${name}» δεν αποθηκεύτηκε στον φάκελο λήψεων.` };
}

/** Shows an error notice for every failed download of this page; returns the undo. */
export function reportFailedDownloads(target: Window = window): () => void {
  const onFailed = (event: Event) => {
    const detail = (event as CustomEvent<{ name?: unknown } | null>).detail;
    const name = typeof detail?.name === 'string' && detail.name !== '' ? detail.name : 'download';
    const { title, description } = failedDownloadText(name);
    toast.error(title, { description });
  };
  target.addEventListener(DOWNLOAD_FAILED_EVENT, onFailed);
  return () => target.removeEventListener(DOWNLOAD_FAILED_EVENT, onFailed);
}
