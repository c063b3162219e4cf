// The open customer: its row, analyses, target metrics and ratios; the analysis period;
// customer search; and the recently opened customers kept in the store file.
import { defineStore } from 'pinia';
import { ref } from 'vue';
import { currentWindowLabel, getLocalStore, runSqlQuery, toast } from '@/shell';
import { lendStore, optionalStore } from '@/shell/stores/registry';
import type { LentDatabaseSettings } from '@/shell/stores/lent';
import type { CalendarDate } from './sql/values';
import { customerRowQuery, splitCounterparties, splitSeries } from './statements/summary';
import type { VatRow } from './statements/vat';
import { bookStatement, customerRow, defaultPeriod, sendFigureStatements, vatStatementQuery } from './customerLoad';
import { loadKey, takeEarlyLoad } from './earlyLoad';
import { entryYearsQuery, yearPnlQuery } from './statements/pnl';
import { customerSearchQuery, recentOrOldestCustomersQuery } from './statements/lookup';
import { targetMetricsQuery, type TargetMetricsRow } from './statements/targetMetrics';
import { customerRatiosQuery } from './statements/ratios';
import type { FilledKpiGroup } from './kpiDefinitions';

/** A row of the companies table, every column. */
export interface CmpRow {
  CMPCODE: number;
  CMPNAME?: string | null;
  VAT?: string | null;
  CMPCATG?: number | null;
  DIAKTITL?: string | null;
  LASTLOGON?: string | null;
  FRDATE?: string | null;
  MINUTES?: number | null;
  EMAIL?: string | null;
  [column: string]: unknown;
}

export interface Period {
  start: CalendarDate;
  end: CalendarDate;
}

export type Row = Record<string, unknown>;

export interface CustomerData {
  cards: Row[];
  fpa: VatRow[];
  ebidta: [Row[], Row[]];
  incomeExpenses: Row[];
  topOfeiles: Row[];
  topUpoxreoseis: Row[];
}

export const RECENT_CUSTOMERS_KEY = 'recentCustomers';
/** The user whose list `recentCustomers` holds: one user's list is never shown to another. */
export const RECENT_OWNER_KEY = 'recentCustomersOwner';
const RECENT_LIMIT = 5;

interface CategoriesStore {
  getCustomerCategory(code: number | string): unknown;
}

function customerCategoryOf(code: unknown): unknown {
  try {
    return optionalStore<CategoriesStore>('categories')?.getCustomerCategory(code as number) ?? null;
  } catch {
    return null;
  }
}

/** The accounting database's name, from the connection settings the user gave at sign-in. */
function databaseName(): string {
  return optionalStore<LentDatabaseSettings>('databaseSettings')?.databaseSettings.database ?? '';
}

export { defaultPeriod, usesMonthlyVat } from './customerLoad';

function isMainWindow(): boolean {
  try {
    return currentWindowLabel() === 'main';
  } catch {
    return false;
  }
}

