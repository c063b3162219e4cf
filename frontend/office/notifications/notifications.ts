// The fired target notifications narrowed to a customer category and a kind of target.
import type { TargetNotification } from '@/data/targets';
import { entryCode, type CategoryCustomer } from '@/shell/stores/categories';
import { toast } from '@/shell/toast';

export const ALL_CUSTOMERS = 'Όλοι οι πελάτες';

/** A category choice: a category record, or the all-customers record holding only its name. */
export interface CategoryChoice {
  name: string;
  customers?: CategoryCustomer[];
  color?: string;
  id?: number;
}

export type TargetTypeChoice = 'all' | 'relational' | 'thresholded';

export const TYPE_LABELS: Record<TargetTypeChoice, string> = {
  all: 'Όλοι οι στόχοι',
  relational: 'Συσχετιζόμενοι',
  thresholded: 'Οριοθετημένοι',
};

export const allCustomers = (): CategoryChoice => ({ name: ALL_CUSTOMERS });

/** The entries of the chosen category's customers (all when none is chosen), then of the chosen kind. */
export function filterNotifications(list: TargetNotification[], category: CategoryChoice, type: TargetTypeChoice): TargetNotification[] {
  let shown = list;
  if (category.name !== ALL_CUSTOMERS) {
    const codes = new Set((category.customers ?? []).map((c) => Number(entryCode(c))));
    shown = shown.filter((n) => codes.has(Number(n.CMPCODE)));
  }
  if (type !== 'all') shown = shown.filter((n) => n.type === type);
  return shown;
}

const checkFormat = new Intl.DateTimeFormat('el-GR', { year: 'numeric', month: 'long', day: 'numeric', hour: '2-digit', minute: '2-digit' });

export function checkTimeText(lastCheck: Date | null): string {
  return lastCheck === null ? '' : checkFormat.format(lastCheck);
}

export function emptyText(achieved: boolean, category: CategoryChoice): string {
  const text = achieved ? 'Δεν υπάρχουν επιτευγμένες ειδοποιήσεις' : 'Δεν υπάρχουν μη επιτευγμένες ειδοποιήσεις';
  return category.name === ALL_CUSTOMERS ? text : `${text} πελατών της κατηγορίας ${category.name}`;
}

/** Text without accents, in lower case, for searching. */
export function searchable(text: string): string {
  return text.normalize('NFD').replace(/\p{Diacritic}/gu, '').toLocaleLowerCase('el-GR');
}

export function matchesSearch(text: string, query: string): boolean {
  return searchable(text).includes(searchable(query.trim()));
}

export const RECHECK_NOTICE_DELAY_MS = 350;

interface TargetChecker {
  targets: unknown[];
  checkAllTargets(): Promise<void>;
}

/** The re-check of the targets; resolves once its notice is shown. */
export async function recheckTargets(store: TargetChecker, delay = (ms: number) => new Promise<void>((r) => setTimeout(r, ms))): Promise<void> {
  if (store.targets.length === 0) {
    toast.warning('Δεν υπάρχουν στόχοι', { description: 'Πρέπει να δημιουργήσετε έναν τουλάχιστον στόχο πρωτού προβείτε σε επανέλεγχο.' });
    return;
  }
  await store.checkAllTargets();
  await delay(RECHECK_NOTICE_DELAY_MS);
  toast.success('Επιτυχής επανέλεγχος στόχων', { description: 'Οι στόχοι ελέγχθηκαν και ενημερώθηκαν.' });
}
