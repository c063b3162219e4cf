// The customer page's rules: loading the customer of the route (again when the id changes), the
// tab list, the analysis period, the window's shortcuts and the clearing when the page is left.
import { computed, onBeforeUnmount, onMounted, ref, shallowRef, watch } from 'vue';
import { useRoute, useRouter, type RouteRecordNormalized } from 'vue-router';
import { useAbility } from '@casl/vue';
import { useEventListener } from '@vueuse/core';
import { useCustomerStore, type CmpRow, type Period } from '@/data/customerStore';
import { useTargetsStore } from '@/data/targets';
import { useCategoriesStore } from '@/shell/stores/categories';
import { toast } from '@/shell/toast';
import type { AppRouteMeta } from '@/shell/router';
import type { PermissionAbility } from '@/shell/ability';
import { useExportStore } from '@/customer/stores/export';
import { preloadOverviewCharts } from '@/customer/overview/preload';

export interface CustomerTab {
  name: string;
  title: string;
  description: string;
}

/** A child route as the router or the route table gives it. */
interface TabRoute {
  name?: unknown;
  meta?: unknown;
}

/** The child routes of `customer` offered as tabs: listed, allowed to the user, and of the customer's books. */
export function customerTabs(children: readonly TabRoute[], can: (key: string) => boolean, customer: Pick<CmpRow, 'CMPCATG'> | null): CustomerTab[] {
  return children.flatMap((child) => {
    const meta = (child.meta ?? {}) as AppRouteMeta;
    if (typeof child.name !== 'string' || meta.showInSidebar !== true) return [];
    if (meta.canKey && !can(meta.canKey)) return [];
    if (meta.restrictedBookType === true && customer?.CMPCATG !== 3) return [];
    return [{ name: child.name, title: meta.title ?? child.name, description: meta.description ?? '' }];
  });
}

function routeId(value: unknown): string | undefined {
  const id = Array.isArray(value) ? value[0] : value;
  return typeof id === 'string' && id !== '' ? id : undefined;
}

/** Which keys of the window the page answers, by the key's physical position (any keyboard layout). */
const SHORTCUTS: Record<string, 'export' | 'clear' | 'targets'> = { KeyE: 'export', KeyN: 'clear', KeyT: 'targets' };
const SHORTCUT_KEYS: Record<string, 'export' | 'clear' | 'targets'> = { e: 'export', n: 'clear', t: 'targets' };

export function useCustomerFrame() {
  const route = useRoute();
  const router = useRouter();
  const ability = useAbility<PermissionAbility>();
  const customerStore = useCustomerStore();
  const targetsStore = useTargetsStore();
  const categoriesStore = useCategoriesStore();
  const exportStore = useExportStore();

  const shownCustomer = shallowRef<CmpRow | null>(null);
  const hidden = ref(false);
  const startPeriod: Period = { start: { ...customerStore.period.start }, end: { ...customerStore.period.end } };

  let latestLoad = 0;

  /**
   * Loads the customer of `id`; the page takes the row as soon as its figures are in (before the
   * recent customers are saved), only when no later load began meanwhile. The overview's charts are
   * fetched meanwhile. The load asks nothing of the signed-in user (a customer window is still
   * restoring it): what the permissions decide is drawn from them as they arrive.
   */
  async function load(id: string): Promise<void> {
    const mine = ++latestLoad;
    if (route.name === 'general') preloadOverviewCharts();
    const show = (row: CmpRow | null) => {
      if (mine === latestLoad && row && Number(row.CMPCODE) === Number(id)) shownCustomer.value = row;
    };
    try {
      await customerStore.loadCustomer(id, 'CMPCODE', show);
      show(customerStore.customer);
    } catch {
      // The store has written why; the page stays as it was.
    }
  }

  const tabs = computed(() => {
    const parent = router.getRoutes().find((r: RouteRecordNormalized) => r.name === 'customer');
    return customerTabs(parent?.children ?? [], (key) => ability.can(key), shownCustomer.value);
  });

  const category = computed(() => {
    const code = shownCustomer.value?.CMPCODE;
    return code === undefined || code === null ? null : categoriesStore.getCustomerCategory(code);
  });

  function currentId(): string | undefined {
    return routeId(route.params.id);
  }

  /** A complete range from the picker: the store's period, and on the overview a new load. */
  function changePeriod(period: Period): void {
    customerStore.period = { start: { ...period.start }, end: { ...period.end } };
    const id = currentId();
    if (route.name === 'general' && id) void load(id);
  }

  function goToTab(name: string): void {
    void router.push({ name, params: { id: route.params.id } }).catch((error) => console.error(error));
  }

  async function recheckTargets(): Promise<void> {
    if (targetsStore.targets.length === 0) {
      toast.warning('Δεν υπάρχουν στόχοι', { description: 'Πρέπει να δημιουργήσετε έναν τουλάχιστον στόχο πρωτού προβείτε σε επανέλεγχο.' });
      return;
    }
    try {
      await targetsStore.checkAllTargets();
      toast.success('Επιτυχής επανέλεγχος στόχων', { description: 'Οι στόχοι ελέγχθηκαν και ενημερώθηκαν.' });
    } catch (error) {
      console.error(error);
    }
  }

  function onKeydown(event: KeyboardEvent): void {
    if (!event.ctrlKey || event.altKey || event.shiftKey || event.metaKey || event.repeat) return;
    const action = SHORTCUTS[event.code] ?? SHORTCUT_KEYS[event.key?.toLowerCase()];
    if (!action) return;
    event.preventDefault();
    if (action === 'export') goToTab('pdf-export');
    else if (action === 'clear') exportStore.clearExportList(true);
    else void recheckTargets();
  }

  useEventListener(window, 'keydown', onKeydown);

  onMounted(() => {
    const id = currentId();
    if (id) void load(id);
  });

  watch(() => route.params.id, (value, previous) => {
    const id = routeId(value);
    if (id && id !== routeId(previous)) void load(id);
  });

  onBeforeUnmount(() => {
    exportStore.clearExportList(false);
    customerStore.customer = null;
    customerStore.customerData = null;
    customerStore.customerCategory = null;
    customerStore.kpis = [];
  });

  return { shownCustomer, hidden, tabs, category, startPeriod, changePeriod, goToTab, recheckTargets, route };
}
