// The account picker of the analysis: years, per-year search and quick picks, the selection of
// accounts per year, and the monthly series the selection turns into.
import { reactive, ref, type Ref } from 'vue';
import { runSqlQuery } from '@/shell';
import { useCustomerStore } from '@/data/customerStore';
import {
  accountChildrenQuery, accountMonthlySeriesQuery, accountRootsQuery, BRANCH_CODE_LENGTH,
  type AccountMonthRow, type AccountRow,
} from '@/data/statements/accounts';

/** One account of one year card, as the tree and the selection hold it. */
export interface AccountNode {
  value: string;
  CMPCODE: number;
  /** "[code]", three no-break spaces, the description. */
  label: string;
  year: number;
  loaded?: boolean;
  open?: boolean;
  /** A children statement is under way. */
  loading?: boolean;
  children?: AccountNode[];
}

/** One line of the chart: "year - label" and twelve amounts, January to December. */
export interface ChartSeries {
  name: string;
  data: number[];
}

export const QUICK_PICK_CODES: readonly string[] = ['30', '38', '50', '60', '64', '70'];

export function accountLabel(code: string, description: unknown): string {
  return `[${code}]\u00a0\u00a0\u00a0${typeof description === 'string' ? description : ''}`;
}

export function isBranch(node: Pick<AccountNode, 'value'>): boolean {
  return node.value.length <= BRANCH_CODE_LENGTH;
}

function toNode(row: AccountRow, year: number): AccountNode {
  return { value: String(row.value), CMPCODE: Number(row.CMPCODE), label: accountLabel(String(row.value), row.label), year, loaded: false, open: false };
}

/** The selection entry of `node` in `year`, without the node's tree state. */
function entry(node: AccountNode, year = node.year): AccountNode {
  return { value: node.value, CMPCODE: node.CMPCODE, label: node.label, year };
}

const has = (selection: readonly AccountNode[], code: string, year: number) =>
  selection.some((e) => e.value === code && e.year === year);

/** The roots a card shows for its search text: code or label containing it, case aside. */
export function filterRoots<T extends Pick<AccountNode, 'value' | 'label'>>(roots: readonly T[], search: string): T[] {
  const term = search.trim().toLowerCase();
  if (term === '') return [...roots];
  return roots.filter((r) => r.value.toLowerCase().includes(term) || r.label.toLowerCase().includes(term));
}

/** The selection after ticking (`ticked`) or unticking `node`. */
export function checkAccount(
  selection: readonly AccountNode[],
  node: AccountNode,
  ticked: boolean,
  unified: boolean,
  years: readonly number[],
): AccountNode[] {
  if (!ticked) {
    return selection.filter((e) => e.value !== node.value || (!unified && e.year !== node.year));
  }
  const next = [...selection];
  for (const year of unified ? years : [node.year]) {
    if (!has(next, node.value, year)) next.push(entry(node, year));
  }
  return next;
}

/** The quick picks shown pressed in the card of `year`. */
export function pressedQuickPicks(selection: readonly AccountNode[], year: number, unified: boolean): string[] {
  const codes = selection.filter((e) => unified || e.year === year).map((e) => e.value);
  return [...new Set(codes)];
}

/** The selection after the quick-pick group of `year` reports `pressed`. */
export function pressQuickPicks(
  selection: readonly AccountNode[],
  year: number,
  pressed: readonly string[],
  unified: boolean,
  years: readonly number[],
  quickPicks: readonly AccountNode[],
): AccountNode[] {
  const pick = (code: string) => quickPicks.find((q) => q.value === code);
  if (unified) {
    const next: AccountNode[] = [];
    for (const code of new Set(pressed)) {
      const root = pick(code);
      if (root) for (const y of years) next.push(entry(root, y));
    }
    return next;
  }
  const next = selection.filter((e) => e.year !== year || pressed.includes(e.value));
  for (const code of pressed) {
    const root = pick(code);
    if (root && !has(next, code, year)) next.push(entry(root, year));
  }
  return next;
}

