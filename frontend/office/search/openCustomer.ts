// Opening a customer's page from a list: in this window, or in a customer window.
import { useRouter } from 'vue-router';
import { useAbility } from '@casl/vue';
import type { PermissionAbility } from '@/shell/ability';
import { useWindowStore } from '@/shell/stores/window';
import { toast } from '@/shell/toast';

export interface OpenableCustomer {
  CMPCODE: number | string;
  CMPNAME?: string | null;
  CMPCATG?: number | string | null;
}

export interface OpenOptions {
  /** In a new customer window instead of this one. */
  newWindow?: boolean;
  /** Refuse double-entry customers to users without "view all book types". */
  checkBookType?: boolean;
}

/** The in-app path of a customer's page. */
export function customerPath(code: number | string): string {
  return `/customer/${encodeURIComponent(String(code))}`;
}

/** True when the row is a double-entry customer that the user may not open. */
export function isRefusedBookType(row: Pick<OpenableCustomer, 'CMPCATG'>, ability: Pick<PermissionAbility, 'can'>): boolean {
  return Number(row.CMPCATG) === 3 && !ability.can('view all book types');
}

export function useCustomerOpener() {
  const router = useRouter();
  const windows = useWindowStore();
  const ability = useAbility<PermissionAbility>();

  /** Opens the row's customer; false when the permission test refused it. */
  function openCustomer(row: OpenableCustomer, options: OpenOptions = {}): boolean {
    if (options.checkBookType && isRefusedBookType(row, ability)) {
      toast.error('Αδυναμία προβολής', { description: 'Δεν έχετε δικαίωμα προβολής πελατών με διπλογραφικά βιβλία.' });
      return false;
    }
    const path = customerPath(row.CMPCODE);
    if (options.newWindow) {
      // Customer windows are addressed by their full in-app address, like the sidebar's.
      void windows.openWindow(`${window.location.origin}${router.resolve(path).href}`, row.CMPNAME ?? '');
    } else {
      void router.push(path);
    }
    return true;
  }

  return { openCustomer };
}
