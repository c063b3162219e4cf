// What the office's landing view shows: office-wide statistics, the categories marked for
// the dashboard with their customers, and a picture and a clip drawn at random.
// Loads once; loads again only when forced, or after a failed load.
import { defineStore } from 'pinia';
import { computed, ref, watch } from 'vue';
import { runSqlQuery } from '@/shell/bridge';
import { useCategoriesStore, type DashboardCategory } from '@/shell/stores/categories';
import { useUserStore } from '@/shell/stores/user';
import { dashboardStatements } from './statements';

export interface CustomerCategoryRow { category?: number; CustomerCount: number }
export interface CustomerPerYearRow { Year?: number; CustomerCount: number }
export interface CustomerMinutesRow { CMPNAME?: string; CMPCODE: number; MINUTES?: number }
export interface WritesPerCustomerYearRow { Year?: number; CMPCODE: number; CMPNAME?: string; WriteCount: number }
export interface WritesPerMonthYearRow { year?: number; month?: number; value?: number }

export const VIDEO_COUNT = 5;
export const IMAGE_COUNT = 3;

/** A whole number from 1 to `n`, each equally likely. */
function draw(n: number): number {
  return Math.floor(Math.random() * n) + 1;
}

export const useDashboardStore = defineStore('dashboard', () => {
  const categories = ref<DashboardCategory[]>([]);
  const customerCategories = ref<CustomerCategoryRow[]>([]);
  const customerPerYear = ref<CustomerPerYearRow[]>([]);
  const currentPreviousYear = ref<CustomerPerYearRow[]>([]);
  const customerMinutes = ref<CustomerMinutesRow[]>([]);
  const writesPerCustomerYear = ref<WritesPerCustomerYearRow[]>([]);
  const writesPerMonthYear = ref<WritesPerMonthYearRow[]>([]);
  const videoName = ref('');
  const imageName = ref('');
  const isLoading = ref(false);
  const isLoadingCharts = ref(false);
  const isLoadingCategories = ref(false);
  const hasLoaded = ref(false);
  const lastFetchTime = ref<Date | null>(null);
  const error = ref<unknown>(null);

  /** True before any successful load, or when strictly more than `minutes` have passed since it. */
  const isDataStale = computed(() => {
    const last = lastFetchTime.value;
    return (minutes = 30): boolean => last === null || Date.now() - last.getTime() > minutes * 60_000;
  });

  const lastFetchTimeFormatted = computed(() => lastFetchTime.value?.toLocaleString('el-GR') ?? null);

  const isAnyLoading = computed(() => isLoading.value || isLoadingCharts.value || isLoadingCategories.value);

  function setRandomMedia(): void {
    videoName.value = `/video/accounting${draw(VIDEO_COUNT)}.mp4`;
    imageName.value = `/images/accountant${draw(IMAGE_COUNT)}.png`;
  }

  // A chart load that a later one has overtaken stores nothing.
  let latestChartLoad = 0;

  async function fetchChartData(): Promise<void> {
    const load = ++latestChartLoad;
    isLoadingCharts.value = true;
    try {
      const [categoriesRows, perYear, minutes, perCustomerYear, perMonthYear] = await Promise.all([
        runSqlQuery<CustomerCategoryRow[]>(dashboardStatements.customerCategories()),
        runSqlQuery<CustomerPerYearRow[]>(dashboardStatements.customerPerYear()),
        runSqlQuery<CustomerMinutesRow[]>(dashboardStatements.customerMinutes()),
        runSqlQuery<WritesPerCustomerYearRow[]>(dashboardStatements.writesPerCustomerYear()),
        runSqlQuery<WritesPerMonthYearRow[]>(dashboardStatements.writesPerMonthYear()),
      ]);
      if (load !== latestChartLoad) return;
      customerCategories.value = categoriesRows;
      customerPerYear.value = perYear;
      currentPreviousYear.value = perYear.slice(0, 2);
      customerMinutes.value = minutes;
      writesPerCustomerYear.value = perCustomerYear;
      writesPerMonthYear.value = perMonthYear;
    } catch (failure) {
      console.error('Error loading chart data:', failure);
      throw failure;
    } finally {
      if (load === latestChartLoad) isLoadingCharts.value = false;
    }
  }

  async function fetchCategoriesData(): Promise<void> {
    isLoadingCategories.value = true;
    try {
      categories.value = await useCategoriesStore().getCategoriesForDashboard();
    } catch (failure) {
      console.error('Error loading categories data:', failure);
      throw failure;
    } finally {
      isLoadingCategories.value = false;
    }
  }

  async function fetchDashboardData(force = false): Promise<void> {
    if (hasLoaded.value && !force) return;
    isLoading.value = true;
    error.value = null;
    setRandomMedia();
    try {
      // Both halves run to their end; the first failure to arrive decides.
      let failed: { reason: unknown } | undefined;
      const settle = (half: Promise<void>) => half.catch((reason: unknown) => { failed ??= { reason }; });
      await Promise.all([settle(fetchChartData()), settle(fetchCategoriesData())]);
      if (failed) throw failed.reason;
      hasLoaded.value = true;
      lastFetchTime.value = new Date();
    } catch (failure) {
      console.error('Error loading dashboard data:', failure);
      error.value = failure;
      hasLoaded.value = false;
    } finally {
      isLoading.value = false;
    }
  }

  function forceRefresh(): Promise<void> {
    return fetchDashboardData(true);
  }

  async function refreshIfStale(minutes = 30): Promise<void> {
    if (isDataStale.value(minutes)) await forceRefresh();
  }

  function clearCache(): void {
    hasLoaded.value = false;
    lastFetchTime.value = null;
    error.value = null;
  }

  function clearAllData(): void {
    categories.value = [];
    customerCategories.value = [];
    customerPerYear.value = [];
    currentPreviousYear.value = [];
    customerMinutes.value = [];
    writesPerCustomerYear.value = [];
    writesPerMonthYear.value = [];
    videoName.value = '';
    imageName.value = '';
    clearCache();
  }

  // The content belongs to the signed-in session: once nobody is signed in, nothing of it stays.
  watch(() => useUserStore().token, (token) => { if (token === null) clearAllData(); });

  return {
    categories, customerCategories, customerPerYear, currentPreviousYear, customerMinutes,
    writesPerCustomerYear, writesPerMonthYear, videoName, imageName,
    isLoading, isLoadingCharts, isLoadingCategories, hasLoaded, lastFetchTime, error,
    isDataStale, lastFetchTimeFormatted, isAnyLoading,
    fetchDashboardData, forceRefresh, refreshIfStale, fetchChartData, fetchCategoriesData,
    setRandomMedia, clearCache, clearAllData,
  };
});

export type DashboardStore = ReturnType<typeof useDashboardStore>;
