import { afterEach, describe, expect, it, vi } from 'vitest';
import { toast } from './toast';
import { DOWNLOAD_FAILED_EVENT, reportFailedDownloads } from './downloads';

vi.mock('./toast', () => ({ toast: { error: vi.fn() } }));

describe('failed downloads', () => {
  let undo: (() => void) | undefined;
  afterEach(() => {
    undo?.();
    vi.mocked(toast.error).mockClear();
  });

  it('shows an error notice naming the file, for each failure, and nothing once undone', () => {
    undo = reportFailedDownloads();
    const cases: [unknown, string][] = [
      [{ name: 'pnl-Άλφα-2024-2025.csv' }, 'pnl-Άλφα-2024-2025.csv'],
      [{ name: '' }, 'download'],
      [null, 'download'],
      [{ name: 7 }, 'download'],
    ];
    for (const [detail, shown] of cases) {
      window.dispatchEvent(new CustomEvent(DOWNLOAD_FAILED_EVENT, { detail }));
      expect(toast.error).toHaveBeenLastCalledWith('Αδυναμία αποθήκευσης',
        { description: `Το αρχείο «${shown}» δεν αποθηκεύτηκε στον φάκελο λήψεων.` });
    }
    expect(toast.error).toHaveBeenCalledTimes(cases.length);
    undo();
    undo = undefined;
    window.dispatchEvent(new CustomEvent(DOWNLOAD_FAILED_EVENT, { detail: { name: 'x.csv' } }));
    expect(toast.error).toHaveBeenCalledTimes(cases.length);
  });
});