/** Every distinct account, from its first entry, once per year in `years`. */
export function unifySelection(selection: readonly AccountNode[], years: readonly number[]): AccountNode[] {
  const firsts = new Map<string, AccountNode>();
  for (const e of selection) if (!firsts.has(e.value)) firsts.set(e.value, e);
  const sorted = [...years].sort((a, b) => a - b);
  return [...firsts.values()].flatMap((e) => sorted.map((y) => entry(e, y)));
}

/** The years of the selection in the order of their first entry. */
export function selectionYears(selection: readonly AccountNode[]): number[] {
  return [...new Set(selection.map((e) => e.year))];
}

/** The distinct codes of the selection, in order. */
export function selectionCodes(selection: readonly AccountNode[]): string[] {
  return [...new Set(selection.map((e) => e.value))];
}

function amount(row: Record<string, unknown>, code: string): number {
  let value: unknown = row[code];
  // FOR JSON PATH nests a column whose name holds dots.
  if (value === undefined && code.includes('.')) {
    value = code.split('.').reduce<unknown>((v, key) => (v && typeof v === 'object' ? (v as Record<string, unknown>)[key] : undefined), row);
  }
  const n = Number(value ?? 0);
  return Number.isFinite(n) ? n : 0;
}

/** The chart series of the selection from the monthly rows of each of its years. */
export function shapeSeries(selection: readonly AccountNode[], rowsOfYear: ReadonlyMap<number, readonly AccountMonthRow[]>): ChartSeries[] {
  const series: ChartSeries[] = [];
  for (const year of selectionYears(selection)) {
    const rows = rowsOfYear.get(year) ?? [];
    for (const e of selection.filter((x) => x.year === year)) {
      const data = new Array<number>(12).fill(0);
      for (const row of rows) {
        const month = Number(row.month);
        if (Number.isInteger(month) && month >= 1 && month <= 12) data[month - 1] = amount(row, e.value);
      }
      series.push({ name: `${year} - ${e.label}`, data });
    }
  }
  return series;
}

/** Opens or closes a branch and (re)loads its children; a failure keeps what it had. */
export async function loadChildren(node: AccountNode, open: boolean): Promise<void> {
  node.open = open;
  node.loading = true;
  try {
    const rows = await runSqlQuery<AccountRow[]>(accountChildrenQuery(node.CMPCODE, node.value));
    if (Array.isArray(rows) && rows.length > 0) {
      node.children = rows.map((r) => toNode(r, node.year));
      node.loaded = true;
    }
  } catch (error) {
    console.error(error);
  } finally {
    node.loading = false;
  }
}

export interface AccountTree {
  roots: Ref<AccountRow[]>;
  /** Whether the roots statement has answered (an empty answer included). */
  rootsLoaded: Ref<boolean>;
  quickPicks: Ref<AccountNode[]>;
  availableYears: Ref<number[]>;
  selectedYears: Ref<number[]>;
  searches: Record<number, string>;
  unified: Ref<boolean>;
  selection: Ref<AccountNode[]>;
  start(): Promise<void>;
  rootsOf(year: number): AccountNode[];
  shownRoots(year: number): AccountNode[];
  setSelectedYears(years: readonly number[]): void;
  check(ticked: boolean, node: AccountNode): Promise<void>;
  pressed(year: number): string[];
  press(year: number, codes: readonly string[]): Promise<void>;
  setUnified(on: boolean): Promise<void>;
  type(year: number, text: string): void;
  clearSearch(year: number): void;
  clearYear(year: number): Promise<void>;
  removeYear(year: number): void;
  clearYears(): void;
  /** The latest recomputation (for callers that wait for the chart). */
  settled(): Promise<void>;
}

