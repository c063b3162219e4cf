// Figures of the customer overview, derived from the rows `loadCustomer` left in the customer store.
import type { CmpRow, CustomerData, Row } from '@/data/customerStore';
import type { VatRow } from '@/data/statements/vat';

const currencyFormat = new Intl.NumberFormat('el-GR', {
  style: 'currency', currency: 'EUR', minimumFractionDigits: 0, maximumFractionDigits: 2,
});
const currencyCentsFormat = new Intl.NumberFormat('el-GR', { style: 'currency', currency: 'EUR' });
const percentFormat = new Intl.NumberFormat('el-GR', {
  style: 'percent', minimumFractionDigits: 0, maximumFractionDigits: 2,
});

/** A measure as a number: null, absent or unreadable values count as 0. */
export function num(value: unknown): number {
  if (value === null || value === undefined || value === '') return 0;
  const n = typeof value === 'number' ? value : Number(value);
  return Number.isFinite(n) ? n : 0;
}

/** Euro amount with 0 to 2 decimals ("1.234,5 €"). */
export function currencyText(value: unknown): string {
  return currencyFormat.format(num(value));
}

/** Euro amount with exactly 2 decimals ("1.234,50 €"). */
export function currencyCentsText(value: unknown): string {
  return currencyCentsFormat.format(num(value));
}

/** A fraction as a percentage with 0 to 2 decimals (0.1234 reads "12,34%"). */
export function percentText(fraction: number): string {
  return percentFormat.format(fraction);
}

export interface Growth {
  text: string;
  up: boolean;
}

/** Change of c against l as a percentage; `whenZero` is the text when l is 0 (the arrow is then up). */
export function growth(c: number, l: number, whenZero: string): Growth {
  if (l === 0) return { text: whenZero, up: true };
  return { text: percentText((c - l) / l), up: c > l };
}

export interface OverviewCard {
  id: string;
  title: string;
  icon: string;
  value: string;
  growth: Growth;
}

type CardsRow = Row | undefined;

const measure = (row: CardsRow, key: string) => num(row?.[key]);

function cardRows(data: CustomerData | null | undefined): [CardsRow, CardsRow] {
  const cards = data?.cards ?? [];
  return [cards[0], cards[1]];
}

/** True for single-entry books (`CMPCATG` 2). */
export function isSingleEntry(customer: CmpRow | null | undefined): boolean {
  return num(customer?.CMPCATG) === 2;
}

/** The basic cards card-0 to card-3; card-3 ("ΦΠΑ") is left out for single-entry books. */
export function basicCards(data: CustomerData | null | undefined, singleEntry: boolean): OverviewCard[] {
  const [now, before] = cardRows(data);
  const simple = (id: string, title: string, icon: string, key: string): OverviewCard => {
    const c = measure(now, key);
    const l = measure(before, key);
    return { id, title, icon, value: currencyText(c), growth: growth(c, l, '100%') };
  };
  const profitNow = measure(now, 'income') - measure(now, 'expenses');
  const profitBefore = measure(before, 'income') - measure(before, 'expenses');
  const profitGrowth = growth(profitNow, profitBefore, '100%');
  // The arrow of the profit card is up only when the earlier year had no figures at all, or it grew.
  profitGrowth.up = (measure(before, 'income') === 0 && measure(before, 'expenses') === 0) || profitNow > profitBefore;
  const cards = [
    simple('card-0', 'Έσοδα', 'iconoir:receive-euros', 'income'),
    simple('card-1', 'Έξοδα', 'iconoir:send-euros', 'expenses'),
    { id: 'card-2', title: 'Κέρδη', icon: 'lucide:scale', value: currencyText(profitNow), growth: profitGrowth },
  ];
  if (!singleEntry) cards.push(simple('card-3', 'ΦΠΑ', 'hugeicons:taxes', 'fpa'));
  return cards;
}

/** Gross-profit share of a row, or null when its turnover is 0. */
export function grossProfitShare(row: CardsRow): number | null {
  const turnover = measure(row, 'turnover');
  if (turnover === 0) return null;
  const cost = measure(row, 'total_payroll') + measure(row, 'apografi_enarksis_ilikon_suskeuasias')
    + measure(row, 'ilika_suskeuasias') - measure(row, 'apografi_liksis_ilikon_suskeuasias');
  return (turnover - cost) / turnover;
}

/** The advanced cards advanced-card-0 to advanced-card-3. */
export function advancedCards(data: CustomerData | null | undefined): OverviewCard[] {
  const [now, before] = cardRows(data);
  const g0 = grossProfitShare(now);
  const g1 = grossProfitShare(before);
  const grossGrowth: Growth = g0 === null || g1 === null || g1 === 0
    ? { text: '0%', up: g0 !== null && g1 !== null && g0 >= g1 }
    : { text: percentText((g0 - g1) / g1), up: g0 >= g1 };
  const simple = (id: string, title: string, icon: string, key: string, text: (v: number) => string): OverviewCard => {
    const c = measure(now, key);
    const l = measure(before, key);
    return { id, title, icon, value: text(c), growth: growth(c, l, '0%') };
  };
  return [
    { id: 'advanced-card-0', title: '% Μικτού Κέρδους', icon: 'lucide:badge-percent', value: percentText(g0 ?? 0), growth: grossGrowth },
    simple('advanced-card-1', 'Ταμείο', 'solar:wallet-money-outline', 'tameio', currencyText),
    simple('advanced-card-2', 'Μισθοδοσία', 'fluent:person-money-20-regular', 'total_payroll', currencyCentsText),
    simple('advanced-card-3', 'Πληρωμές Τρίτων', 'solar:hand-money-linear', 'third_party_payments', currencyCentsText),
  ];
}

/** The advanced section is shown to users allowed every book type, for books other than single entry. */
export function showsAdvanced(canViewAllBookTypes: boolean, customer: CmpRow | null | undefined): boolean {
  return canViewAllBookTypes && !isSingleEntry(customer);
}

/** Index of the VAT row the card shows first: the current period, else the first row (-1 without rows). */
export function initialVatIndex(rows: readonly VatRow[] | null | undefined): number {
  if (!rows || rows.length === 0) return -1;
  const current = rows.findIndex((r) => Boolean(num(r.isCurrent)));
  return current >= 0 ? current : 0;
}

export type VatState = { word: 'Μηδενικό' | 'Χρεωστικό' | 'Πιστωτικό'; tone: 'plain' | 'destructive' | 'success' };

/** What a VAT balance means: to be paid above 0, a credit below 0. */
export function vatState(fpa: unknown): VatState {
  const value = num(fpa);
  if (value > 0) return { word: 'Χρεωστικό', tone: 'destructive' };
  if (value < 0) return { word: 'Πιστωτικό', tone: 'success' };
  return { word: 'Μηδενικό', tone: 'plain' };
}

export interface TopRow {
  title: string;
  amount: string;
}

/** The rows of a top list that carry a balance, in the statement's order. */
export function topRows(rows: readonly Row[] | null | undefined): TopRow[] {
  return (rows ?? [])
    .filter((r) => num(r.amount) !== 0)
    .map((r) => ({ title: r.title === null || r.title === undefined ? '' : String(r.title), amount: currencyText(r.amount) }));
}

/** Download name of an element of the overview: its label, "-", the customer's name. */
export function downloadName(label: string, customer: CmpRow | null | undefined): string {
  return `${label}-${customer?.CMPNAME ?? ''}`;
}