export const useCustomerStore = defineStore('customerStore', () => {
  const customer = ref<CmpRow | null>(null);
  const customerData = ref<CustomerData | null>(null);
  const customerCategory = ref<unknown>(null);
  const targetMetrics = ref<TargetMetricsRow | null | undefined>(null);
  const kpis = ref<FilledKpiGroup[]>([]);
  const period = ref<Period>(defaultPeriod());
  const recentCustomers = ref<CmpRow[]>([]);
  /** The signed-in user the list belongs to (null: not known, as before sign-in). */
  let recentOwner: string | null = null;

  async function saveRecent(list: CmpRow[]): Promise<void> {
    const store = await getLocalStore();
    await store.set(RECENT_CUSTOMERS_KEY, list);
    if (recentOwner !== null) await store.set(RECENT_OWNER_KEY, recentOwner);
    await store.save();
  }

  async function getTargetMetrics(codes: ReadonlyArray<number | string>): Promise<TargetMetricsRow[]> {
    if (codes.length === 0) return [];
    return runSqlQuery<TargetMetricsRow[]>(targetMetricsQuery(codes));
  }

  async function loadFpaData(code: number | string, frdate: unknown, year: number): Promise<VatRow[]> {
    return runSqlQuery<VatRow[]>(vatStatementQuery(code, frdate, year));
  }

  /** Puts a customer (the one shown, unless another row is given) first in the recent customers. */
  async function storeRecentCustomer(row: CmpRow | null = customer.value): Promise<void> {
    const current = row;
    if (!current) return;
    try {
      const list = [...recentCustomers.value];
      const index = list.findIndex((c) => Number(c.CMPCODE) === Number(current.CMPCODE));
      if (index >= 0) {
        list.splice(index, 1);
        list.unshift(current);
      } else {
        list.unshift(current);
        if (list.length > RECENT_LIMIT) list.pop();
      }
      recentCustomers.value = list;
      await saveRecent(list);
    } catch (error) {
      console.error(error);
      throw new Error('Failed to store recent customer');
    }
  }

  async function removeRecentCustomer(code: number | string): Promise<void> {
    try {
      recentCustomers.value = recentCustomers.value.filter((c) => Number(c.CMPCODE) !== Number(code));
      await saveRecent(recentCustomers.value);
    } catch (error) {
      console.error(error);
      throw new Error('Failed to remove recent customer');
    }
  }

  /** Reads the stored list for `owner` (the signed-in user's id); a list another user left is not shown. */
  async function loadRecentCustomers(owner: number | string | null = null): Promise<void> {
    try {
      recentOwner = owner === null ? null : String(owner);
      const store = await getLocalStore();
      const storedOwner = await store.get<string>(RECENT_OWNER_KEY);
      if (recentOwner !== null && storedOwner !== undefined && storedOwner !== null && String(storedOwner) !== recentOwner) return;
      const stored = await store.get<CmpRow[]>(RECENT_CUSTOMERS_KEY);
      if (stored !== undefined && stored !== null) recentCustomers.value = stored;
    } catch (error) {
      console.error(error);
      throw new Error('Fail to load recent customers');
    }
  }

  // Each load takes a number; one that a later load has overtaken writes nothing.
  let latestLoad = 0;
  /**
   * The load under way and what it loads: a call for the same customer and period joins it.
   * `shown` gives the row once the figures are set (null when the load shows nothing).
   */
  let underWay: { key: string; shown: Promise<CmpRow | null>; done: Promise<void> } | undefined;

  /**
   * Loads a customer and its figures. By code, the row goes out together with the statements that
   * need only the code; the one its book type decides goes with them too when the recent customers
   * know that type (it is sent again, the right one, if the fresh row says otherwise), else as soon
   * as the row is in. The figures are set as soon as the statements the overview draws are in;
   * the target metrics (the targets tab's) follow when theirs is. `onShown` is told as soon as the
   * figures are set, before the customer is recorded among the recent ones. A call for the
   * customer and period of the load under way joins it (sending nothing), told as that load is;
   * one for the customer, period and year of a load the window sent early takes its replies.
   */
  async function loadCustomer(value: number | string, column = 'CMPCODE', onShown?: (row: CmpRow) => void): Promise<void> {
    const key = JSON.stringify([column, String(value), period.value]);
    if (underWay?.key === key) {
      const { shown, done } = underWay;
      const row = await shown;
      if (row) onShown?.(row);
      await done;
      return;
    }
    let tell!: (row: CmpRow | null) => void;
    const shown = new Promise<CmpRow | null>((resolve) => { tell = resolve; });
    const done = runLoad(value, column, (row) => {
      tell(row);
      onShown?.(row);
    });
    done.then(() => tell(null), () => tell(null)); // a load that showed nothing
    underWay = { key, shown, done };
    try {
      await done;
    } finally {
      if (underWay?.done === done) underWay = undefined;
    }
  }

  async function runLoad(value: number | string, column: string, onShown?: (row: CmpRow) => void): Promise<void> {
    const load = ++latestLoad;
    try {
      const year = new Date().getFullYear();
      const byCode = column === 'CMPCODE';
      const early = byCode ? takeEarlyLoad(loadKey(value, period.value, year)) : undefined;
      const rowReply = early?.row ?? runSqlQuery<CmpRow | []>(customerRowQuery(column, value), true);
      const first = byCode ? undefined : customerRow(await rowReply, column, value);
      if (load !== latestLoad) return;
      const code = first ? first.CMPCODE : value;
      // Sent together: the three monthly series come from one pass over the two years' lines,
      // the two counterparty lists from one pass over every line.
      const { cards: cardsReply, series: seriesReply, metrics: metricsReply } = early ?? sendFigureStatements(runSqlQuery, code, period.value, year);
      metricsReply.catch(() => undefined); // waited for once the figures are set
      const known = early ? undefined : recentCustomers.value.find((c) => Number(c.CMPCODE) === Number(code));
      const guess = known ? bookStatement(runSqlQuery, known, code, year) : undefined;
      const guessReply = guess?.run();
      guessReply?.catch(() => undefined); // a guess the row overrules is not waited for
      const withBook = rowReply.then(async (reply) => {
        const row = customerRow(reply, column, value);
        if (early) return { row, book: await early.book };
        const book = bookStatement(runSqlQuery, row, code, year);
        return { row, book: await (guessReply && guess!.kind === book.kind ? guessReply : book.run()) };
      });
      const [{ row, book: [fpa, counterparties] }, cards, series] = await Promise.all([withBook, cardsReply, seriesReply]);
      if (load !== latestLoad) return;
      const [ebidtaNow, ebidtaBefore, incomeExpenses] = splitSeries(series, year);
      const [topOfeiles, topUpoxreoseis] = splitCounterparties(counterparties);
      customer.value = row;
      customerData.value = {
        cards, fpa, ebidta: [ebidtaNow, ebidtaBefore], incomeExpenses, topOfeiles, topUpoxreoseis,
      };
      customerCategory.value = customerCategoryOf(row.CMPCODE);
      targetMetrics.value = null; // not known yet: the previous customer's are not this one's
      onShown?.(row);
      const recorded = isMainWindow() ? storeRecentCustomer(row) : undefined;
      recorded?.catch(() => undefined); // waited for below
      const metrics = await metricsReply;
      if (load === latestLoad) targetMetrics.value = metrics[0];
      await recorded;
    } catch (error) {
      console.error('Error loading customer:', error);
      throw new Error('Failed to load customer data');
    }
  }

  function searchCustomer(byVat: boolean, term: string, n: number | string = 5): Promise<Row[]> {
    const database = databaseName();
    return Promise.resolve().then(() => runSqlQuery<Row[]>(customerSearchQuery(database, byVat, term, n)));
  }

  function getYears(code: number | string): Promise<Row[]> {
    return Promise.resolve().then(() => runSqlQuery<Row[]>(entryYearsQuery(code)));
  }

  async function loadPnlForYear(year: number, unified = false): Promise<Row | []> {
    const current = customer.value;
    if (!current) throw new Error('No customer is open');
    const usePeriod = unified || year === new Date().getFullYear();
    const { start, end } = period.value;
    const from = usePeriod ? { month: start.month, day: start.day } : { month: 1, day: 1 };
    const to = usePeriod ? { month: end.month, day: end.day } : { month: 12, day: 31 };
    return runSqlQuery<Row | []>(yearPnlQuery(current.CMPCODE, year, from, to), true);
  }

  async function loadRecentOrOldestCustomersFromDatabase(n: number | string = 5, recentFirst = true): Promise<Row[]> {
    try {
      const database = databaseName();
      const rows = await runSqlQuery<Row[]>(recentOrOldestCustomersQuery(database, n, recentFirst));
      if (!Array.isArray(rows)) return [];
      return rows.map((row) => ({ ...row, category: customerCategoryOf(row.CMPCODE) }));
    } catch (error) {
      console.error('Error loading recent/oldest customers:', error);
      return [];
    }
  }

  async function getCustomerKPIs(): Promise<void> {
    const current = customer.value;
    if (!current) throw new Error('No customer is open');
    if (current.CMPCATG === 2) {
      toast.error('Αδυναμία υπολογισμού των KPIs', {
        description: 'Η παρακολούθηση των KPIs δεν είναι διαθέσιμη για πελάτες με απλογραφικά βιβλία.',
      });
      return;
    }
    const { start, end } = period.value;
    const reply = await runSqlQuery(customerRatiosQuery(current.CMPCODE, start, end), true);
    // The catalogue is the KPIs tab's alone: it loads with the tab's first statement.
    const { fillKpis } = await import('./kpiDefinitions');
    kpis.value = fillKpis(reply);
  }

  /** At sign-out: what belonged to the user leaves memory (the stored list stays, under its owner). */
  function forgetUser(): void {
    customer.value = null;
    customerData.value = null;
    recentCustomers.value = [];
    recentOwner = null;
  }

  return {
    customer, customerData, customerCategory, targetMetrics, kpis, period, recentCustomers,
    loadCustomer, loadFpaData, searchCustomer, getYears, loadPnlForYear,
    loadRecentOrOldestCustomersFromDatabase, getTargetMetrics, getCustomerKPIs,
    loadRecentCustomers, storeRecentCustomer, removeRecentCustomer, forgetUser,
  };
});

// The shell's layouts show the open customer and the recent ones once this module has loaded.
lendStore(useCustomerStore);