/** The picker's state; `report` receives the series after every change of the selection. */
export function useAccountTree(report: (series: ChartSeries[]) => void): AccountTree {
  const customers = useCustomerStore();
  const roots = ref<AccountRow[]>([]);
  const rootsLoaded = ref(false);
  const quickPicks = ref<AccountNode[]>([]);
  const availableYears = ref<number[]>([]);
  const selectedYears = ref<number[]>([]);
  const searches = reactive<Record<number, string>>({});
  const unified = ref(false);
  const selection = ref<AccountNode[]>([]);
  const cards = reactive(new Map<number, AccountNode[]>());
  let run = 0;
  let latest: Promise<void> = Promise.resolve();

  const company = (): number | undefined => {
    const code = customers.customer?.CMPCODE;
    return code === undefined || code === null ? undefined : Number(code);
  };

  async function start(): Promise<void> {
    const code = company();
    if (code === undefined) return;
    await Promise.all([
      customers.getYears(code).then((rows) => {
        availableYears.value = rows.map((r) => Number(r.year)).filter((y) => Number.isInteger(y)).sort((a, b) => a - b);
      }, (error) => console.error(error)),
      runSqlQuery<AccountRow[]>(accountRootsQuery(code)).then((rows) => {
        const list = Array.isArray(rows) ? rows : [];
        roots.value = list;
        rootsLoaded.value = true;
        quickPicks.value = list.filter((r) => QUICK_PICK_CODES.includes(String(r.value))).map((r) => toNode(r, 0));
        cards.clear();
        for (const year of selectedYears.value) makeCard(year);
      }, (error) => console.error(error)),
    ]);
  }

  // Each year card holds its own root nodes, so that a branch opened in one card stays closed in the others.
  function makeCard(year: number): void {
    if (!cards.has(year)) cards.set(year, roots.value.map((r) => toNode(r, year)));
  }

  const rootsOf = (year: number): AccountNode[] => cards.get(year) ?? [];

  const shownRoots = (year: number) => filterRoots(rootsOf(year), searches[year] ?? '');

  function buildSeries(): Promise<void> {
    const mine = ++run;
    const chosen = selection.value.map((e) => ({ ...e }));
    const work = (async () => {
      if (chosen.length === 0) {
        report([]);
        return;
      }
      const code = chosen[0].CMPCODE;
      const codes = selectionCodes(chosen);
      const years = selectionYears(chosen);
      try {
        const answers = await Promise.all(years.map((y) => runSqlQuery<AccountMonthRow[]>(accountMonthlySeriesQuery(code, y, codes))));
        if (mine !== run) return;
        const rowsOfYear = new Map(years.map((y, i) => [y, Array.isArray(answers[i]) ? answers[i] : []] as const));
        report(shapeSeries(chosen, rowsOfYear));
      } catch (error) {
        console.error(error);
      }
    })();
    latest = work;
    return work;
  }

  function setSelectedYears(years: readonly number[]): void {
    const next = [...new Set(years.map(Number))].sort((a, b) => a - b);
    for (const year of next) {
      if (searches[year] === undefined) searches[year] = '';
      makeCard(year);
    }
    for (const year of selectedYears.value) {
      if (!next.includes(year)) {
        cards.delete(year);
        delete searches[year];
      }
    }
    selectedYears.value = next;
  }

  async function check(ticked: boolean, node: AccountNode): Promise<void> {
    selection.value = checkAccount(selection.value, node, ticked, unified.value, selectedYears.value);
    await buildSeries();
  }

  async function press(year: number, codes: readonly string[]): Promise<void> {
    selection.value = pressQuickPicks(selection.value, year, codes, unified.value, selectedYears.value, quickPicks.value);
    await buildSeries();
  }

  async function setUnified(on: boolean): Promise<void> {
    unified.value = on;
    if (on) {
      const first = selectedYears.value[0];
      const text = first === undefined ? '' : searches[first] ?? '';
      for (const year of selectedYears.value) searches[year] = text;
      if (selection.value.length > 0) selection.value = unifySelection(selection.value, selectedYears.value);
    }
    if (selection.value.length > 0) await buildSeries();
  }

  function type(year: number, text: string): void {
    if (unified.value) for (const y of selectedYears.value) searches[y] = text;
    searches[year] = text;
  }

  async function clearYear(year: number): Promise<void> {
    searches[year] = '';
    selection.value = selection.value.filter((e) => e.year !== year);
    await buildSeries();
  }

  return {
    roots, rootsLoaded, quickPicks, availableYears, selectedYears, searches, unified, selection,
    start, rootsOf, shownRoots, setSelectedYears, check, press, setUnified, type, clearYear,
    pressed: (year) => pressedQuickPicks(selection.value, year, unified.value),
    clearSearch: (year) => { searches[year] = ''; },
    removeYear: (year) => setSelectedYears(selectedYears.value.filter((y) => y !== year)),
    clearYears: () => setSelectedYears([]),
    settled: () => latest,
  };
}
